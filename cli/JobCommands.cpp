// varnel-cli compare and dedup: the program's two jobs from a shell, through
// the same operations the pages call, so a command line and a click give the
// same rows. Work databases live in a private folder that is removed again;
// nothing is written beside the source files.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <optional>
#include <ostream>
#include <sstream>
#include <thread>

#include "cli/Options.h"
#include "cli/Subcommands.h"
#include "cli/TerminalProgress.h"
#include "common/Text.h"
#include "formats/csv/PathFunctions.h"
#include "operations/Compare.h"
#include "operations/Dedup.h"
#include "operations/Import.h"
#include "operations/Reconcile.h"
#include "operations/Statements.h"
#include "operations/WorkSession.h"

namespace varnel::cli {
namespace {

namespace fs = std::filesystem;

// Exit codes of every subcommand.
constexpr int kOk = 0, kFailed = 1, kUsage = 2;

const char* const kCompareHelp =
    "用法：varnel-cli compare 表一文件 表二文件 --key1 字段 --key2 字段\n"
    "                         --mode common|only1|only2 -o 结果文件 [选项]\n"
    "按键列对比两个表（.xls/.xlsx 工作簿或 .csv/.txt 文本文件），把结果写入 .xls、.xlsx、.csv 或 "
    ".txt 文件。\n"
    "键的比较不分大小写，忽略尾部空格；空键不与任何行匹配。\n"
    "\n"
    "  --mode common      两表共有的行（每对键相同的行一行）\n"
    "  --mode only1       表一中键不在表二里的行\n"
    "  --mode only2       表二中键不在表一里的行\n"
    "  --key1 F1          表一的键列（F1、F2……，或用 --header 时的列标题）\n"
    "  --key2 F3          表二的键列\n"
    "  --columns 表一.F1,表二.F2   结果的列（默认：common 和 only1 取表一全部列，only2 "
    "取表二全部列）\n"
    "  --sheet1 名称      表一所在的工作表（默认：第一个工作表）\n"
    "  --sheet2 名称      表二所在的工作表\n"
    "  --count1 N         文本文件表一的列数（默认：文件的列数）\n"
    "  --count2 N         文本文件表二的列数\n"
    "  --header           第一行是列标题：键和列可用标题指定，结果的标题行也用它们\n"
    "  -o 结果文件        .xls/.xlsx 已存在时加入新工作表；文本文件已存在时须加 --force\n"
    "  --force            替换已存在的文本结果文件\n"
    "  --summary-only     只在标准错误输出对比汇总，不写文件（不需要 -o）\n"
    "  --json             把对比汇总作为一个 JSON 对象写到标准输出\n"
    "\n"
    "例：varnel-cli compare 名单.xls 工资.csv --key1 F1 --key2 F1 --mode only1 -o 未发工资.xls\n"
    "退出码：0 成功，1 任务失败（原因写在标准错误），2 用法错误。\n";

const char* const kDedupHelp =
    "用法：varnel-cli dedup 输入文件 -o 结果文件 [--field 字段] [选项]\n"
    "去除重复行：不带 --field 时去除所有列都相同的行；带 --field 时去除该字段值已经出现过的行。\n"
    "每组只保留第一行，行的先后顺序不变；比较不分大小写，忽略尾部空格，空值算作一组。\n"
    "\n"
    "  --field F2         按这个字段去重复（用 --header 时也可写列标题）\n"
    "  --sheet 名称       输入工作簿里的工作表（默认：第一个工作表）\n"
    "  --count N          文本输入文件的列数（默认：文件的列数）\n"
    "  --header           第一行是列标题\n"
    "  -o 结果文件        .xls/.xlsx（加入工作表“去完全重复”或“去所选重复结果”）、.csv 或 .txt\n"
    "  --force            替换已存在的文本结果文件\n"
    "\n"
    "例：varnel-cli dedup 客户.xls --field F2 -o 客户去重.csv\n"
    "退出码：0 成功，1 任务失败（原因写在标准错误），2 用法错误。\n";

// A private folder for the work databases, removed with them.
class ScratchRun {
  public:
    ScratchRun() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/varnel-cli-XXXXXX";
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    ~ScratchRun() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    bool ok() const { return !path_.empty(); }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// One input file of a job.
struct Input {
    std::string path;
    std::optional<std::string> sheet;
    std::optional<std::string> count;
};

enum class InputKind { Workbook, Text, Unsupported };
InputKind inputKindOf(const std::string& path) {
    switch (ops::fileKindOf(path)) {
        case ops::FileKind::Workbook:
            return InputKind::Workbook;
        case ops::FileKind::Text:
            return InputKind::Text;
        case ops::FileKind::Unsupported:
            break;
    }
    return InputKind::Unsupported;
}

// Reads an input file into `table` of the work database `db`.
Result<long long> readInput(const std::string& run, workdb::WorkDatabase db, const char* table,
                            const Input& input, bool header) {
    std::error_code ec;
    if (!fs::exists(input.path, ec))
        return Status::error(ErrorKind::NotFound,
                             "找不到文件“" + input.path + "”。请检查文件名和路径。");
    switch (inputKindOf(input.path)) {
        case InputKind::Workbook: {
            Result<std::vector<std::string>> sheets = ops::listSheets(input.path);
            if (!sheets) return sheets.status();
            if (sheets->empty())
                return Status::error(ErrorKind::NotFound,
                                     "工作簿“" + input.path + "”里没有工作表。");
            std::string sheet = input.sheet ? *input.sheet : sheets->front();
            bool listed = false;
            std::string names;
            for (const std::string& s : sheets.value()) {
                listed = listed || s == sheet;
                names += (names.empty() ? "" : "、") + s;
            }
            if (!listed)
                return Status::error(ErrorKind::NotFound, "工作簿“" + input.path +
                                                              "”里没有工作表“" + sheet +
                                                              "”。可用的有：" + names + "。");
            return ops::importSheet(run, db, table, input.path, sheet, ops::Existing::Fail, header);
        }
        case InputKind::Text: {
            ops::TextImportOptions options;
            options.database = db;
            options.titleLine = header;
            options.describeInRunDirectory = true;
            ops::TextImport read =
                ops::importTextFile(run, table, input.path, input.count.value_or("0"), options);
            if (!read.import) return read.import;
            return read.rows;
        }
        case InputKind::Unsupported:
            break;
    }
    return Status::error(
        ErrorKind::Unsupported,
        "只能读入 .xls、.xlsx 工作簿或 .csv、.txt 文本文件：“" + input.path + "”。");
}

// True when a number given on the command line is a whole number >= 0.
bool isCount(const std::string& text) {
    if (text.empty() || text.size() > 6) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// Checks that a text target may be written: an existing text file only with
// --force. A workbook gains a sheet.
Status checkTarget(const std::string& path, bool force) {
    if (ops::fileKindOf(path) == ops::FileKind::Unsupported)
        return Status::error(ErrorKind::Invalid,
                             "结果文件只能是 .xls、.xlsx、.csv 或 .txt：“" + path + "”。");
    std::error_code ec;
    if (ops::fileKindOf(path) == ops::FileKind::Text && fs::exists(path, ec) && !force)
        return Status::error(ErrorKind::Exists,
                             "文件“" + path + "”已经存在。要替换它，请加上 --force。");
    return Status::ok();
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
    for (const std::string& n : names)
        if (n == name) return true;
    return false;
}

std::string fieldList(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : "、") + n;
    return out;
}

void printSummary(std::ostream& err, const ops::Reconciliation& r, const std::string& keyOne,
                  const std::string& keyTwo) {
    err << "对比汇总（键 表一." << keyOne << " = 表二." << keyTwo
        << "，不分大小写，忽略尾部空格）：\n"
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

void printJson(std::ostream& out, const ops::Reconciliation& r) {
    out << "{\"rows1\":" << r.rows1 << ",\"rows2\":" << r.rows2 << ",\"matched1\":" << r.matched1
        << ",\"matched2\":" << r.matched2 << ",\"common\":" << r.common << ",\"only1\":" << r.only1
        << ",\"only2\":" << r.only2 << ",\"repeated_keys1\":" << r.repeatedKeys1
        << ",\"repeated_rows1\":" << r.repeatedRows1 << ",\"repeated_keys2\":" << r.repeatedKeys2
        << ",\"repeated_rows2\":" << r.repeatedRows2 << ",\"empty_keys1\":" << r.emptyKeys1
        << ",\"empty_keys2\":" << r.emptyKeys2 << "}\n";
}

// True when a person watches standard error: steps and progress are shown.
bool watched(const Args& args) {
    return &args.err == &std::cerr && ::isatty(STDERR_FILENO);
}

int fail(const Args& args, const Status& s) {
    args.err << "varnel-cli: " << s.message() << "\n";
    return kFailed;
}

int usageError(const Args& args, const std::string& message, const char* help) {
    args.err << "varnel-cli: " << message << "\n\n" << help;
    return kUsage;
}

// The data went out: a failed write to standard output is a failed job.
int finish(const Args& args) {
    args.out.flush();
    if (!args.out) {
        args.err << "varnel-cli: 写标准输出失败（磁盘已满或管道已关闭）。\n";
        return kFailed;
    }
    return kOk;
}

}  // namespace

int runCompare(const Args& args) {
    OptionSpec spec;
    spec.withValue = {"--key1",    "--key2",   "--mode",   "-o",       "--output",
                      "--columns", "--sheet1", "--sheet2", "--count1", "--count2"};
    spec.flags = {"--header", "--force", "--summary-only", "--json", "--help", "-h"};
    const ParsedOptions o = parseOptions(args.words, spec);
    if (o.has("--help") || o.has("-h")) {
        args.out << kCompareHelp;
        return finish(args);
    }
    if (!o.error.empty()) return usageError(args, o.error, kCompareHelp);
    if (o.positional.size() != 2)
        return usageError(args, "需要两个输入文件：表一文件和表二文件。", kCompareHelp);
    const auto key1 = o.value("--key1"), key2 = o.value("--key2"), mode = o.value("--mode");
    if (!key1 || !key2) return usageError(args, "缺少 --key1 或 --key2。", kCompareHelp);
    std::optional<std::string> output = o.value("-o");
    if (!output) output = o.value("--output");
    const bool summaryOnly = o.has("--summary-only");
    if (!summaryOnly && !output) return usageError(args, "缺少 -o 结果文件。", kCompareHelp);
    ops::ComparisonSpec job;
    job.keyOne = *key1;
    job.keyTwo = *key2;
    if (!summaryOnly || mode) {
        if (!mode) return usageError(args, "缺少 --mode（common、only1 或 only2）。", kCompareHelp);
        if (*mode == "common")
            job.kind = ops::ComparisonKind::Intersection;
        else if (*mode == "only1")
            job.kind = ops::ComparisonKind::TableOneDifference;
        else if (*mode == "only2")
            job.kind = ops::ComparisonKind::TableTwoDifference;
        else
            return usageError(args, "--mode 只能是 common、only1 或 only2。", kCompareHelp);
    }
    for (const char* count : {"--count1", "--count2"})
        if (o.value(count) && !isCount(*o.value(count)))
            return usageError(args, std::string(count) + " 应是列数（0 或正整数）。", kCompareHelp);
    if (const auto columns = o.value("--columns")) {
        std::stringstream list(*columns);
        for (std::string item; std::getline(list, item, ',');) {
            Result<ops::ResultColumn> column = ops::parseQualifiedName(item);
            if (!column) return usageError(args, column.status().message(), kCompareHelp);
            job.columns.push_back(column.value());
        }
        if (job.columns.empty()) return usageError(args, "--columns 是空的。", kCompareHelp);
        if (ops::firstForbiddenColumn(job) >= 0)
            return usageError(args, ops::otherTableColumnMessage(job.kind), kCompareHelp);
    }
    const bool header = o.has("--header");
    if (output)
        if (Status s = checkTarget(*output, o.has("--force")); !s) return fail(args, s);

    ScratchRun run;
    if (!run.ok())
        return fail(args,
                    Status::error(ErrorKind::IoError,
                                  "无法建立临时工作文件夹。请检查临时文件夹（TMPDIR）是否可写。"));
    const Input one{o.positional[0], o.value("--sheet1"), o.value("--count1")};
    const Input two{o.positional[1], o.value("--sheet2"), o.value("--count2")};
    // Two text files are read side by side, each on its own core (their
    // descriptions go into one schema.ini by file name, so not two files
    // of the same name).
    const bool sideBySide =
        inputKindOf(one.path) == InputKind::Text && inputKindOf(two.path) == InputKind::Text &&
        asciiLower(csv::fileNameOfPath(one.path)) != asciiLower(csv::fileNameOfPath(two.path)) &&
        ops::WorkSession().open(run.path(), workdb::WorkDatabase::Result, ops::WhenMissing::Create);
    std::optional<Result<long long>> rowsTwo;
    std::thread other;
    if (sideBySide)
        other = std::thread([&] {
            rowsTwo =
                readInput(run.path(), workdb::WorkDatabase::Result, ops::kTableTwo, two, header);
        });
    for (const auto& [input, table] : {std::pair{&one, ops::kTableOne}, {&two, ops::kTableTwo}}) {
        Result<long long> rows = [&, input = input, table = table]() -> Result<long long> {
            TerminalStep shown(args.err, watched(args),
                               std::string("正在读入") + table + "：" + input->path + " ……");
            if (input == &two && other.joinable()) {
                other.join();
                return *rowsTwo;
            }
            return readInput(run.path(), workdb::WorkDatabase::Result, table, *input, header);
        }();
        if (!rows) {
            if (other.joinable()) other.join();
            return fail(args, rows.status());
        }
    }
    // Keys and columns must name fields the tables have.
    Result<std::vector<std::string>> fields1 =
        ops::listFields(run.path(), workdb::WorkDatabase::Result, ops::kTableOne);
    Result<std::vector<std::string>> fields2 =
        ops::listFields(run.path(), workdb::WorkDatabase::Result, ops::kTableTwo);
    if (!fields1) return fail(args, fields1.status());
    if (!fields2) return fail(args, fields2.status());
    if (!contains(*fields1, job.keyOne))
        return fail(args, Status::error(ErrorKind::NotFound, "表一没有字段“" + job.keyOne +
                                                                 "”。可用的有：" +
                                                                 fieldList(*fields1) + "。"));
    if (!contains(*fields2, job.keyTwo))
        return fail(args, Status::error(ErrorKind::NotFound, "表二没有字段“" + job.keyTwo +
                                                                 "”。可用的有：" +
                                                                 fieldList(*fields2) + "。"));
    for (const ops::ResultColumn& c : job.columns) {
        const auto& fields = c.side == ops::Side::One ? *fields1 : *fields2;
        if (!contains(fields, c.field))
            return fail(args,
                        Status::error(ErrorKind::NotFound,
                                      std::string(ops::tableName(c.side)) + "没有字段“" + c.field +
                                          "”。可用的有：" + fieldList(fields) + "。"));
    }
    if (job.columns.empty()) {
        const ops::Side side =
            job.kind == ops::ComparisonKind::TableTwoDifference ? ops::Side::Two : ops::Side::One;
        for (const std::string& f : side == ops::Side::One ? *fields1 : *fields2)
            job.columns.push_back({side, f});
    }

    // The summary is counted on the other core while the result is written
    // out (the engine lets the two take turns on the work database; not
    // while the comparison itself runs, whose lookup tables would be in
    // memory beside the summary's).
    std::optional<Result<ops::Reconciliation>> counted;
    std::thread counting;
    auto count = [&] { counted = ops::reconcile(run.path(), job.keyOne, job.keyTwo); };
    long long written = -1;
    Status compared = Status::ok();
    if (!summaryOnly) {
        TerminalStep shown(args.err, watched(args), "正在对比并写出结果 ……");
        Result<long long> rows =
            ops::compareAndExport(run.path(), job, *output, [&] { counting = std::thread(count); });
        if (rows)
            written = rows.value();
        else
            compared = rows.status();
    }
    {
        TerminalStep shown(args.err, watched(args), "正在统计 ……");
        if (counting.joinable())
            counting.join();
        else if (compared)
            count();
    }
    if (!compared) return fail(args, compared);
    const Result<ops::Reconciliation>& summary = *counted;
    if (!summary) return fail(args, summary.status());
    printSummary(args.err, summary.value(), job.keyOne, job.keyTwo);
    if (written == 0)
        args.err << "结果为空：没有符合条件的行，没有写出文件。\n";
    else if (written > 0)
        args.err << "已写出 " << groupedCount(written) << " 行到 " << *output << "\n";
    if (o.has("--json")) printJson(args.out, summary.value());
    return finish(args);
}

int runDedup(const Args& args) {
    OptionSpec spec;
    spec.withValue = {"-o", "--output", "--field", "--sheet", "--count"};
    spec.flags = {"--header", "--force", "--help", "-h"};
    const ParsedOptions o = parseOptions(args.words, spec);
    if (o.has("--help") || o.has("-h")) {
        args.out << kDedupHelp;
        return finish(args);
    }
    if (!o.error.empty()) return usageError(args, o.error, kDedupHelp);
    if (o.positional.size() != 1) return usageError(args, "需要一个输入文件。", kDedupHelp);
    std::optional<std::string> output = o.value("-o");
    if (!output) output = o.value("--output");
    if (!output) return usageError(args, "缺少 -o 结果文件。", kDedupHelp);
    if (o.value("--count") && !isCount(*o.value("--count")))
        return usageError(args, "--count 应是列数（0 或正整数）。", kDedupHelp);
    if (Status s = checkTarget(*output, o.has("--force")); !s) return fail(args, s);
    const std::optional<std::string> field = o.value("--field");

    ScratchRun run;
    if (!run.ok())
        return fail(args,
                    Status::error(ErrorKind::IoError,
                                  "无法建立临时工作文件夹。请检查临时文件夹（TMPDIR）是否可写。"));
    const char* table = field ? ops::kChosenDedupTable : ops::kExactDedupTable;
    const Input input{o.positional[0], o.value("--sheet"), o.value("--count")};
    Result<long long> read = [&] {
        TerminalStep shown(args.err, watched(args), "正在读入：" + input.path + " ……");
        return readInput(run.path(), workdb::WorkDatabase::Dedup, table, input, o.has("--header"));
    }();
    if (!read) return fail(args, read.status());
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
        TerminalStep shown(args.err, watched(args), "正在去除重复并写出结果 ……");
        return field ? ops::removeRepeatsOfField(run.path(), *field, *output,
                                                 ops::DedupTarget::ByExtension)
                     : ops::removeExactDuplicates(run.path(), *output);
    }();
    if (!done) return fail(args, done.status());
    args.err << "去除重复完毕：共 " << groupedCount(done->rowsRead) << " 行，保留 "
             << groupedCount(done->rowsKept) << " 行，已写出到 " << *output << "\n";
    return finish(args);
}

}  // namespace varnel::cli
