#include "cli/Subcommands.h"

#include <ostream>

namespace varnel::cli {
namespace {

constexpr Subcommand kSubcommands[] = {
    {"sql", "sql DB STATEMENT...",
     "runs statements on work database DB (made from the template when missing); prints a SELECT's "
     "rows as CSV",
     runSql},
    {"sheets", "sheets BOOK.xls",
     "prints the catalogue of a workbook: its sheets (Sheet1$ ...), then its "
     "defined names, one a line",
     runSheets},
    {"compare", "compare ONE TWO --key1 F --key2 F --mode common|only1|only2 -o OUT",
     "按键列对比两个表，写出共有的行或一方独有的行，并输出对比汇总（--help 查看全部选项）",
     runCompare},
    {"dedup", "dedup IN -o OUT [--field F]",
     "去除重复行（所有列相同，或所选字段重复），保留每组第一行（--help 查看全部选项）", runDedup},
};

void usage(std::ostream& err) {
    err << "usage: varnel-cli COMMAND ARGS...\n";
    for (const Subcommand& c : kSubcommands)
        err << "  varnel-cli " << c.usage << "\n      " << c.summary << "\n";
}

}  // namespace

bool outputReached(const Args& args) {
    args.out.flush();
    if (args.out) return true;
    args.err << "无法写出结果：输出无法写入（磁盘已满、管道已关闭或没有写权限）。"
                "请检查输出去向后重试。\n";
    return false;
}

int runCommandLine(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
    if (words.empty() || words[0] == "-h" || words[0] == "--help" || words[0] == "help") {
        if (words.empty()) {
            usage(err);
            return 2;
        }
        usage(out);
        return outputReached({{}, out, err}) ? 0 : 1;
    }
    for (const Subcommand& c : kSubcommands) {
        if (words[0] == c.name) {
            Args args{std::vector<std::string>(words.begin() + 1, words.end()), out, err};
            return c.run(args);
        }
    }
    err << "varnel-cli: unknown command '" << words[0] << "'\n";
    usage(err);
    return 2;
}

}  // namespace varnel::cli
