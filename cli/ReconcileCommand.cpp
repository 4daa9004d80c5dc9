// varnel-cli reconcile: two tables matched on their keys, what differs
// between matched rows, why a key did not match, every row accounted for,
// and the report workbook, through the operation the reconciliation page
// calls. Work databases live in a private run folder that is removed again;
// the report is the only file written, and never one of the inputs.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <ostream>
#include <sstream>

#include "cli/CommandSupport.h"
#include "cli/Options.h"
#include "cli/RunFolder.h"
#include "cli/Subcommands.h"
#include "cli/TerminalProgress.h"
#include "common/Text.h"
#include "formats/csv/PathFunctions.h"
#include "operations/CompareJob.h"
#include "operations/Import.h"
#include "operations/ReconcileTables.h"
#include "operations/Statements.h"
#include "operations/Targets.h"

namespace varnel::cli {

// The option names here repeat those in the OptionSpec of runReconcile; a change to one needs the
// same change to the other.
const char* const kReconcileHelp =
    "用法：varnel-cli reconcile 表一文件 表二文件 --key1 字段[,字段...] --key2 字段[,字段...]\n"
    "                           -o 核对报告.xlsx [选项]\n"
    "按键核对两个表（.xls/.xlsx 工作簿或 .csv/.txt 文本文件）：键相同的行比较各列，列出改动；\n"
    "键对不上的行列出来，并说明最接近的键和对不上的原因；每一行都有去处：\n"
    "  行数 = 一致 + 有差异 + 仅本表 + 重复键多出的行 + 空键\n"
    "报告是一个工作簿（.xlsx，或 .xls：超过行数上限的工作表接着写在“仅表一 (2)”等），\n"
    "工作表依次为 汇总、有差异、仅表一、仅表二、重复键、空键（加 --with-equal 时还有 一致）。\n"
    "键的比较不分大小写，忽略尾部空格；空键不与任何行匹配。同一个键在两个表里都重复时，\n"
    "按出现的先后一一配对，多出的行列为重复键。源文件只读不写：报告不能是输入文件之一。\n"
    "\n"
    "选项：\n"
    "  --key1 字段列表    表一的键列，多个用逗号分隔（F1、F2……，或用 --header 时的列标题）\n"
    "  --key2 字段列表    表二的键列，个数与 --key1 相同\n"
    "  -o, --output 文件  核对报告（.xlsx 或 .xls）\n"
    "  --force            替换已存在的报告文件\n"
    "  --header           第一行是列标题：键和列可用标题指定，按相同的标题比较各列\n"
    "  --normalize 列表   键的清理（只用于匹配，写出的数据不变），逗号分隔，或 all：\n"
    "                       width    全角半角视为相同（Ａ１ = A1）\n"
    "                       blanks   忽略两端各种空白，去掉不可见字符（全角空格、不间断空格、\n"
    "                                零宽空格、制表符）\n"
    "                       zeros    全是数字的键忽略前导零（00123 = 123）\n"
    "                       numbers  数字与它的文本相同（123 = 123.0 = 1.23E+2）\n"
    "                       id       身份证号：末位 X 不分大小写，15 位与对应的 18 位相同\n"
    "  --compare 列表     要比较的列，如 工资=实发,部门=部门（默认：有 --header 时两表标题相同的\n"
    "                     列，否则键以外的列按位置一一对应）\n"
    "  --ignore 列表      不比较这些列（逗号分隔）\n"
    "  --tolerance 数     数字相差不超过这个数算相同（如 0.01）；数字与写成文本的数字按数值比较\n"
    "  --with-equal       报告里加上工作表“一致”（键相同、各列也相同的行）\n"
    "  --sheet1 名称      表一所在的工作表（默认：第一个没有隐藏的工作表）\n"
    "  --sheet2 名称      表二所在的工作表\n"
    "  --count1 N         文本文件表一的列数（默认：文件的列数）\n"
    "  --count2 N         文本文件表二的列数\n"
    "  --delimiter 字符   文本输入文件的分隔符：, ; | 或 tab（默认：逗号）\n"
    "  --summary-only     只输出核对汇总，不写报告（不需要 -o）\n"
    "  --json             把核对汇总作为一个 JSON 对象写到标准输出\n"
    "  -h, --help         显示本说明\n"
    "\n"
    "例：\n"
    "  varnel-cli reconcile 台账.xlsx 银行.csv --header --key1 客户编号,合同号 "
    "--key2 客户编号,合同号 -o 核对报告.xlsx\n"
    "  varnel-cli reconcile 工资.xls 名单.xls --key1 F1 --key2 F2 --normalize all "
    "--tolerance 0.01 -o 核对.xlsx\n"
    "  varnel-cli reconcile 一月.csv 二月.csv --header --key1 工号 --key2 工号 "
    "--compare 工资=实发 --ignore 更新时间 -o 核对.xls\n"
    "  varnel-cli reconcile 一月.csv 二月.csv --key1 F1 --key2 F1 --summary-only --json\n"
    "\n"
    "退出码：0 成功，1 任务失败（原因写在标准错误），2 用法错误。\n";

namespace {

// Empty pieces are dropped, so "F1,,F2," gives F1 and F2, and "," gives an empty list. Blanks
// around a name are kept as part of it.
std::vector<std::string> listOf(const std::string& text) {
    std::vector<std::string> items;
    std::stringstream list(text);
    for (std::string item; std::getline(list, item, ',');)
        if (!item.empty()) items.push_back(item);
    return items;
}

// The checks made before any work: a workbook report that can be written
// and is none of the inputs; an existing file only with --force.
Status checkReport(const std::string& path, bool force, const std::vector<std::string>& inputs) {
    // This test comes first and does not look at `force`, so --force cannot make an input file the
    // target.
    if (Status s = ops::checkTargetIsNotASource(path, inputs); !s) return s;
    const std::string extension = asciiLower(csv::extensionOfPath(path));
    if (extension != "xlsx" && extension != "xls")
        return Status::error(ErrorKind::Invalid,
                             "核对报告只能是 .xlsx 或 .xls 工作簿：“" + path + "”。");
    // A bare file name such as "report.xlsx" has no folder part; "." makes the tests below look at
    // the current directory.
    std::string folder = csv::directoryOfPath(path);
    if (folder.empty()) folder = ".";
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return Status::error(ErrorKind::NotFound,
                             "报告的文件夹“" + folder + "”不存在。请先建立它，或另选位置。");
    // Creating a file in a folder takes search permission as well as write permission, so both are
    // asked for.
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return Status::error(ErrorKind::IoError,
                             "不能在文件夹“" + folder + "”里写文件（没有写权限）。请另选位置。");
    // A path that stat does not find is a new file, which needs no further test. From here on `st`
    // describes the existing file instead of the folder.
    if (::stat(path.c_str(), &st) != 0) return Status::ok();
    if (!S_ISREG(st.st_mode))
        return Status::error(ErrorKind::Invalid, "“" + path + "”不是普通文件，不能写入报告。");
    // The mode bits are read directly because access() would let root write to a read-only file.
    // Mode 0444 is refused and 0644 passes; since this stands before the `force` test, --force
    // does not override it.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return Status::error(ErrorKind::IoError,
                             "文件“" + path + "”是只读的，不会被替换。请另选一个报告文件名。");
    // Last of the tests, so --force waives only the existence of the file and none of the
    // conditions above.
    if (!force)
        return Status::error(ErrorKind::Exists,
                             "文件“" + path + "”已经存在。要替换它，请加上 --force。");
    return Status::ok();
}

// The separator goes in front of a name once `out` holds text, so F1 and F2 with "+" give "F1+F2",
// and an empty list gives "".
std::string joined(const std::vector<std::string>& names, const char* between) {
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : between) + n;
    return out;
}

// Adds to the shown path the worksheet and the encoding that the import reported, leaving out
// whichever is empty.
std::string describeSource(const std::string& shown, const ops::TableRead& read) {
    std::string text = shown;
    if (!read.sheet.empty()) text += " 工作表“" + read.sheet + "”";
    if (!read.encoding.empty()) text += "（" + read.encoding + "）";
    return text;
}

// Writes to the error stream, which keeps standard output free for the JSON object. The two
// balance lines print the counts as they come and do not check the sum: 10 rows might read 10 = 6
// + 1 + 2 + 1 + 0. A matched pair takes one row from each table, so the first two terms are the
// same in both lines.
void printSummary(std::ostream& err, const ops::ReconcileSummary& s, const ops::ReconcileSpec& spec,
                  const std::vector<ops::ComparedColumn>& compared) {
    const auto n = [](long long v) { return groupedCount(v); };
    err << "核对汇总（键 表一." << joined(spec.keyOne, "+") << " = 表二."
        << joined(spec.keyTwo, "+") << "；键的清理：" << ops::keyCleanupCaptions(spec.cleanup)
        << "）：\n"
        << "  来源：表一 " << spec.one.file << "；表二 " << spec.two.file << "\n"
        << "  读入：表一 " << n(s.rows1) << " 行，表二 " << n(s.rows2) << " 行\n"
        << "  键相同且各列一致：" << n(s.matchedEqual) << " 对；有差异：" << n(s.matchedChanged)
        << " 对\n"
        << "  仅表一：" << n(s.only1) << " 行（其中有相近的键 " << n(s.nearMiss1)
        << " 行）；仅表二：" << n(s.only2) << " 行（其中有相近的键 " << n(s.nearMiss2) << " 行）\n"
        << "  重复键多出的行：表一 " << n(s.repeatedKeys1) << " 个键 " << n(s.repeatedRows1)
        << " 行，表二 " << n(s.repeatedKeys2) << " 个键 " << n(s.repeatedRows2) << " 行\n"
        << "  空键：表一 " << n(s.emptyKeys1) << " 行，表二 " << n(s.emptyKeys2) << " 行\n"
        << "  表一：" << n(s.rows1) << " = " << n(s.matchedEqual) << " + " << n(s.matchedChanged)
        << " + " << n(s.only1) << " + " << n(s.repeatedRows1) << " + " << n(s.emptyKeys1) << "\n"
        << "  表二：" << n(s.rows2) << " = " << n(s.matchedEqual) << " + " << n(s.matchedChanged)
        << " + " << n(s.only2) << " + " << n(s.repeatedRows2) << " + " << n(s.emptyKeys2) << "\n";
    // With no compared columns there are no cells to count, so the summary ends here.
    if (compared.empty()) {
        err << "  比较的列：无（只核对键）\n";
        return;
    }
    err << "  有差异的单元格：";
    for (std::size_t i = 0; i < s.changedCells.size(); ++i)
        err << (i ? "，" : "") << s.changedCells[i].first << " " << n(s.changedCells[i].second);
    err << "\n";
}

}  // namespace

// Runs in stages, each relying on the one before: options, report target, import of both tables,
// field names, comparison, summary. Mistakes visible in the words alone return through usage()
// before any file is touched; later failures return through fail().
int runReconcile(const Args& args) {
    if (wantsHelp(args.words)) return printHelp(args, kReconcileHelp);
    OptionSpec spec;
    spec.withValue = {"--key1",    "--key2",   "-o",         "--output",    "--sheet1",
                      "--sheet2",  "--count1", "--count2",   "--delimiter", "--normalize",
                      "--compare", "--ignore", "--tolerance"};
    spec.flags = {"--header", "--force", "--summary-only", "--json", "--with-equal"};
    const ParsedOptions o = parseOptions(args.words, spec);
    auto usage = [&](const std::string& message) { return usageError(args, message, "reconcile"); };
    // Tested before everything else because the parser stops at its first error and leaves the
    // other members incomplete.
    if (!o.error.empty()) return usage(o.error);
    if (o.positional.size() != 2) return usage("需要两个输入文件：表一文件和表二文件。");
    for (const std::string& p : o.positional)
        if (p == "-") return usage("核对要读两个文件，不能从标准输入读（-）。");
    const auto key1 = o.value("--key1"), key2 = o.value("--key2");
    if (!key1 || !key2) return usage("缺少 --key1 或 --key2。");
    ops::ReconcileSpec job;
    job.keyOne = listOf(*key1);
    job.keyTwo = listOf(*key2);
    if (job.keyOne.empty() || job.keyTwo.empty()) return usage("--key1 和 --key2 不能是空的。");
    // A key is matched as a whole, so two columns in one table cannot be set against one column in
    // the other.
    if (job.keyOne.size() != job.keyTwo.size())
        return usage("--key1 和 --key2 的列数不同（" + std::to_string(job.keyOne.size()) + " 与 " +
                     std::to_string(job.keyTwo.size()) + "）。两个表的键要有同样多的列。");
    std::optional<std::string> output = o.value("-o");
    // The parser stores the two spellings under separate names, so each has to be looked up.
    if (!output) output = o.value("--output");
    const bool summaryOnly = o.has("--summary-only");
    // Together with the next test this makes `output` set exactly when a report is wanted; the
    // code below relies on that and asks `output` alone.
    if (!summaryOnly && !output) return usage("缺少 -o 核对报告文件。");
    if (summaryOnly && output) return usage("--summary-only 不写报告，不能同时给 -o。");
    if (output && *output == "-") return usage("核对报告是工作簿，不能写到标准输出（-）。");
    for (const char* count : {"--count1", "--count2"})
        if (o.value(count) && !isCount(*o.value(count)))
            return usage(std::string(count) + " 应是列数（0 或正整数）。");
    char delimiter = ',';
    if (const auto d = o.value("--delimiter")) {
        const std::optional<char> c = delimiterOf(*d);
        if (!c) return usage("--delimiter 应是一个字符（如 , ; |）或 tab。");
        delimiter = *c;
    }
    if (const auto names = o.value("--normalize")) {
        Result<unsigned> cleanup = ops::keyCleanupOfNames(*names);
        // An unknown cleanup name is a usage error and carries the message of the function that
        // read the list.
        if (!cleanup) return usage(cleanup.status().message());
        job.cleanup = cleanup.value();
    }
    if (const auto t = o.value("--tolerance")) {
        double value = -1;
        const auto r = std::from_chars(t->data(), t->data() + t->size(), value);
        // The whole text must be a number: "0.01x" parses but stops before the end, "1e999" is out
        // of range, and "inf" or "nan" parse but are not finite. from_chars takes no leading plus,
        // so "+0.5" is refused too.
        if (r.ec != std::errc() || r.ptr != t->data() + t->size() || !std::isfinite(value) ||
            value < 0)
            return usage("--tolerance 应是不小于 0 的数，如 0.01。");
        job.tolerance = value;
    }
    const bool titles = o.has("--header");
    if (const auto list = o.value("--compare")) {
        for (const std::string& item : listOf(*list)) {
            // For "工资=实发" the pair is 工资 and 实发 with the caption "工资/实发". A bare "部门" has no '=',
            // so substr takes the whole item and the name serves both tables and the caption.
            // "=实发" leaves one side empty and is refused.
            const std::size_t eq = item.find('=');
            const std::string a = item.substr(0, eq);
            const std::string b = eq == std::string::npos ? a : item.substr(eq + 1);
            if (a.empty() || b.empty()) return usage("--compare 的每一项应写成 表一列=表二列。");
            job.compared.push_back({a, b, a == b ? a : a + "/" + b});
        }
        // An empty list must stop here: further down it means that the option was not given, and
        // columns would be proposed instead.
        if (job.compared.empty()) return usage("--compare 是空的。");
    }
    if (const auto list = o.value("--ignore")) job.ignore = listOf(*list);
    job.withEqual = o.has("--with-equal");
    // Done before the import, so that a wrong report path is told at once and not after two large
    // files have been read.
    if (output)
        if (Status s = checkReport(*output, o.has("--force"), o.positional); !s)
            return fail(args, s);

    // Its destructor removes the folder at each return below, so it must outlive every use of
    // run.path().
    RunFolder run;
    if (!run.ok())
        return fail(args,
                    Status::error(ErrorKind::IoError,
                                  "无法建立临时工作文件夹。请检查临时文件夹（TMPDIR）是否可写。"));
    ops::TableSource one, two;
    // The tuples hold pointers, so the loop fills `one` and `two` themselves. Delimiter and title
    // row are shared by both tables; path, sheet and column count are separate.
    for (auto [source, path, sheet, count] :
         {std::tuple{&one, &o.positional[0], "--sheet1", "--count1"},
          std::tuple{&two, &o.positional[1], "--sheet2", "--count2"}}) {
        source->path = *path;
        // Stays without a value when the option is absent, which keeps "not given" apart from a
        // sheet name.
        source->sheet = o.value(sheet);
        // The count travels as text, already checked above; "0" stands in when the option is
        // absent.
        source->columnCount = o.value(count).value_or("0");
        source->delimiter = delimiter;
        source->titleRow = titles;
    }
    QuietCount quiet;
    ops::BothTablesRead read;
    {
        TerminalStep shown(args.err, watched(args), "正在读入表一：" + one.path + " ……");
        // This one call reads both tables into the run folder. Each result carries its own status,
        // so finish() is called only for a table that was read.
        read = ops::readBothTables(run.path(), one, two, &quiet);
        if (read.one) shown.finish(ProgressPhase::Reading, read.one->rows);
    }
    if (!read.one) return fail(args, read.one.status());
    {
        // Table two has already been read by the call above; this step only shows its outcome. It
        // comes after the check of table one, so when both fail the error told is that of table
        // one.
        TerminalStep shown(args.err, watched(args), "正在读入表二：" + two.path + " ……");
        if (read.two) shown.finish(ProgressPhase::Reading, read.two->rows);
    }
    if (!read.two) return fail(args, read.two.status());
    // The value() calls depend on the two checks above. Sheet and encoding come from the import,
    // not from the options, so they are known even when the user named no sheet.
    for (auto [info, source, r] : {std::tuple{&job.one, &one, &read.one.value()},
                                   std::tuple{&job.two, &two, &read.two.value()}}) {
        info->file = source->path;
        info->sheet = r->sheet;
        info->encoding = r->encoding;
        info->titleRow = titles;
    }

    // Keys and compared columns must name fields the tables have.
    for (auto [table, names, pick] :
         {std::tuple{ops::kTableOne, &job.keyOne, 0}, std::tuple{ops::kTableTwo, &job.keyTwo, 1}}) {
        // The names come from the imported table in the run folder, so this check can only follow
        // the import.
        Result<std::vector<std::string>> fields =
            ops::listFields(run.path(), workdb::WorkDatabase::Result, table);
        if (!fields) return fail(args, fields.status());
        std::vector<std::string> wanted = *names;
        // `pick` chooses the side of each pair: for "工资=实发" table one must have 工资 and table two
        // 实发.
        for (const ops::ComparedColumn& c : job.compared) wanted.push_back(pick ? c.two : c.one);
        // Names are compared exactly, so "f1" does not stand for "F1"; the message lists the names
        // that would do.
        for (const std::string& name : wanted)
            if (std::find(fields->begin(), fields->end(), name) == fields->end())
                return fail(args,
                            Status::error(ErrorKind::NotFound, std::string(table) + "没有字段“" +
                                                                   name + "”。可用的有：" +
                                                                   joined(*fields, "、") + "。"));
    }
    // A list given with --compare is used as it stands. Otherwise one is proposed from `job`,
    // which by now carries the keys, the ignored columns and the title-row setting.
    Result<std::vector<ops::ComparedColumn>> compared =
        job.compared.empty() ? ops::proposeComparedColumns(run.path(), job)
                             : Result<std::vector<ops::ComparedColumn>>(job.compared);
    if (!compared) return fail(args, compared.status());
    // Both the comparison and printSummary work from this list, so it has to be final before
    // either runs.
    job.compared = compared.value();

    // The empty summary only gives the variable a value to start with; both branches below replace
    // it.
    Result<ops::ReconcileSummary> summary = ops::ReconcileSummary{};
    {
        TerminalStep step(args.err, watched(args),
                          output ? "正在核对并写出报告 ……" : "正在核对 ……");
        // Both routes yield the same kind of summary. Without a report the tables are reconciled
        // alone and only the summary of the outcome is kept; a failure is stored as a status, so
        // the one check after the block covers both routes.
        if (output) {
            summary = ops::writeReconcileReport(run.path(), job, *output);
        } else {
            Result<ops::ReconcileOutcome> outcome = ops::reconcileTables(run.path(), job);
            if (outcome)
                summary = outcome->summary;
            else
                summary = outcome.status();
        }
    }
    if (!summary) return fail(args, summary.status());
    // Changed only after the operations have run: from here `file` holds text for display, with
    // sheet and encoding, and is no longer usable as a path.
    job.one.file = describeSource(job.one.file, read.one.value());
    job.two.file = describeSource(job.two.file, read.two.value());
    printSummary(args.err, summary.value(), job, job.compared);
    if (output) args.err << "已写出核对报告：" << *output << "\n";
    // The JSON object is the only thing this function itself writes to standard output, so it can
    // be piped while the messages stay on the error stream.
    if (o.has("--json")) args.out << ops::reconcileSummaryJson(summary.value()) << "\n";
    return finish(args);
}

}  // namespace varnel::cli
