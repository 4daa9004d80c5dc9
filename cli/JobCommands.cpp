// varnel-cli compare and dedup: the program's two jobs from a shell, through
// the same operations the pages call, so a command line and a click give the
// same rows. Work databases live in a private run folder that is removed
// again; nothing is written beside the source files, and no output may be
// one of the inputs.
#include <fstream>
#include <iostream>
#include <optional>
#include <ostream>
#include <sstream>

#include "cli/CommandSupport.h"
#include "cli/Options.h"
#include "cli/RunFolder.h"
#include "cli/Subcommands.h"
#include "cli/TerminalProgress.h"
#include "common/Text.h"
#include "operations/Compare.h"
#include "operations/CompareJob.h"
#include "operations/Dedup.h"
#include "operations/Import.h"
#include "operations/Statements.h"
#include "operations/Targets.h"

namespace varnel::cli {

// The option names here must stay in step with spec.withValue and spec.flags in runCompare. -h and
// --help are in neither list, because wantsHelp answers them before the options are parsed.
const char* const kCompareHelp =
    "用法：varnel-cli compare 表一文件 表二文件 --key1 字段 --key2 字段\n"
    "                         --mode common|only1|only2 -o 结果文件 [选项]\n"
    "按键列对比两个表（.xls/.xlsx 工作簿或 .csv/.txt 文本文件），把结果写入 .xls、.xlsx、.csv 或 "
    ".txt 文件，\n"
    "并在标准错误输出对比汇总。键的比较不分大小写，忽略尾部空格；空键不与任何行匹配。\n"
    "输入文件写 - 时从标准输入读 CSV 文本。源文件只读不写：结果文件不能是输入文件之一。\n"
    "结果为空时也写出文件（只有标题行）。\n"
    "\n"
    "选项：\n"
    "  --mode common      两表共有的行（每对键相同的行一行）\n"
    "  --mode only1       表一中键不在表二里的行\n"
    "  --mode only2       表二中键不在表一里的行\n"
    "  --key1 字段        表一的键列（F1、F2……，或用 --header 时的列标题）\n"
    "  --key2 字段        表二的键列\n"
    "  --columns 列表     结果的列，如 表一.F1,表二.F2（默认：common 和 only1 取表一全部列，\n"
    "                     only2 取表二全部列）\n"
    "  --sheet1 名称      表一所在的工作表（默认：第一个没有隐藏的工作表；名称末尾的 $ "
    "可写可不写）\n"
    "  --sheet2 名称      表二所在的工作表\n"
    "  --count1 N         文本文件表一的列数（默认：文件的列数）\n"
    "  --count2 N         文本文件表二的列数\n"
    "  --delimiter 字符   文本输入文件的分隔符：, ; | 或 tab（默认：逗号）\n"
    "  --header           第一行是列标题：键和列可用标题指定，结果的标题行也用它们\n"
    "  -o, --output 文件  结果文件；写 - 时把结果作为 CSV 写到标准输出\n"
    "  --force            替换已存在的文本结果文件（.csv、.txt）\n"
    "  --sheet-name 名称  结果在工作簿里的工作表名（默认：表一表二共有数、表一中不含表二数或\n"
    "                     表二中不含表一数）；已有同名工作表的工作簿不会被改写\n"
    "  --summary-only     只输出对比汇总，不写文件（不需要 -o 和 --mode）\n"
    "  --json             把对比汇总（及写出的行数、结果文件）作为一个 JSON 对象写到标准输出\n"
    "  -h, --help         显示本说明\n"
    "\n"
    "例：\n"
    "  varnel-cli compare 名单.xls 工资.csv --key1 F1 --key2 F1 --mode only1 -o 未发工资.xlsx\n"
    "  varnel-cli compare 名单.xls 工资.csv --sheet1 员工 --key1 F1 --key2 F1 --mode common "
    "-o 对比.csv\n"
    "  varnel-cli compare 一月.csv 二月.csv --header --key1 工号 --key2 工号 --mode common "
    "--columns 表一.姓名,表二.实发 -o 对比.csv\n"
    "  varnel-cli compare 一月.txt 二月.txt --delimiter tab --count1 3 --count2 3 --key1 F1 "
    "--key2 F1 --mode only2 -o 新增.csv --force\n"
    "  varnel-cli compare 名单.xls 工资.csv --key1 F1 --key2 F1 --mode only1 -o 汇总.xls "
    "--sheet-name 二月未发\n"
    "  cat 工资.csv | varnel-cli compare 名单.csv - --key1 F1 --key2 F1 --mode common -o -\n"
    "  varnel-cli compare 名单.csv 工资.csv --key1 F1 --key2 F1 --summary-only --json\n"
    "\n"
    "退出码：0 成功，1 任务失败（原因写在标准错误），2 用法错误。\n";

// Must stay in step with the option lists in runDedup. The promise that the group count equals the
// rows kept is what the JSON at the end of runDedup relies on.
const char* const kDedupHelp =
    "用法：varnel-cli dedup 输入文件 -o 结果文件 [--field 字段] [选项]\n"
    "去除重复行：不带 --field 时去除所有列都相同的行；带 --field 时去除该字段值已经出现过的行。\n"
    "每组只保留第一行，行的先后顺序不变；比较不分大小写，忽略尾部空格，空值算作一组。\n"
    "输入文件写 - 时从标准输入读 CSV 文本。源文件只读不写：结果文件不能是输入文件。\n"
    "\n"
    "选项：\n"
    "  --field 字段       按这个字段去重复（F1、F2……，用 --header 时也可写列标题）\n"
    "  --sheet 名称       输入工作簿里的工作表（默认：第一个没有隐藏的工作表；末尾的 $ "
    "可写可不写）\n"
    "  --count N          文本输入文件的列数（默认：文件的列数）\n"
    "  --delimiter 字符   文本输入文件的分隔符：, ; | 或 tab（默认：逗号）\n"
    "  --header           第一行是列标题\n"
    "  -o, --output 文件  结果文件：.xls/.xlsx（加入工作表“去完全重复”或“去所选重复结果”）、\n"
    "                     .csv 或 .txt；写 - 时把结果作为 CSV 写到标准输出\n"
    "  --force            替换已存在的文本结果文件（.csv、.txt）\n"
    "  --sheet-name 名称  结果在工作簿里的工作表名；已有同名工作表的工作簿不会被改写\n"
    "  --summary-only     只统计，不写文件（不需要 -o）\n"
    "  --json             把统计（读入、保留、去除的行数，组数，结果文件）作为一个 JSON 对象\n"
    "                     写到标准输出；每个保留的行是一组的第一行，组数等于保留的行数\n"
    "  -h, --help         显示本说明\n"
    "\n"
    "例：\n"
    "  varnel-cli dedup 客户.xls -o 客户去重.csv\n"
    "  varnel-cli dedup 客户.xls --sheet 名单 --field F2 -o 客户去重.xlsx\n"
    "  varnel-cli dedup 订单.csv --header --field 客户 -o 每客户一单.csv --force\n"
    "  varnel-cli dedup 订单.txt --delimiter tab -o 去重.xls --sheet-name 三月\n"
    "  varnel-cli dedup 订单.csv --field F1 --summary-only --json\n"
    "\n"
    "退出码：0 成功，1 任务失败（原因写在标准错误），2 用法错误。\n";

namespace {

// An exact comparison: a field given as f1 is not found among F1 and F2, although key values are
// compared without regard to case.
bool contains(const std::vector<std::string>& names, const std::string& name) {
    for (const std::string& n : names)
        if (n == name) return true;
    return false;
}

// Joins the names for an error message: F1 and F2 become F1、F2, and an empty list gives an empty
// string.
std::string fieldList(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : "、") + n;
    return out;
}

// Both names may be in use in one run folder, when input and output are both "-". They must
// differ, or the result would be written over the kept input. The .csv ending of the second one
// matters too: runDedup asks for a target by extension.
constexpr const char* kStdinName = "标准输入.csv";
constexpr const char* kStdoutName = "标准输出.csv";

// Copies standard input into the run folder, where it is read as a CSV file.
// A step of its own: a pipe may take its time.
Result<std::string> keepStandardInput(const Args& args, const std::string& run) {
    TerminalStep step(args.err, watched(args), "正在接收标准输入 ……");
    const std::string path = run + "/" + kStdinName;
    std::ofstream kept(path, std::ios::binary);
    // A caller may supply its own input stream; a null args.in means the process's standard input.
    std::istream& in = args.in ? *args.in : std::cin;
    kept << in.rdbuf();
    kept.close();
    // Tested after close, so that bytes still in the buffer that could not be written count as a
    // failure too. in.bad() covers a read error on the source side.
    if (!kept || in.bad())
        return Status::error(ErrorKind::IoError, "无法读入标准输入（临时文件夹写不下）。");
    return path;
}

// Writes the run folder's result file to standard output, without the
// byte-order mark a file gets.
Status sendToStandardOutput(const Args& args, const std::string& path) {
    // Looks at the first three bytes and holds them back only when they are exactly EF BB BF. The
    // returned status is ok whatever became of args.out; the caller's finish() is what turns a
    // failed write into exit code 1.
    std::ifstream in(path, std::ios::binary);
    char bom[3] = {};
    in.read(bom, 3);
    const bool marked =
        in.gcount() == 3 && bom[0] == '\xEF' && bom[1] == '\xBB' && bom[2] == '\xBF';
    // These bytes have already been taken from the file, so they must be written here. A file of
    // two bytes gives gcount 2, and just those two are passed on.
    if (!marked) args.out.write(bom, in.gcount());
    // A read of fewer than three bytes sets eofbit and failbit, which would spoil the peek below.
    in.clear();
    // Inserting a stream buffer that yields no characters sets failbit on args.out, and finish()
    // would then report a good but empty result as failed. Hence the peek first.
    if (in.peek() != std::char_traits<char>::eof()) args.out << in.rdbuf();
    return Status::ok();
}

// Where a job's output goes, with what was asked about it.
struct Output {
    // Keeps the user's word apart from the real file: messages and JSON use asked, the operations
    // write to path. The two differ when the result is first written into the run folder.
    std::string asked;  // as given: a path, or "-"
    std::string path;   // the file written (the run folder's, for "-")
    bool toStandardOutput() const { return asked == "-"; }
    std::string shown() const { return toStandardOutput() ? "标准输出" : asked; }
};

// The checks made before any work: the output can be written and is none of
// the inputs.
Status checkOutput(const Output& output, bool force, const std::string& sheet,
                   const std::vector<std::string>& inputs) {
    // Nothing on disk is touched under the user's name for "-", so neither check applies.
    if (output.toStandardOutput()) return Status::ok();
    // Comes before the writability check, so an output that is also an input is reported as that,
    // whatever --force says.
    if (Status s = ops::checkTargetIsNotASource(output.asked, inputs); !s) return s;
    // The sheet is passed along because an existing workbook may receive another sheet. When the
    // workbook check answers Exists, a hint about --sheet-name is added; for a text file the
    // message is returned unchanged.
    Status s = ops::checkTargetWritable(output.asked, {force, sheet});
    if (!s && s.kind() == ErrorKind::Exists &&
        ops::fileKindOf(output.asked) == ops::FileKind::Workbook)
        return Status::error(ErrorKind::Exists,
                             s.message() + "要把结果写成另一个工作表，请加上 --sheet-name 名称。");
    return s;
}

// The source as the summary names it.
std::string describeSource(const std::string& shown, const ops::TableRead& read) {
    // Sheet and encoding are added only when the read filled them in. For a.xls read from sheet 员工
    // with no encoding the text is: a.xls 工作表“员工”.
    std::string text = shown;
    if (!read.sheet.empty()) text += " 工作表“" + read.sheet + "”";
    if (!read.encoding.empty()) text += "（" + read.encoding + "）";
    return text;
}

void noteFullerSheet(const Args& args, const char* table, const char* option,
                     const ops::TableRead& read) {
    // An empty fullerSheet means there is nothing to point out. Otherwise the note gives both row
    // counts and the option, --sheet1, --sheet2 or --sheet, that selects the other sheet.
    if (read.fullerSheet.empty()) return;
    note(args, std::string("注意：") + table + "读的是默认的工作表“" + read.sheet + "”（" +
                   groupedCount(read.rows) + " 行），而工作表“" + read.fullerSheet + "”有 " +
                   groupedCount(read.fullerSheetRows) + " 行。要读它，请加上 " + option + " " +
                   read.fullerSheet + "。");
}

void printSummary(std::ostream& err, const ops::Reconciliation& r, const std::string& keyOne,
                  const std::string& keyTwo, const std::string& sourceOne,
                  const std::string& sourceTwo) {
    // Written to standard error by the caller, so that standard output carries nothing but the CSV
    // rows or the JSON object.
    err << "对比汇总（键 表一." << keyOne << " = 表二." << keyTwo
        << "，不分大小写，忽略尾部空格）：\n"
        << "  来源：表一 " << sourceOne << "；表二 " << sourceTwo << "\n"
        << "  读入：表一 " << groupedCount(r.rows1) << " 行，表二 " << groupedCount(r.rows2)
        << " 行\n"
        << "  找到对应键：表一 " << groupedCount(r.matched1) << " 行，表二 "
        << groupedCount(r.matched2) << " 行\n"
        << "  两表共有（取交集）：" << groupedCount(r.common) << " 行\n"
        << "  表一中不含表二：" << groupedCount(r.only1) << " 行；表二中不含表一："
        << groupedCount(r.only2) << " 行\n"
        << "  重复的键：表一 " << groupedCount(r.repeatedKeys1) << " 个（"
        << groupedCount(r.repeatedRows1) << " 行），表二 " << groupedCount(r.repeatedKeys2)
        << " 个（" << groupedCount(r.repeatedRows2) << " 行）\n"
        << "  空键：表一 " << groupedCount(r.emptyKeys1) << " 行，表二 "
        << groupedCount(r.emptyKeys2) << " 行\n";
}

void printJson(std::ostream& out, const ops::Reconciliation& r, long long written,
               const std::optional<std::string>& output) {
    // The counts are written as plain digits, without the grouping used in the summary for people,
    // so they are valid JSON numbers. The output is a quoted string, or null when no file was
    // asked for. The whole object is one line.
    out << "{\"rows1\":" << r.rows1 << ",\"rows2\":" << r.rows2 << ",\"matched1\":" << r.matched1
        << ",\"matched2\":" << r.matched2 << ",\"common\":" << r.common << ",\"only1\":" << r.only1
        << ",\"only2\":" << r.only2 << ",\"repeated_keys1\":" << r.repeatedKeys1
        << ",\"repeated_rows1\":" << r.repeatedRows1 << ",\"repeated_keys2\":" << r.repeatedKeys2
        << ",\"repeated_rows2\":" << r.repeatedRows2 << ",\"empty_keys1\":" << r.emptyKeys1
        << ",\"empty_keys2\":" << r.emptyKeys2 << ",\"rows_written\":" << written
        << ",\"output\":" << (output ? jsonString(*output) : "null") << "}\n";
}

// The message of a run folder that could not be made.
Status noRunFolder() {
    return Status::error(ErrorKind::IoError,
                         "无法建立临时工作文件夹。请检查临时文件夹（TMPDIR）是否可写。");
}

}  // namespace

// Works in a fixed order: usage errors (exit 2) and the output check come before any work, then
// the run folder, reading both tables, checking field names, comparing, and reporting. Rows reach
// standard output only after both the writing and the summary have succeeded, so a job that fails
// earlier sends no partial result down a pipe.
int runCompare(const Args& args) {
    // Asked before parsing, so that --help works even beside unknown or missing options.
    if (wantsHelp(args.words)) return printHelp(args, kCompareHelp);
    OptionSpec spec;
    spec.withValue = {"--key1",   "--key2",    "--mode",      "-o",
                      "--output", "--columns", "--sheet1",    "--sheet2",
                      "--count1", "--count2",  "--delimiter", "--sheet-name"};
    spec.flags = {"--header", "--force", "--summary-only", "--json"};
    const ParsedOptions o = parseOptions(args.words, spec);
    auto usage = [&](const std::string& message) { return usageError(args, message, "compare"); };
    if (!o.error.empty()) return usage(o.error);
    if (o.positional.size() != 2) return usage("需要两个输入文件：表一文件和表二文件。");
    // Standard input can be read once, so it can stand for one table only.
    if (o.positional[0] == "-" && o.positional[1] == "-")
        return usage("只能有一个输入文件是 -（标准输入）。");
    const auto key1 = o.value("--key1"), key2 = o.value("--key2"), mode = o.value("--mode");
    if (!key1 || !key2) return usage("缺少 --key1 或 --key2。");
    // When both spellings are given, -o wins and --output is ignored.
    std::optional<std::string> asked = o.value("-o");
    if (!asked) asked = o.value("--output");
    const bool summaryOnly = o.has("--summary-only");
    // Exactly one of -o and --summary-only must be present. Past these two checks, an empty asked
    // means a summary-only run.
    if (!summaryOnly && !asked) return usage("缺少 -o 结果文件。");
    if (summaryOnly && asked) return usage("--summary-only 不写文件，不能同时给 -o。");
    ops::ComparisonSpec job;
    job.keyOne = *key1;
    job.keyTwo = *key2;
    // With --summary-only the mode may be left out, and job.kind then keeps its default. A mode
    // that is given is still checked, so a misspelt one is an error in either case.
    if (!summaryOnly || mode) {
        if (!mode) return usage("缺少 --mode（common、only1 或 only2）。");
        if (*mode == "common")
            job.kind = ops::ComparisonKind::Intersection;
        else if (*mode == "only1")
            job.kind = ops::ComparisonKind::TableOneDifference;
        else if (*mode == "only2")
            job.kind = ops::ComparisonKind::TableTwoDifference;
        else
            return usage("--mode 只能是 common、only1 或 only2。");
    }
    // An absent count passes here and becomes "0" further down, the same value a user may give,
    // and it stands for the file's own number of columns.
    for (const char* count : {"--count1", "--count2"})
        if (o.value(count) && !isCount(*o.value(count)))
            return usage(std::string(count) + " 应是列数（0 或正整数）。");
    // One delimiter serves both inputs, as does --header; the sheet and the column count are set
    // for each table.
    char delimiter = ',';
    if (const auto d = o.value("--delimiter")) {
        const std::optional<char> c = delimiterOf(*d);
        if (!c) return usage("--delimiter 应是一个字符（如 , ; |）或 tab。");
        delimiter = *c;
    }
    // Splits at commas: 表一.F1,表二.F2 gives two items, each parsed into a side and a field name.
    // Whether the fields exist cannot be known until the tables have been read, so that is checked
    // later.
    if (const auto columns = o.value("--columns")) {
        std::stringstream list(*columns);
        for (std::string item; std::getline(list, item, ',');) {
            Result<ops::ResultColumn> column = ops::parseQualifiedName(item);
            if (!column) return usage(column.status().message());
            job.columns.push_back(column.value());
        }
        if (job.columns.empty()) return usage("--columns 是空的。");
        // A negative result means no column is forbidden. This depends on job.kind, so it has to
        // follow the --mode check.
        if (ops::firstForbiddenColumn(job) >= 0)
            return usage(ops::otherTableColumnMessage(job.kind));
    }
    const std::string sheetName = o.value("--sheet-name").value_or("");
    std::optional<Output> output;
    if (asked) {
        // path starts out equal to asked; for "-" it is redirected once the run folder exists.
        output = Output{*asked, *asked};
        // Both would go to standard output, and a reader could not tell the rows from the JSON.
        if (output->toStandardOutput() && o.has("--json"))
            return usage("-o - 把结果写到标准输出，不能同时用 --json。");
        // "-" is left out because it is no path the output could collide with.
        std::vector<std::string> inputs;
        for (const std::string& p : o.positional)
            if (p != "-") inputs.push_back(p);
        // The check needs a real sheet name, while wanted.sheet below is passed on empty when the
        // user gave none. The default here must therefore be the name the operation itself
        // chooses, or the check would look for the wrong sheet.
        const std::string sheet = sheetName.empty() ? ops::resultTableOf(job.kind) : sheetName;
        if (Status s = checkOutput(*output, o.has("--force"), sheet, inputs); !s)
            return fail(args, s);
    }

    // Holds the work databases, the kept standard input and a result meant for standard output. It
    // must outlive every operation below, since they are all handed its path.
    RunFolder run;
    if (!run.ok()) return fail(args, noRunFolder());
    ops::TableSource one, two;
    std::string shownOne = o.positional[0], shownTwo = o.positional[1];
    // The tuples hold pointers, so the assignments reach one, two and the shown names, though each
    // tuple is a copy. For 名单.csv and "-", the second round sets two.path to the kept copy in the
    // run folder and shownTwo to 标准输入, so that messages do not name the temporary file.
    for (auto [source, shown, sheet, count] :
         {std::tuple{&one, &shownOne, "--sheet1", "--count1"},
          std::tuple{&two, &shownTwo, "--sheet2", "--count2"}}) {
        source->path = *shown;
        if (*shown == "-") {
            Result<std::string> kept = keepStandardInput(args, run.path());
            if (!kept) return fail(args, kept.status());
            source->path = kept.value();
            *shown = "标准输入";
        }
        source->sheet = o.value(sheet);
        source->columnCount = o.value(count).value_or("0");
        source->delimiter = delimiter;
        source->titleRow = o.has("--header");
    }
    // The result is written to a file first and copied to standard output at the end, through
    // sendToStandardOutput.
    if (output && output->toStandardOutput()) output->path = run.path() + "/" + kStdoutName;

    // Both files are read side by side; table one's line shows its progress
    // while it is read, table two's its final count.
    QuietCount quiet;
    ops::BothTablesRead read;
    {
        TerminalStep shown(args.err, watched(args), "正在读入表一：" + shownOne + " ……");
        // The one call reads both tables, so table two is already finished, or has failed, when
        // its own line is opened below. If both fail, table one's error is the one reported.
        read = ops::readBothTables(run.path(), one, two, &quiet);
        if (read.one) shown.finish(ProgressPhase::Reading, read.one->rows);
    }
    if (!read.one) return fail(args, read.one.status());
    {
        TerminalStep shown(args.err, watched(args), "正在读入表二：" + shownTwo + " ……");
        if (read.two) shown.finish(ProgressPhase::Reading, read.two->rows);
    }
    if (!read.two) return fail(args, read.two.status());
    noteFullerSheet(args, "表一", "--sheet1", read.one.value());
    noteFullerSheet(args, "表二", "--sheet2", read.two.value());

    // Keys and columns must name fields the tables have.
    Result<std::vector<std::string>> fields1 =
        ops::listFields(run.path(), workdb::WorkDatabase::Result, ops::kTableOne);
    Result<std::vector<std::string>> fields2 =
        ops::listFields(run.path(), workdb::WorkDatabase::Result, ops::kTableTwo);
    if (!fields1) return fail(args, fields1.status());
    if (!fields2) return fail(args, fields2.status());
    // Done once both tables are loaded, because the field names come from the work database: F1,
    // F2 and so on, or the titles with --header. The message lists the usable names.
    if (!contains(*fields1, job.keyOne))
        return fail(args, Status::error(ErrorKind::NotFound, "表一没有字段“" + job.keyOne +
                                                                 "”。可用的有：" +
                                                                 fieldList(*fields1) + "。"));
    if (!contains(*fields2, job.keyTwo))
        return fail(args, Status::error(ErrorKind::NotFound, "表二没有字段“" + job.keyTwo +
                                                                 "”。可用的有：" +
                                                                 fieldList(*fields2) + "。"));
    // c.side picks the table whose fields are searched, so 表二.F3 is looked up in table two's list
    // only.
    for (const ops::ResultColumn& c : job.columns) {
        const auto& fields = c.side == ops::Side::One ? *fields1 : *fields2;
        if (!contains(fields, c.field))
            return fail(args,
                        Status::error(ErrorKind::NotFound,
                                      std::string(ops::tableName(c.side)) + "没有字段“" + c.field +
                                          "”。可用的有：" + fieldList(fields) + "。"));
    }
    // Without --columns the result takes each field of one table, in the order listed. With only2
    // and the fields F1 and F2 in table two, that is 表二.F1 and 表二.F2; the other kinds take table
    // one's fields.
    if (job.columns.empty()) {
        const ops::Side side =
            job.kind == ops::ComparisonKind::TableTwoDifference ? ops::Side::Two : ops::Side::One;
        for (const std::string& f : side == ops::Side::One ? *fields1 : *fields2)
            job.columns.push_back({side, f});
    }

    // Without an output, wanted.path is left as constructed and the operation is asked for the
    // summary alone.
    ops::ComparisonOutput wanted;
    if (output) wanted.path = output->path;
    wanted.sheet = sheetName;
    // Optional because one progress line has to end and another begin while compareWithSummary is
    // still running. The callback receives the outcome of the writing, closes that line with its
    // row count, and opens the line for the counting.
    std::optional<TerminalStep> step;
    if (output) step.emplace(args.err, watched(args), "正在对比并写出结果 ……");
    ops::ComparisonOutcome outcome =
        ops::compareWithSummary(run.path(), job, wanted, [&](const Result<long long>& rows) {
            if (rows) step->finish(ProgressPhase::Writing, rows.value());
            step.reset();
            step.emplace(args.err, watched(args), "正在统计 ……");
        });
    if (!output) step.emplace(args.err, watched(args), "正在统计 ……");
    step.reset();
    // The writing is judged before the summary, so a failed write is the error the user sees. The
    // summary has two layers: it may be absent, or present and itself an error, and both must be
    // ruled out before value().
    if (!outcome.written) return fail(args, outcome.written.status());
    if (!outcome.summary)
        return fail(args, Status::error(ErrorKind::Internal, "没有得到对比汇总。"));
    const Result<ops::Reconciliation>& summary = *outcome.summary;
    if (!summary) return fail(args, summary.status());
    printSummary(args.err, summary.value(), job.keyOne, job.keyTwo,
                 describeSource(shownOne, read.one.value()),
                 describeSource(shownTwo, read.two.value()));
    const long long written = outcome.written.value();
    if (output) {
        // The copying comes before the line that says the rows were written, so that line is not
        // printed when this step returns an error.
        if (output->toStandardOutput())
            if (Status s = sendToStandardOutput(args, output->path); !s) return fail(args, s);
        args.err << "已写出 " << groupedCount(written) << " 行到 " << output->shown()
                 << (written == 0 ? "（结果为空：没有符合条件的行，只写出标题行）" : "") << "\n";
    }
    // Names the output as the user gave it. "-" cannot occur here, since it was refused together
    // with --json.
    if (o.has("--json"))
        printJson(args.out, summary.value(), written,
                  output ? std::optional<std::string>(output->asked) : std::nullopt);
    return finish(args);
}

// Follows the same order as runCompare with a single table: usage checks, output check, run
// folder, reading, field check, removal, report. Whether --field is given decides the table read
// into, the operation run and the default sheet name.
int runDedup(const Args& args) {
    if (wantsHelp(args.words)) return printHelp(args, kDedupHelp);
    OptionSpec spec;
    spec.withValue = {"-o",      "--output",    "--field",     "--sheet",
                      "--count", "--delimiter", "--sheet-name"};
    spec.flags = {"--header", "--force", "--summary-only", "--json"};
    const ParsedOptions o = parseOptions(args.words, spec);
    auto usage = [&](const std::string& message) { return usageError(args, message, "dedup"); };
    if (!o.error.empty()) return usage(o.error);
    if (o.positional.size() != 1) return usage("需要一个输入文件。");
    std::optional<std::string> asked = o.value("-o");
    if (!asked) asked = o.value("--output");
    const bool summaryOnly = o.has("--summary-only");
    if (!summaryOnly && !asked) return usage("缺少 -o 结果文件。");
    if (summaryOnly && asked) return usage("--summary-only 不写文件，不能同时给 -o。");
    if (o.value("--count") && !isCount(*o.value("--count")))
        return usage("--count 应是列数（0 或正整数）。");
    char delimiter = ',';
    if (const auto d = o.value("--delimiter")) {
        const std::optional<char> c = delimiterOf(*d);
        if (!c) return usage("--delimiter 应是一个字符（如 , ; |）或 tab。");
        delimiter = *c;
    }
    const std::optional<std::string> field = o.value("--field");
    const std::string sheetName = o.value("--sheet-name").value_or("");
    if (asked && *asked == "-" && o.has("--json"))
        return usage("-o - 把结果写到标准输出，不能同时用 --json。");
    // Without -o both strings are empty, so toStandardOutput() is false; path is then set below,
    // inside the run folder.
    Output output{asked.value_or(""), asked.value_or("")};
    if (asked) {
        std::vector<std::string> inputs;
        if (o.positional[0] != "-") inputs.push_back(o.positional[0]);
        // This is the name of the result sheet, not of the table read into: with --field the two
        // come from different constants, without it both are kExactDedupTable.
        const std::string sheet = sheetName.empty()
                                      ? (field ? ops::kChosenDedupResult : ops::kExactDedupTable)
                                      : sheetName;
        if (Status s = checkOutput(output, o.has("--force"), sheet, inputs); !s)
            return fail(args, s);
    }

    RunFolder run;
    if (!run.ok()) return fail(args, noRunFolder());
    // The removal needs a file to write to even when only the counts are wanted, so a summary-only
    // run gives it one in the run folder.
    if (!asked)
        output.path = run.path() + "/" + kStdoutName;  // counted, never shown
    else if (output.toStandardOutput())
        output.path = run.path() + "/" + kStdoutName;
    const char* table = field ? ops::kChosenDedupTable : ops::kExactDedupTable;
    ops::TableSource source;
    std::string shown = o.positional[0];
    source.path = shown;
    if (shown == "-") {
        Result<std::string> kept = keepStandardInput(args, run.path());
        if (!kept) return fail(args, kept.status());
        source.path = kept.value();
        shown = "标准输入";
    }
    source.sheet = o.value("--sheet");
    source.columnCount = o.value("--count").value_or("0");
    source.delimiter = delimiter;
    source.titleRow = o.has("--header");
    // The lambda bounds the life of the progress step: its line is closed before an error or the
    // note about a fuller sheet is printed.
    Result<ops::TableRead> read = [&] {
        TerminalStep step(args.err, watched(args), "正在读入：" + shown + " ……");
        Result<ops::TableRead> r =
            ops::readTable(run.path(), workdb::WorkDatabase::Dedup, table, source);
        if (r) step.finish(ProgressPhase::Reading, r->rows);
        return r;
    }();
    if (!read) return fail(args, read.status());
    noteFullerSheet(args, "输入表", "--sheet", read.value());
    // Only a chosen field can be misspelt; without --field whole rows are compared and there is no
    // name to check.
    if (field) {
        Result<std::vector<std::string>> fields =
            ops::listFields(run.path(), workdb::WorkDatabase::Dedup, table);
        if (!fields) return fail(args, fields.status());
        if (!contains(*fields, *field))
            return fail(args, Status::error(ErrorKind::NotFound, "输入表没有字段“" + *field +
                                                                     "”。可用的有：" +
                                                                     fieldList(*fields) + "。"));
    }
    Result<ops::DedupOutcome> done = [&] {
        TerminalStep step(args.err, watched(args),
                          summaryOnly ? "正在去除重复 ……" : "正在去除重复并写出结果 ……");
        // The field variant picks the kind of file from the extension of output.path, so the .csv
        // name in the run folder matters for "-" and for summary-only runs.
        Result<ops::DedupOutcome> d =
            field ? ops::removeRepeatsOfField(run.path(), *field, output.path,
                                              ops::DedupTarget::ByExtension, sheetName)
                  : ops::removeExactDuplicates(run.path(), output.path, sheetName);
        if (d) step.finish(ProgressPhase::Writing, d->rowsKept);
        return d;
    }();
    if (!done) return fail(args, done.status());
    if (asked && output.toStandardOutput())
        if (Status s = sendToStandardOutput(args, output.path); !s) return fail(args, s);
    // With 10 rows read and 7 kept, 3 were removed, and the JSON gives 7 as the number of groups,
    // because each kept row is the first of its group.
    const long long removed = done->rowsRead - done->rowsKept;
    args.err << "去除重复完毕：共 " << groupedCount(done->rowsRead) << " 行，保留 "
             << groupedCount(done->rowsKept) << " 行，去除 " << groupedCount(removed) << " 行";
    if (asked) args.err << "，已写出到 " << output.shown();
    args.err << "\n  来源：" << describeSource(shown, read.value()) << "\n";
    if (o.has("--json"))
        args.out << "{\"rows_read\":" << done->rowsRead << ",\"rows_kept\":" << done->rowsKept
                 << ",\"rows_removed\":" << removed << ",\"groups\":" << done->rowsKept
                 << ",\"output\":" << (asked ? jsonString(*asked) : "null") << "}\n";
    // Checks standard output last, after the CSV or the JSON has gone out, so that a closed pipe
    // or a full disk gives exit code 1.
    return finish(args);
}

}  // namespace varnel::cli
