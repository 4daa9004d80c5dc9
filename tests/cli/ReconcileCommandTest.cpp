// varnel-cli reconcile: the ledger and the bank statement of
// ledger_tables.py, whose planted differences the counts must find, and bad
// input that must leave a Chinese message and no report.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "CliRun.h"
#include "TestSupport.h"
#include "cli/Subcommands.h"

namespace varnel::cli {
namespace {

namespace fs = std::filesystem;
using test::command;
using test::run;
using test::shellQuote;

// The number after "name": in a JSON text (spaces allowed); -1 when absent.
long long numberOf(const std::string& json, const std::string& name) {
    const std::size_t at = json.find("\"" + name + "\":");
    if (at == std::string::npos) return -1;
    std::size_t i = at + name.size() + 3;
    while (i < json.size() && json[i] == ' ') ++i;
    return std::stoll(json.substr(i));
}

class ReconcileCommand : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        registerDrivers();
        data = new test::ScratchDir;
        command("/usr/bin/python3 " +
                shellQuote(std::string(VARNEL_TESTS_DIR) + "/ledger_tables.py") + " " +
                shellQuote(data->path()) + " > /dev/null");
        expected = new std::string(test::readFile(data->file("expected.json")));
    }
    static void TearDownTestSuite() {
        delete data;
        delete expected;
    }
    void SetUp() override { ASSERT_FALSE(expected->empty()) << "ledger_tables.py wrote nothing"; }

    static std::string ledger() { return data->file("ledger.xlsx"); }
    static std::string bank() { return data->file("bank.csv"); }
    static long long planted(const std::string& kind) { return numberOf(*expected, kind); }

    static std::vector<std::string> words(std::vector<std::string> more) {
        std::vector<std::string> w = {"reconcile", ledger(),          bank(),   "--header",
                                      "--key1",    "客户编号,合同号", "--key2", "客户编号,合同号"};
        w.insert(w.end(), more.begin(), more.end());
        return w;
    }

    static test::ScratchDir* data;
    static std::string* expected;
    test::ScratchDir dir;
};
test::ScratchDir* ReconcileCommand::data = nullptr;
std::string* ReconcileCommand::expected = nullptr;

// With every clean-up switch and a cent's tolerance, what is left is what
// the generator planted as real differences: rows only in one file, the
// ledger's repeats, the bank's empty keys, and the changed amounts, dates
// and clerks (the amounts within a cent and the keys typed differently are
// no differences then).
TEST_F(ReconcileCommand, CountsWhatTheLedgerSamplePlanted) {
    const test::Outcome o =
        run(words({"--normalize", "all", "--tolerance", "0.01", "--summary-only", "--json"}));
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(numberOf(o.out, "rows1"), planted("ledger_rows"));
    EXPECT_EQ(numberOf(o.out, "rows2"), planted("bank_rows"));
    EXPECT_EQ(numberOf(o.out, "only1"), planted("only_in_ledger"));
    EXPECT_EQ(numberOf(o.out, "only2"), planted("only_in_bank"));
    EXPECT_EQ(numberOf(o.out, "repeated_rows1"), planted("ledger_repeats"));
    EXPECT_EQ(numberOf(o.out, "repeated_keys1"), planted("ledger_repeats"));
    EXPECT_EQ(numberOf(o.out, "empty_keys2"), planted("empty_keys_bank"));
    EXPECT_EQ(numberOf(o.out, "金额"), planted("amount_changed"));
    EXPECT_EQ(numberOf(o.out, "日期"), planted("date_moved"));
    EXPECT_EQ(numberOf(o.out, "经办人"), planted("staff_changed"));
    EXPECT_EQ(numberOf(o.out, "near_miss1"), 0);
    // Every row accounted for, as the summary on standard error says.
    const long long pairs = numberOf(o.out, "matched_equal") + numberOf(o.out, "matched_changed");
    EXPECT_EQ(numberOf(o.out, "rows1"), pairs + numberOf(o.out, "only1") +
                                            numberOf(o.out, "repeated_rows1") +
                                            numberOf(o.out, "empty_keys1"));
    EXPECT_EQ(numberOf(o.out, "rows2"), pairs + numberOf(o.out, "only2") +
                                            numberOf(o.out, "repeated_rows2") +
                                            numberOf(o.out, "empty_keys2"));
    EXPECT_NE(o.err.find("表一：3,002 = "), std::string::npos) << o.err;
}

// Without the switches the keys typed differently miss, each with its near
// key in the other file; without the tolerance the amounts within a cent
// differ too.
TEST_F(ReconcileCommand, KeysTypedDifferentlyAreNearMisses) {
    const test::Outcome o = run(words({"--summary-only", "--json"}));
    ASSERT_EQ(o.code, 0) << o.err;
    const long long typedDifferently =
        planted("key_full_width") + planted("key_trailing_ideographic_space") +
        planted("key_trailing_nbsp") + planted("key_leading_zeros_dropped") +
        planted("key_zero_width_space");
    EXPECT_EQ(numberOf(o.out, "near_miss1"), typedDifferently);
    EXPECT_EQ(numberOf(o.out, "near_miss2"), typedDifferently);
    EXPECT_EQ(numberOf(o.out, "only1"), planted("only_in_ledger") + typedDifferently);
    EXPECT_EQ(numberOf(o.out, "金额"), planted("amount_changed") + planted("amount_within_cent"));
    // One switch at a time matches its own kinds only: width takes the
    // full-width digits and the ideographic space (U+3000 is a full-width
    // blank), zeros the dropped leading zeros.
    const test::Outcome width = run(words({"--summary-only", "--json", "--normalize", "width"}));
    ASSERT_EQ(width.code, 0) << width.err;
    EXPECT_EQ(numberOf(width.out, "only1"), planted("only_in_ledger") + typedDifferently -
                                                planted("key_full_width") -
                                                planted("key_trailing_ideographic_space"));
    const test::Outcome zeros = run(words({"--summary-only", "--json", "--normalize", "zeros"}));
    ASSERT_EQ(zeros.code, 0) << zeros.err;
    EXPECT_EQ(numberOf(zeros.out, "only1"),
              planted("only_in_ledger") + typedDifferently - planted("key_leading_zeros_dropped"));
}

// The report read back with openpyxl: its sheets in order, fills on exactly
// the differing cells, keys as texts, row numbers that lead back to the
// source rows.
TEST_F(ReconcileCommand, TheReportReadsBackAsItWasMeant) {
    const std::string report = dir.file("核对报告.xlsx");
    const test::Outcome o = run(words({"--with-equal", "--json", "-o", report}));
    ASSERT_EQ(o.code, 0) << o.err;
    const std::string back = command(
        "/usr/bin/python3 " + shellQuote(std::string(VARNEL_TESTS_DIR) + "/reconcile_report.py") +
        " " + shellQuote(report) + " " + shellQuote(ledger()) + " " + shellQuote(bank()) + " 2>&1");
    EXPECT_NE(back.find("\"sheets\": [\"汇总\", \"有差异\", \"仅表一\", \"仅表二\", \"重复键\", "
                        "\"空键\", \"一致\"]"),
              std::string::npos)
        << back;
    EXPECT_EQ(numberOf(back, "changed_rows"), numberOf(o.out, "matched_changed")) << back;
    for (const char* column : {"金额", "日期", "经办人"})
        EXPECT_EQ(numberOf(back, column), numberOf(o.out, column)) << column << ": " << back;
    EXPECT_EQ(numberOf(back, "fill_faults"), 0) << back;
    EXPECT_EQ(numberOf(back, "key_faults"), 0) << back;
    EXPECT_EQ(numberOf(back, "row_faults"), 0) << back;
    EXPECT_EQ(numberOf(back, "only_rows"), numberOf(o.out, "only1") + numberOf(o.out, "only2"));
    EXPECT_EQ(numberOf(back, "reasons"), numberOf(o.out, "near_miss1"));
    // The sources are as they were, and nothing else was written.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// An .xls report goes on past its row limit on "仅表一 (2)".
TEST_F(ReconcileCommand, AnXlsReportSpillsPastItsRowLimit) {
    std::string one = "编号\r\n", two = "编号\r\nX\r\n";
    for (int i = 0; i < 70000; ++i) one += "K" + std::to_string(i) + "\r\n";
    test::writeFile(dir.file("one.csv"), one);
    test::writeFile(dir.file("two.csv"), two);
    const std::string report = dir.file("核对.xls");
    const test::Outcome o = run({"reconcile", dir.file("one.csv"), dir.file("two.csv"), "--header",
                                 "--key1", "编号", "--key2", "编号", "-o", report});
    ASSERT_EQ(o.code, 0) << o.err;
    const std::string script =
        "import sys, xlrd\n"
        "b = xlrd.open_workbook(sys.argv[1])\n"
        "print('|'.join(b.sheet_names()))\n"
        "print(b.sheet_by_name('仅表一').nrows, b.sheet_by_name('仅表一 (2)').nrows)\n"
        "s = b.sheet_by_name('仅表一 (2)')\n"
        "print(s.cell_value(0, 0), s.cell_value(1, 0), s.cell_value(1, 1))\n";
    EXPECT_EQ(
        command("/usr/bin/python3 -c " + shellQuote(script) + " " + shellQuote(report) + " 2>&1"),
        "汇总|有差异|仅表一|仅表一 (2)|仅表二|重复键|空键\n65536 4466\n行号 65537.0 K65535\n");
}

// Which columns are compared, and how, as the options say.
TEST_F(ReconcileCommand, CompareIgnoreAndToleranceChooseTheComparison) {
    test::writeFile(dir.file("一.csv"),
                    "工号,工资,部门,更新时间\r\nA1,100,财务,1日\r\nA2,200,人事,1日\r\n");
    test::writeFile(dir.file("二.csv"),
                    "工号,实发,部门,更新时间\r\nA1,100.004,财务,2日\r\nA2,200,行政,2日\r\n");
    struct Case {
        std::vector<std::string> options;
        const char* cells;  // the "changed_cells" object
        long long changed;
    };
    const Case cases[] = {
        {{}, "{\"部门\":1,\"更新时间\":2}", 2},
        {{"--ignore", "更新时间"}, "{\"部门\":1}", 1},
        {{"--compare", "工资=实发"}, "{\"工资/实发\":1}", 1},
        {{"--compare", "工资=实发", "--tolerance", "0.01"}, "{\"工资/实发\":0}", 0},
        {{"--compare", "工资=实发,部门", "--tolerance", "0.01"}, "{\"工资/实发\":0,\"部门\":1}", 1},
    };
    for (const Case& c : cases) {
        std::vector<std::string> w = {"reconcile",        dir.file("一.csv"),
                                      dir.file("二.csv"), "--header",
                                      "--key1",           "工号",
                                      "--key2",           "工号",
                                      "--summary-only",   "--json"};
        w.insert(w.end(), c.options.begin(), c.options.end());
        const test::Outcome o = run(w);
        ASSERT_EQ(o.code, 0) << o.err;
        EXPECT_NE(o.out.find(std::string("\"changed_cells\":") + c.cells + "}"), std::string::npos)
            << o.out;
        EXPECT_EQ(numberOf(o.out, "matched_changed"), c.changed) << o.out;
    }
}

TEST_F(ReconcileCommand, HelpNamesEveryOption) {
    const test::Outcome o = run({"reconcile", "--help"});
    EXPECT_EQ(o.code, 0);
    for (const char* option : {"--key1", "--key2", "--normalize", "--compare", "--ignore",
                               "--tolerance", "--with-equal", "--json", "--summary-only"})
        EXPECT_NE(o.out.find(option), std::string::npos) << option;
    EXPECT_NE(run({"--help"}).out.find("varnel-cli reconcile"), std::string::npos);
}

struct BadCase {
    const char* name;
    std::vector<std::string> words;  // {ONE} {TWO} {OUT} stand for the files
    int code;
    const char* message;
};

TEST_F(ReconcileCommand, BadInputGetsAChineseMessageAndWritesNothing) {
    const BadCase cases[] = {
        {"missing file",
         {"{NONE}", "{TWO}", "--key1", "F1", "--key2", "F1", "-o", "{OUT}"},
         1,
         "找不到文件"},
        {"unknown column",
         {"{ONE}", "{TWO}", "--header", "--key1", "客户编号", "--key2", "工号", "-o", "{OUT}"},
         1,
         "表二没有字段“工号”"},
        {"key counts differ",
         {"{ONE}", "{TWO}", "--key1", "F1,F2", "--key2", "F1", "-o", "{OUT}"},
         2,
         "列数不同"},
        {"output is a source",
         {"{ONE}", "{TWO}", "--key1", "F1", "--key2", "F1", "-o", "{TWO}", "--force"},
         1,
         "源文件"},
        {"not a workbook",
         {"{ONE}", "{TWO}", "--key1", "F1", "--key2", "F1", "-o", "{CSV}"},
         1,
         "只能是 .xlsx 或 .xls"},
        {"unknown switch",
         {"{ONE}", "{TWO}", "--key1", "F1", "--key2", "F1", "--normalize", "case", "-o", "{OUT}"},
         2,
         "不认识的键清理方式“case”"},
        {"bad tolerance",
         {"{ONE}", "{TWO}", "--key1", "F1", "--key2", "F1", "--tolerance", "-1", "-o", "{OUT}"},
         2,
         "--tolerance"},
    };
    const std::string bankBefore = test::readFile(bank());
    for (const BadCase& c : cases) {
        std::vector<std::string> words = {"reconcile"};
        for (std::string w : c.words) {
            if (w == "{ONE}") w = ledger();
            if (w == "{TWO}") w = bank();
            if (w == "{NONE}") w = dir.file("没有这个文件.xlsx");
            if (w == "{OUT}") w = dir.file("核对报告.xlsx");
            if (w == "{CSV}") w = dir.file("核对报告.csv");
            words.push_back(w);
        }
        const test::Outcome o = run(words);
        EXPECT_EQ(o.code, c.code) << c.name << ": " << o.err;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << c.name << ": " << o.err;
        EXPECT_EQ(o.err.rfind("varnel-cli: ", 0), 0u) << c.name;
        EXPECT_TRUE(fs::is_empty(dir.path())) << c.name << ": something was written";
    }
    EXPECT_EQ(test::readFile(bank()), bankBefore);
}

}  // namespace
}  // namespace varnel::cli
