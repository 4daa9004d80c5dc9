/*
 * Turns the words of a command line into one exit code by matching the first word against a static
 * table. Version and help requests are answered here, and their success depends on the output
 * having been flushed. Any other word is looked up, and the matching row's function gets the
 * remaining words with the same streams. The same table supplies the general help, so a new row
 * shows up in both.
 */
#include "cli/Subcommands.h"

#include <ostream>

#include "cli/CommandSupport.h"
#include "common/Version.h"

namespace varnel::cli {
namespace {

// Rows are filled by position, and the first four fields are all strings, so two swapped ones
// would still compile. Row order is the order in the help.
const Subcommand kSubcommands[] = {
    {"compare",
     "compare 表一文件 表二文件 --key1 字段 --key2 字段 --mode common|only1|only2 -o 结果文件",
     "按键列对比两个表，写出共有的行或一方独有的行，并输出对比汇总", kCompareHelp, runCompare},
    {"dedup", "dedup 输入文件 -o 结果文件 [--field 字段]",
     "去除重复行（所有列相同，或所选字段重复），保留每组第一行", kDedupHelp, runDedup},
    {"reconcile",
     "reconcile 表一文件 表二文件 --key1 字段[,字段] --key2 字段[,字段] -o 核对报告.xlsx",
     "按键核对两个表：配对的行哪些列不同，对不上的键为什么对不上，写出核对报告", kReconcileHelp,
     runReconcile},
    {"sheets", "sheets 工作簿", "列出工作簿（.xls、.xlsx）的工作表和名称，标出隐藏的工作表",
     kSheetsHelp, runSheets},
    {"sql", "sql 数据库 语句...", "在工作数据库上执行语句，把查询的行作为 CSV 输出", kSqlHelp,
     runSql},
};

void usage(std::ostream& out) {
    out << "用法：varnel-cli 子命令 [参数...]\n"
           "对比、核对和清理办公表格（.xls、.xlsx、.csv、.txt）。\n"
           "\n"
           "子命令：\n";
    for (const Subcommand& c : kSubcommands)
        out << "  varnel-cli " << c.usage << "\n      " << c.summary << "\n";
    out << "\n"
           "  varnel-cli help [子命令]    显示说明（同 varnel-cli 子命令 --help）\n"
           "  varnel-cli --version        显示版本\n"
           "\n"
           "例：\n"
           "  varnel-cli compare 名单.xls 工资.csv --key1 F1 --key2 F1 --mode only1 -o "
           "未发工资.csv\n"
           "  varnel-cli dedup 客户.xlsx --field F2 -o 客户去重.xlsx\n"
           "  varnel-cli reconcile 台账.xlsx 银行.csv --header --key1 客户编号,合同号 --key2 "
           "客户编号,合同号 -o 核对报告.xlsx\n"
           "  varnel-cli sheets 名单.xls\n"
           "\n"
           "退出码：0 成功，1 任务失败（原因写在标准错误），2 用法错误。\n";
}

const Subcommand* find(const std::string& name) {
    for (const Subcommand& c : kSubcommands)
        if (name == c.name) return &c;
    return nullptr;
}

}  // namespace

bool outputReached(const Args& args) {
    // Buffered bytes may fail only when flushed, so the state is tested afterwards. An earlier
    // failed write also stays recorded in the stream.
    args.out.flush();
    if (args.out) return true;
    args.err << "varnel-cli: 无法写出结果：输出无法写入（磁盘已满、管道已关闭或没有写权限）。"
                "请检查输出去向后重试。\n";
    return false;
}

int runCommandLine(const std::vector<std::string>& words, std::ostream& out, std::ostream& err,
                   std::istream* in) {
    const Args top{{}, out, err, in};
    if (words.empty()) {
        err << "varnel-cli: 缺少子命令（用法见 varnel-cli --help）\n";
        return kUsage;
    }
    const std::string& first = words[0];
    if (first == "--version" || first == "-V") {
        out << "varnel-cli " << kVersion << "\n";
        return outputReached(top) ? kOk : kFailed;
    }
    if (first == "-h" || first == "--help" || first == "help") {
        // Only the bare word takes a name: "help sql" prints that subcommand's text, while "--help
        // sql" prints the general list.
        if (first == "help" && words.size() > 1) {
            const Subcommand* c = find(words[1]);
            if (!c) return usageError(top, "没有子命令“" + words[1] + "”。", "");
            return printHelp(top, c->help);
        }
        usage(out);
        return outputReached(top) ? kOk : kFailed;
    }
    if (const Subcommand* c = find(first)) {
        // For "sheets a.xls" the words become just "a.xls"; a lone name gives an empty list.
        Args args{std::vector<std::string>(words.begin() + 1, words.end()), out, err, in};
        return c->run(args);
    }
    return usageError(top, "没有子命令“" + first + "”。", "");
}

}  // namespace varnel::cli
