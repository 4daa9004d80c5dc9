// varnel-cli compare and dedup: command lines against small fixture files
// (GBK and UTF-8 text, a workbook), the files they write read back, the
// reconciliation numbers, usage errors and failed jobs.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>

#include "CliRun.h"
#include "TestSupport.h"
#include "cli/Subcommands.h"

namespace varnel::cli {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

using test::command;
using test::Outcome;
using test::run;
using test::shellQuote;

// The rows of a sheet, read with xlrd: cells joined by ',', one line a row.
Lines sheetRows(const std::string& book, const std::string& sheet) {
    // The book and the sheet name go in as arguments, so neither has to be escaped into the Python
    // source. An empty cell has the value '' and leaves nothing between its commas.
    const std::string script =
        "import sys, xlrd\n"
        "s = xlrd.open_workbook(sys.argv[1]).sheet_by_name(sys.argv[2])\n"
        "for r in range(s.nrows): print(','.join(str(v) for v in s.row_values(r)))\n";
    // Standard error is joined to the output, so a Python failure such as an unknown sheet name
    // turns up as traceback lines in the failed comparison.
    std::stringstream in(command("/usr/bin/python3 -c " + shellQuote(script) + " " +
                                 shellQuote(book) + " " + shellQuote(sheet) + " 2>&1"));
    Lines lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Each test gets its own object and so its own scratch folder with fresh inputs. SetUp leaves four
// files there, and SummaryAsJsonWithoutWritingAFile counts on that number: a further fixture file
// must change it too.
class JobCommands : public ::testing::Test {
  protected:
    // Runs once per suite. Compare and Sheets inherit it, so registration happens again for them
    // when they run in the same process.
    static void SetUpTestSuite() { registerDrivers(); }
    void SetUp() override {
        // Table one in GBK with a title line: a repeated key, a key with a
        // capital and a trailing blank, an empty key.
        test::writeFile(
            dir.file("one.utf8"),
            "编号,姓名\r\na1,张三\r\na2,李四\r\na2,李四乙\r\nA3 ,王五\r\n,空键\r\nx9,赵六\r\n");
        // The text is written in UTF-8 first and then converted, because the literals in this
        // source are UTF-8. Both paths are quoted for the shell; the converted file's name has a
        // blank in it.
        command("iconv -f UTF-8 -t GBK " + shellQuote(dir.file("one.utf8")) + " > " +
                shellQuote(one()));
        // Table two in UTF-8 with a byte-order mark.
        test::writeFile(two(), "\xEF\xBB\xBF代码,备注\na2,二\na2,二乙\na3,三\n,空\nz7,七\n");
        // The same rows as table two, in a workbook written by xlwt.
        const std::string script =
            "import sys, xlwt\n"
            "b = xlwt.Workbook(encoding='utf-8'); s = b.add_sheet('Sheet1')\n"
            "rows = "
            "[['代码','备注'],['a2','二'],['a2','二乙'],['a3','三'],[None,'空'],['z7','七']]\n"
            "for r, row in enumerate(rows):\n"
            "    for c, v in enumerate(row):\n"
            "        if v is not None: s.write(r, c, v)\n"
            "b.save(sys.argv[1])\n";
        command("/usr/bin/python3 -c " + shellQuote(script) + " " + shellQuote(book()));
        // A fatal failure in SetUp keeps the test body from running, so a missing xlwt is reported
        // here and not as a string of wrong results later.
        ASSERT_TRUE(fs::exists(book()));
    }
    // The blank and the Chinese characters in the name are deliberate input: the tests that use
    // this path also check that such names can be opened.
    std::string one() const { return dir.file("一 GBK.csv"); }
    std::string two() const { return dir.file("二.txt"); }
    std::string book() const { return dir.file("二.xls"); }
    test::ScratchDir dir;
};

// One row of the table that drives the Compare suite. The test builds the command line from the
// first fields and picks the reader for the result by whether sheet is empty.
struct CompareCase {
    const char* name;
    std::vector<std::string> options;  // after the two inputs
    // Chooses book() over two() as the second input. Both hold the same rows, so the expected
    // result doesn't depend on the choice.
    bool twoFromWorkbook;
    const char* output;  // file name in the scratch folder
    Lines rows;          // the result file's lines (text) or sheet rows
    // Left empty for a text result; otherwise the sheet of the written workbook that must hold the
    // rows.
    const char* sheet = "";
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name in failure
// messages; without it the struct would be shown as raw bytes.
void PrintTo(const CompareCase& c, std::ostream* os) {
    *os << c.name;
}

// Without --header the columns are called F1, F2 and the title line is an ordinary row, which is
// why 编号 and 代码 appear among the unmatched rows. Keys match regardless of case and trailing
// blanks, so "A3 " meets a3. The key a2 stands twice in both tables and gives 2 × 2 = 4 pairs, and
// a3 adds a fifth. Empty keys don't match one another: both stay in the "only" results.
const CompareCase kCompareCases[] = {
    {"CommonPairsEveryRepeat",
     {"--key1", "F1", "--key2", "F1", "--mode", "common", "--columns", "表一.F2,表二.F2"},
     false,
     "r.csv",
     {"表一.F2,表二.F2", "李四,二", "李四,二乙", "李四乙,二", "李四乙,二乙", "王五,三"}},
    {"OnlyOneTakesEveryColumnOfTableOne",
     {"--key1=F1", "--key2=F1", "--mode=only1"},
     false,
     "r.txt",
     {"F1,F2", "编号,姓名", "a1,张三", ",空键", "x9,赵六"}},
    {"OnlyTwoFromAWorkbookIntoAWorkbook",
     {"--key1", "F1", "--key2", "F1", "--mode", "only2"},
     true,
     "r.XLS",
     {"F1,F2", "代码,备注", ",空", "z7,七"},
     "表二中不含表一数"},
    {"TitlesNameKeysAndColumns",
     {"--header", "--key1", "编号", "--key2", "代码", "--mode", "common", "--columns",
      "表二.备注,表一.姓名"},
     true,
     "r.csv",
     {"备注,姓名", "二,李四", "二乙,李四", "二,李四乙", "二乙,李四乙", "三,王五"}},
    {"ColumnCountCutsTheLines",
     {"--key1", "F1", "--key2", "F1", "--mode", "only1", "--count1", "1"},
     false,
     "r.csv",
     {"F1", "编号", "a1", "", "x9"}},
};

// The parameter comes from WithParamInterface and not from TestWithParam, because JobCommands
// already derives from testing::Test and a second such base would be ambiguous.
class Compare : public JobCommands, public ::testing::WithParamInterface<CompareCase> {};

TEST_P(Compare, WritesTheRowsAndTheSummary) {
    const CompareCase& c = GetParam();
    // The inputs come first, then the case's options, then -o, the order in which the words are
    // appended below.
    std::vector<std::string> words = {"compare", one(), c.twoFromWorkbook ? book() : two()};
    words.insert(words.end(), c.options.begin(), c.options.end());
    const std::string out = dir.file(c.output);
    words.insert(words.end(), {"-o", out});
    Outcome r = run(words);
    ASSERT_EQ(r.code, 0) << r.err;
    // Without --json standard output stays empty; the summary for people goes to standard error.
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("对比汇总"), std::string::npos) << r.err;
    if (std::string(c.sheet).empty())
        EXPECT_EQ(test::textLines(out), c.rows);
    else
        EXPECT_EQ(sheetRows(out, c.sheet), c.rows);
}

// The generator names each test after its case. GoogleTest requires these names to be unique and
// made of letters, digits or underscores, so a new case's name must keep to that.
INSTANTIATE_TEST_SUITE_P(Cases, Compare, ::testing::ValuesIn(kCompareCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The numbers follow from the fixtures. Table one has 7 rows with its title line; a2, a2 and "A3 "
// match, so matched1 is 3 and only1 is 7 - 3 = 4. Table two has 6 rows, of which 3 match, leaving
// 3. The common count is of pairs, 2 × 2 + 1 = 5, and may therefore exceed either matched count.
// Rows with an empty key are included in the "only" counts.
TEST_F(JobCommands, SummaryAsJsonWithoutWritingAFile) {
    Outcome r =
        run({"compare", one(), book(), "--key1", "F1", "--key2", "F1", "--summary-only", "--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out,
              "{\"rows1\":7,\"rows2\":6,\"matched1\":3,\"matched2\":3,\"common\":5,\"only1\":4,"
              "\"only2\":3,\"repeated_keys1\":1,\"repeated_rows1\":2,\"repeated_keys2\":1,"
              "\"repeated_rows2\":2,\"empty_keys1\":1,\"empty_keys2\":1,\"rows_written\":0,"
              "\"output\":null}\n");
    // The readable summary is still printed with --json, but on standard error, so standard output
    // holds nothing but the JSON.
    EXPECT_NE(r.err.find("两表共有（取交集）：5 行"), std::string::npos) << r.err;
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir.path())) files += e.is_regular_file();
    // The four are the UTF-8 original, its GBK copy, the text of table two and the workbook.
    EXPECT_EQ(files, 4u) << "only the fixtures";
}

// Keys longer than the eight bytes the summary sorts by first: keys that
// share those bytes and differ after them, equal keys that differ in case
// and trailing blanks after them, and a key that is another one and a byte
// more.
TEST_F(JobCommands, SummaryCountsLongKeysByEveryByte) {
    // Expected by hand: in the first file 北京分公司乙 twice, 订单ABCDEFGH and ABCDEFGH match, so matched1
    // is 4; 北京分公司甲 and ABCDEFGHI are left over. In the second, 北京分公司丙 alone is left. The pairs are
    // 2 × 1 + 1 + 1 = 4.
    const std::string a = dir.file("long1.csv"), b = dir.file("long2.csv");
    test::writeFile(a, std::string("北京分公司甲\n北京分公司乙\n北京分公司乙\n订单ABCDEFGH\n") +
                           "ABCDEFGH\nABCDEFGHI\n");
    test::writeFile(b, "北京分公司乙\n北京分公司丙\n订单abcdefgh  \nABCDEFGH\n");
    Outcome r = run({"compare", a, b, "--key1", "F1", "--key2", "F1", "--summary-only", "--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out,
              "{\"rows1\":6,\"rows2\":4,\"matched1\":4,\"matched2\":3,\"common\":4,\"only1\":2,"
              "\"only2\":1,\"repeated_keys1\":1,\"repeated_rows1\":2,\"repeated_keys2\":0,"
              "\"repeated_rows2\":0,\"empty_keys1\":0,\"empty_keys2\":0,\"rows_written\":0,"
              "\"output\":null}\n");
}

// Thousands of keys, as a month's exports have: short ones, ones of exactly
// eight bytes, ones sharing their first eight bytes and differing after them,
// the same key in capitals or with trailing blanks, and empty keys. The
// expected numbers are counted here the plain way, over keys folded by hand.
TEST_F(JobCommands, SummaryOfThousandsOfKeysCountsEveryKey) {
    // The seed is fixed and the standard defines the sequence of mt19937, so a failure comes back
    // with the same keys on the next run.
    std::mt19937 random(20261214);
    // With four digits added, "k" gives 5 bytes, "7100" exactly 8 and "K0001234" 12, the last
    // sharing its first eight bytes across all numbers. "ab" and "Ab" fold to the same stem, so
    // their keys collide.
    const char* stems[] = {"k", "7100", "K0001234", "ORDER-2023-", "ab", "Ab"};
    // The test's own statement of when two keys are equal: trailing blanks dropped and ASCII
    // letters lowered. It has to agree with how the command matches keys, or the counts below
    // drift apart.
    auto fold = [](std::string k) {
        while (!k.empty() && k.back() == ' ') k.pop_back();
        // The cast to unsigned char is needed because tolower is undefined for negative values
        // other than EOF.
        for (char& c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return k;
    };
    // The variables one and two declared here hide the fixture's one() and two() within this test.
    // The map counts rows per folded key; rows with an empty key are kept out of it and counted in
    // empty.
    struct Side {
        std::string text;
        std::map<std::string, long long> count;
        long long rows = 0, empty = 0;
    } one, two;
    // Both sides draw from the same generator in turn, so they get different rows but overlap
    // through the shared stems and number range.
    for (Side* side : {&one, &two}) {
        for (int i = 0; i < 6000; ++i) {
            std::string key;
            // About one key in fifty stays empty; its line is then ",x".
            if (random() % 50 != 0) {
                // Numbers stay below 4000, so four digits and the terminating zero fit in the
                // eight bytes.
                char number[8];
                std::snprintf(number, sizeof number, "%04u",
                              static_cast<unsigned>(random() % 4000));
                key = stems[random() % std::size(stems)] + std::string(number);
                if (random() % 6 == 0) key += "  ";
                if (random() % 4 == 0)
                    for (char& c : key)
                        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
            side->text += key + ",x\n";
            ++side->rows;
            if (key.empty())
                ++side->empty;
            else
                ++side->count[fold(key)];
        }
    }
    // A key found m times in one table and n times in the other adds m and n to the matched rows
    // and m × n to the pairs: 2 and 3 rows give 6 pairs.
    long long matched1 = 0, matched2 = 0, common = 0;
    for (const auto& [key, m] : one.count)
        if (auto it = two.count.find(key); it != two.count.end()) {
            matched1 += m;
            matched2 += it->second;
            common += m * it->second;
        }
    // Counts the keys that occur more than once and all of their rows, the first included: a key
    // found three times adds 1 key and 3 rows.
    auto repeats = [](const Side& side) {
        long long keys = 0, rows = 0;
        for (const auto& [key, n] : side.count)
            if (n > 1) ++keys, rows += n;
        return std::pair(keys, rows);
    };
    const auto [keys1, repeated1] = repeats(one);
    const auto [keys2, repeated2] = repeats(two);
    // These two guard the data, not the command: if a change to the generator left few repeats or
    // matches, the comparison below would prove little.
    ASSERT_GT(keys1, 100);
    ASSERT_GT(matched1, 1000);
    const std::string a = dir.file("many1.csv"), b = dir.file("many2.csv");
    test::writeFile(a, one.text);
    test::writeFile(b, two.text);
    Outcome r = run({"compare", a, b, "--key1", "F1", "--key2", "F1", "--summary-only", "--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    std::ostringstream expected;
    // The "only" figures are rows less matched rows, so empty keys are part of them and are listed
    // again under empty_keys.
    expected << "{\"rows1\":" << one.rows << ",\"rows2\":" << two.rows
             << ",\"matched1\":" << matched1 << ",\"matched2\":" << matched2
             << ",\"common\":" << common << ",\"only1\":" << one.rows - matched1
             << ",\"only2\":" << two.rows - matched2 << ",\"repeated_keys1\":" << keys1
             << ",\"repeated_rows1\":" << repeated1 << ",\"repeated_keys2\":" << keys2
             << ",\"repeated_rows2\":" << repeated2 << ",\"empty_keys1\":" << one.empty
             << ",\"empty_keys2\":" << two.empty << ",\"rows_written\":0,\"output\":null}\n";
    EXPECT_EQ(r.out, expected.str());
}

TEST_F(JobCommands, UsageErrorsExitTwoAndNameTheProblem) {
    struct Case {
        std::vector<std::string> words;
        const char* says;
    };
    // The inputs are bare names that this test doesn't create, yet exit code 2 is expected and not
    // the 1 of a missing file: the words must be checked before a file is opened.
    const Case cases[] = {
        {{"compare", "a.csv", "b.csv", "--key1", "F1", "--key2", "F1", "-o", "r.csv"}, "--mode"},
        {{"compare", "a.csv", "b.csv", "--key1", "F1", "--key2", "F1", "--mode", "both", "-o",
          "r.csv"},
         "common"},
        {{"compare", "a.csv", "--key1", "F1", "--key2", "F1", "--mode", "common", "-o", "r.csv"},
         "两个输入文件"},
        {{"compare", "a.csv", "b.csv", "--key1", "F1", "--key2", "F1", "--mode", "common"}, "-o"},
        {{"compare", "a.csv", "b.csv", "--keys", "F1"}, "--keys"},
        {{"compare", "a.csv", "b.csv", "--key1", "F1", "--key2", "F1", "--mode", "only1",
          "--columns", "表一.F1,表二.F2", "-o", "r.csv"},
         "不能含表二"},
        {{"compare", "a.csv", "b.csv", "--key1", "F1", "--key2", "F1", "--mode", "common",
          "--count1", "abc", "-o", "r.csv"},
         "--count1"},
        {{"dedup", "a.csv"}, "-o"},
        {{"dedup", "a.csv", "b.csv", "-o", "r.csv"}, "一个输入文件"},
    };
    for (const Case& c : cases) {
        Outcome r = run(c.words);
        EXPECT_EQ(r.code, 2) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // One line: the fault and where to read more.
        EXPECT_EQ(r.err.rfind("varnel-cli: ", 0), 0u) << r.err;
        // The first line break must be the last byte, which rules out a second line.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        const std::string see = "（用法见 varnel-cli " + c.words[0] + " --help）\n";
        EXPECT_EQ(r.err.substr(r.err.size() - see.size()), see) << r.err;
    }
    // Help that was asked for is a success and goes to standard output, while the usage errors
    // above go to standard error.
    Outcome help = run({"compare", "--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("例："), std::string::npos);
}

TEST_F(JobCommands, FailedJobsExitOneAndLeaveNoFile) {
    // The suffix claims a workbook while the content is plain text, so opening it has to fail.
    test::writeFile(dir.file("坏.xls"), "not a workbook at all");
    struct Case {
        std::vector<std::string> words;
        const char* says;
    };
    // All but one of the cases name this same path and none passes --force, so a file left by one
    // would also disturb those after it.
    const std::string out = dir.file("out.csv");
    const Case cases[] = {
        {{"compare", dir.file("无此文件.csv"), two(), "--key1", "F1", "--key2", "F1", "--mode",
          "common", "-o", out},
         "无此文件.csv"},
        {{"compare", dir.file("坏.xls"), two(), "--key1", "F1", "--key2", "F1", "--mode", "common",
          "-o", out},
         "坏.xls"},
        // Two text files are read side by side: table two's failure is
        // reported, and with both failing, table one's.
        {{"compare", one(), dir.file("无此文件二.csv"), "--key1", "F1", "--key2", "F1", "--mode",
          "common", "-o", out},
         "无此文件二.csv"},
        {{"compare", dir.file("无此一.csv"), dir.file("无此二.csv"), "--key1", "F1", "--key2", "F1",
          "--mode", "common", "-o", out},
         "无此一.csv"},
        {{"compare", one(), two(), "--key1", "F7", "--key2", "F1", "--mode", "common", "-o", out},
         "F7"},
        {{"compare", one(), book(), "--sheet2", "没有", "--key1", "F1", "--key2", "F1", "--mode",
          "common", "-o", out},
         "没有"},
        {{"compare", one(), two(), "--key1", "F1", "--key2", "F1", "--mode", "common", "-o",
          "/proc/varnel-none/out.csv"},
         "varnel-none"},
        {{"dedup", one(), "--field", "F9", "-o", out}, "F9"},
    };
    for (const Case& c : cases) {
        Outcome r = run(c.words);
        EXPECT_EQ(r.code, 1) << c.says << "\n" << r.err;
        // The message has to name the file, field or sheet at fault, not merely say that the job
        // failed.
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(out)) << c.says;
    }
}

// Text files are described by name in one schema.ini: two files of the same
// name in different folders each keep their own column count.
TEST_F(JobCommands, TwoFilesOfOneNameKeepTheirOwnColumnCounts) {
    fs::create_directories(dir.file("甲"));
    fs::create_directories(dir.file("乙"));
    const std::string a = dir.file("甲/数据.csv"), b = dir.file("乙/数据.csv");
    test::writeFile(a, "k1,a,b\nk2,c,d\n");
    test::writeFile(b, "k1,x,y,z\nk3,x,y,z\n");
    const std::string out = dir.file("同名.csv");
    // The first file has three columns and the second four, of which --count2 keeps one. Had the
    // second file's count been applied to the first, F3 of table one would not exist.
    Outcome r = run({"compare", a, b, "--count1", "3", "--count2", "1", "--key1", "F1", "--key2",
                     "F1", "--mode", "common", "--columns", "表一.F1,表一.F3,表二.F1", "-o", out});
    ASSERT_EQ(r.code, 0) << r.err;
    // In the title row F1 is chosen from both tables and so carries its table's prefix, while F3
    // is chosen once and stands bare.
    EXPECT_EQ(test::textLines(out), (Lines{"表一.F1,F3,表二.F1", "k1,b,k1"}));
}

TEST_F(JobCommands, ExistingTextResultIsReplacedOnlyWithForce) {
    const std::string out = dir.file("已有.csv");
    test::writeFile(out, "keep me\n");
    const std::vector<std::string> job = {"compare", one(),    two(),   "--key1", "F1", "--key2",
                                          "F1",      "--mode", "only2", "-o",     out};
    Outcome refused = run(job);
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
    // The refusal must come before the output is opened for writing, or the old content would
    // already be lost.
    EXPECT_EQ(test::readFile(out), "keep me\n");
    std::vector<std::string> forced = job;
    forced.push_back("--force");
    ASSERT_EQ(run(forced).code, 0);
    EXPECT_EQ(test::textLines(out), (Lines{"F1,F2", "代码,备注", ",空", "z7,七"}));
}

TEST_F(JobCommands, DedupKeepsFirstOccurrencesAndSourcesStayAsTheyWere) {
    // Both sources are read before the first job and compared after the last, so a change made by
    // any of the three jobs shows.
    const std::string before1 = test::readFile(one()), before2 = test::readFile(book());
    // With --count 1 rows are compared by their first column alone: the second a2 goes and 7 rows
    // become 6. The kept "A3 " still has its capital and its blank, since folding serves
    // comparison and not output.
    Outcome exact = run({"dedup", one(), "--count", "1", "-o", dir.file("键.csv")});
    ASSERT_EQ(exact.code, 0) << exact.err;
    EXPECT_EQ(test::textLines(dir.file("键.csv")),
              (Lines{"F1", "编号", "a1", "a2", "A3 ", "", "x9"}));
    EXPECT_NE(exact.err.find("共 7 行，保留 6 行"), std::string::npos) << exact.err;

    // Here the rows still differ in 备注, and --field makes F1 alone decide: "a2,二" stays because it
    // comes before "a2,二乙".
    Outcome chosen = run({"dedup", book(), "--field", "F1", "-o", dir.file("去重.xls")});
    ASSERT_EQ(chosen.code, 0) << chosen.err;
    EXPECT_EQ(sheetRows(dir.file("去重.xls"), "去所选重复结果"),
              (Lines{"F1,F2", "代码,备注", "a2,二", "a3,三", ",空", "z7,七"}));

    // Table two begins with a byte-order mark, so finding 代码 by name also requires that the mark
    // is not taken as part of the first title.
    Outcome titled = run({"dedup", two(), "--header", "--field", "代码", "-o", dir.file("t.csv")});
    ASSERT_EQ(titled.code, 0) << titled.err;
    EXPECT_EQ(test::textLines(dir.file("t.csv")),
              (Lines{"代码,备注", "a2,二", "a3,三", ",空", "z7,七"}));
    EXPECT_EQ(test::readFile(one()), before1);
    EXPECT_EQ(test::readFile(book()), before2);
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_NE(e.path().filename(), "schema.ini") << "nothing is written beside the sources";
}

// --- faults a user could be misled by ---

// An empty result is a result: the file is written with its title row (and
// an older file of that name replaced), and the count says 0.
TEST_F(JobCommands, AnEmptyResultReplacesLastMonthsFile) {
    const std::string staff = dir.file("名单.csv"), pay = dir.file("工资.csv");
    test::writeFile(staff, "a1,张三\nx9,赵六\n");
    // A text result needs --force to be written a second time. The workbook is run without it: a
    // new sheet name adds a sheet to the existing file.
    auto job = [&](const std::string& out, const char* sheet) {
        std::vector<std::string> words = {"compare", staff,    pay,     "--key1", "F1", "--key2",
                                          "F1",      "--mode", "only1", "-o",     out,  "--json"};
        if (sheet)
            words.insert(words.end(), {"--sheet-name", sheet});
        else
            words.push_back("--force");
        return run(words);
    };
    // January: x9 was not paid. February: everybody was.
    const std::string text = dir.file("未发.csv"), book = dir.file("未发.xlsx");
    test::writeFile(pay, "a1,1\n");
    ASSERT_EQ(job(text, nullptr).code, 0);
    ASSERT_EQ(job(book, "一月").code, 0);
    test::writeFile(pay, "a1,1\nx9,2\n");
    // The first element fixes the type of the list, a pair of string and const char*; the cast
    // keeps it from becoming a pair with nullptr_t, which could not hold "二月".
    for (const auto& [out, sheet] : {std::pair{text, (const char*)nullptr}, {book, "二月"}}) {
        Outcome second = job(out, sheet);
        ASSERT_EQ(second.code, 0) << second.err;
        EXPECT_NE(second.err.find("已写出 0 行到 " + out), std::string::npos) << second.err;
        EXPECT_NE(second.out.find(",\"rows_written\":0,\"output\":\"" + out + "\"}"),
                  std::string::npos)
            << second.out;
    }
    EXPECT_EQ(test::textLines(text), (Lines{"F1,F2"}));
    const std::string script =
        "import sys, openpyxl\n"
        "b = openpyxl.load_workbook(sys.argv[1])\n"
        "for s in b.worksheets:\n"
        "    print(s.title, [[c.value for c in r] for r in s.iter_rows()])\n";
    // January's sheet must survive with its row, and February's must exist with its titles alone.
    EXPECT_EQ(command("/usr/bin/python3 -c " + shellQuote(script) + " " + shellQuote(book)),
              "一月 [['F1', 'F2'], ['x9', '赵六']]\n二月 [['F1', 'F2']]\n");
}

// An output that is one of the inputs, by any name, is refused before any
// work, and the input stays as it was.
TEST_F(JobCommands, AnInputIsNeverTheOutput) {
    // A hard link is a second name for the same file, so comparing path texts, even resolved ones,
    // would not reveal it.
    fs::create_hard_link(one(), dir.file("链接.csv"));
    // The same workbook, spelled with a redundant "/./" in its path.
    const std::string sameBook = dir.path() + "/./二.xls";
    struct Case {
        std::vector<std::string> words;
        // The source whose bytes must be unchanged after the refused job.
        std::string kept;
    };
    // The text cases pass --force, which shows that it doesn't lift this refusal.
    const Case cases[] = {
        {{"compare", one(), two(), "--key1", "F1", "--key2", "F1", "--mode", "only1", "-o", one(),
          "--force"},
         one()},
        {{"compare", one(), two(), "--key1", "F1", "--key2", "F1", "--mode", "only1", "-o",
          dir.file("链接.csv"), "--force"},
         one()},
        {{"compare", one(), book(), "--key1", "F1", "--key2", "F1", "--mode", "only1", "-o",
          sameBook},
         book()},
        {{"dedup", book(), "-o", sameBook}, book()},
        {{"dedup", two(), "--field", "F1", "-o", two(), "--force"}, two()},
    };
    for (const Case& c : cases) {
        const std::string before = test::readFile(c.kept);
        Outcome r = run(c.words);
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_NE(r.err.find("就是要读入的源文件"), std::string::npos) << r.err;
        EXPECT_EQ(test::readFile(c.kept), before);
    }
}

// The removal by field numbers the rows in a column of its own: titles that
// are its name, or the work tables' names, are the user's and work.
TEST_F(JobCommands, DedupByFieldWhateverTheColumnsAreCalled) {
    for (const char* titles :
         {"id,grp,v", "ID,grp,v", "Id,grp,id_2", "临时1,grp,去所选重复", "去所选重复结果,grp,v"}) {
        const std::string in = dir.file("orders.csv"), out = dir.file("out.csv");
        // "A " equals a, and the second b equals the first, so rows 3 and 4 go and the first two
        // remain under every set of titles.
        test::writeFile(in, std::string(titles) + "\n1,a,x\n2,b,y\n3,A ,z\n4,b,w\n");
        // The output name is reused for each set of titles, so from the second round on --force is
        // needed.
        Outcome r = run({"dedup", in, "--header", "--field", "grp", "-o", out, "--force"});
        ASSERT_EQ(r.code, 0) << titles << "\n" << r.err;
        EXPECT_EQ(test::textLines(out), (Lines{titles, "1,a,x", "2,b,y"})) << titles;
    }
}

class Sheets : public JobCommands {
  protected:
    void SetUp() override {
        // The base fixture goes first, as the tests here also compare against one().
        JobCommands::SetUp();
        // A hidden sheet first, then a visible one with only a title row,
        // then the data.
        const std::string script =
            "import sys, openpyxl\n"
            "b = openpyxl.Workbook(); h = b.active; h.title = '隐藏'\n"
            "for r in [['k'], ['h1'], ['h2']]: h.append(r)\n"
            "h.sheet_state = 'hidden'\n"
            "t = b.create_sheet('名 单'); t.append(['编号'])\n"
            "d = b.create_sheet('数据')\n"
            "for r in [['编号'], ['a1'], ['a2'], ['q']]: d.append(r)\n"
            "b.save(sys.argv[1])\n";
        command("/usr/bin/python3 -c " + shellQuote(script) + " " + shellQuote(hidden()));
        ASSERT_TRUE(fs::exists(hidden()));
    }
    std::string hidden() const { return dir.file("隐藏.xlsx"); }
};

TEST_F(Sheets, HiddenSheetsAreMarkedAndNotReadByDefault) {
    Outcome listed = run({"sheets", hidden()});
    ASSERT_EQ(listed.code, 0) << listed.err;
    // Sheets are listed in workbook order with "$" after the name; the hidden mark follows a tab.
    EXPECT_EQ(listed.out, "隐藏$\t（隐藏）\n名 单$\n数据$\n");

    // The default is the first visible sheet; it has one row and 数据 more:
    // the user is told which sheet was read.
    Outcome byDefault = run(
        {"compare", hidden(), one(), "--key1", "F1", "--key2", "F1", "--summary-only", "--json"});
    ASSERT_EQ(byDefault.code, 0) << byDefault.err;
    EXPECT_EQ(byDefault.out.rfind("{\"rows1\":1,", 0), 0u) << byDefault.out;
    // The hint points to 数据 with its 4 rows and not to the hidden sheet, which also has more rows
    // than the one read.
    EXPECT_NE(byDefault.err.find("varnel-cli: 注意：表一读的是默认的工作表“名 单”（1 "
                                 "行），而工作表“数据”有 4 行。要读它，请加上 --sheet1 数据。"),
              std::string::npos)
        << byDefault.err;

    // The name as sheets prints it, with its "$", or without.
    for (const char* name : {"名 单$", "名 单", "数据$", "隐藏$"}) {
        Outcome named = run({"compare", hidden(), one(), "--sheet1", name, "--key1", "F1", "--key2",
                             "F1", "--summary-only"});
        EXPECT_EQ(named.code, 0) << name << "\n" << named.err;
        // A sheet named outright gets no note, even when it is the short default one, and a hidden
        // sheet can be read this way.
        EXPECT_EQ(named.err.find("注意"), std::string::npos) << named.err;
    }
    Outcome dedup = run({"dedup", hidden(), "-o", dir.file("d.csv")});
    ASSERT_EQ(dedup.code, 0) << dedup.err;
    EXPECT_EQ(test::textLines(dir.file("d.csv")), (Lines{"F1", "编号"}));
    // dedup has a single input, so its hint names --sheet where compare's names --sheet1.
    EXPECT_NE(dedup.err.find("--sheet 数据"), std::string::npos) << dedup.err;
}

}  // namespace
}  // namespace varnel::cli
