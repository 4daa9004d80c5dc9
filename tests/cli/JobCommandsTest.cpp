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

#include "TestSupport.h"
#include "cli/Subcommands.h"

namespace varnel::cli {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

struct Outcome {
    int code;
    std::string out, err;
};

Outcome run(std::vector<std::string> words) {
    std::ostringstream out, err;
    const int code = runCommandLine(words, out, err);
    return {code, out.str(), err.str()};
}

std::string shellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string command(const std::string& line) {
    std::string out;
    if (FILE* pipe = popen(line.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// The rows of a sheet, read with xlrd: cells joined by ',', one line a row.
Lines sheetRows(const std::string& book, const std::string& sheet) {
    const std::string script =
        "import sys, xlrd\n"
        "s = xlrd.open_workbook(sys.argv[1]).sheet_by_name(sys.argv[2])\n"
        "for r in range(s.nrows): print(','.join(str(v) for v in s.row_values(r)))\n";
    std::stringstream in(command("/usr/bin/python3 -c " + shellQuote(script) + " " +
                                 shellQuote(book) + " " + shellQuote(sheet) + " 2>&1"));
    Lines lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class JobCommands : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { registerDrivers(); }
    void SetUp() override {
        // Table one in GBK with a title line: a repeated key, a key with a
        // capital and a trailing blank, an empty key.
        test::writeFile(
            dir.file("one.utf8"),
            "编号,姓名\r\na1,张三\r\na2,李四\r\na2,李四乙\r\nA3 ,王五\r\n,空键\r\nx9,赵六\r\n");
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
        ASSERT_TRUE(fs::exists(book()));
    }
    std::string one() const { return dir.file("一 GBK.csv"); }
    std::string two() const { return dir.file("二.txt"); }
    std::string book() const { return dir.file("二.xls"); }
    test::ScratchDir dir;
};

struct CompareCase {
    const char* name;
    std::vector<std::string> options;  // after the two inputs
    bool twoFromWorkbook;
    const char* output;  // file name in the scratch folder
    Lines rows;          // the result file's lines (text) or sheet rows
    const char* sheet = "";
};
void PrintTo(const CompareCase& c, std::ostream* os) {
    *os << c.name;
}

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

class Compare : public JobCommands, public ::testing::WithParamInterface<CompareCase> {};

TEST_P(Compare, WritesTheRowsAndTheSummary) {
    const CompareCase& c = GetParam();
    std::vector<std::string> words = {"compare", one(), c.twoFromWorkbook ? book() : two()};
    words.insert(words.end(), c.options.begin(), c.options.end());
    const std::string out = dir.file(c.output);
    words.insert(words.end(), {"-o", out});
    Outcome r = run(words);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("对比汇总"), std::string::npos) << r.err;
    if (std::string(c.sheet).empty())
        EXPECT_EQ(test::textLines(out), c.rows);
    else
        EXPECT_EQ(sheetRows(out, c.sheet), c.rows);
}

INSTANTIATE_TEST_SUITE_P(Cases, Compare, ::testing::ValuesIn(kCompareCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(JobCommands, SummaryAsJsonWithoutWritingAFile) {
    Outcome r =
        run({"compare", one(), book(), "--key1", "F1", "--key2", "F1", "--summary-only", "--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out,
              "{\"rows1\":7,\"rows2\":6,\"matched1\":3,\"matched2\":3,\"common\":5,\"only1\":4,"
              "\"only2\":3,\"repeated_keys1\":1,\"repeated_rows1\":2,\"repeated_keys2\":1,"
              "\"repeated_rows2\":2,\"empty_keys1\":1,\"empty_keys2\":1}\n");
    EXPECT_NE(r.err.find("两表共有（取交集）：5 行"), std::string::npos) << r.err;
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir.path())) files += e.is_regular_file();
    EXPECT_EQ(files, 4u) << "only the fixtures";
}

// Keys longer than the eight bytes the summary sorts by first: keys that
// share those bytes and differ after them, equal keys that differ in case
// and trailing blanks after them, and a key that is another one and a byte
// more.
TEST_F(JobCommands, SummaryCountsLongKeysByEveryByte) {
    const std::string a = dir.file("long1.csv"), b = dir.file("long2.csv");
    test::writeFile(a, std::string("北京分公司甲\n北京分公司乙\n北京分公司乙\n订单ABCDEFGH\n") +
                           "ABCDEFGH\nABCDEFGHI\n");
    test::writeFile(b, "北京分公司乙\n北京分公司丙\n订单abcdefgh  \nABCDEFGH\n");
    Outcome r = run({"compare", a, b, "--key1", "F1", "--key2", "F1", "--summary-only", "--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out,
              "{\"rows1\":6,\"rows2\":4,\"matched1\":4,\"matched2\":3,\"common\":4,\"only1\":2,"
              "\"only2\":1,\"repeated_keys1\":1,\"repeated_rows1\":2,\"repeated_keys2\":0,"
              "\"repeated_rows2\":0,\"empty_keys1\":0,\"empty_keys2\":0}\n");
}

// Thousands of keys, as a month's exports have: short ones, ones of exactly
// eight bytes, ones sharing their first eight bytes and differing after them,
// the same key in capitals or with trailing blanks, and empty keys. The
// expected numbers are counted here the plain way, over keys folded by hand.
TEST_F(JobCommands, SummaryOfThousandsOfKeysCountsEveryKey) {
    std::mt19937 random(20261214);
    const char* stems[] = {"k", "7100", "K0001234", "ORDER-2023-", "ab", "Ab"};
    auto fold = [](std::string k) {
        while (!k.empty() && k.back() == ' ') k.pop_back();
        for (char& c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return k;
    };
    struct Side {
        std::string text;
        std::map<std::string, long long> count;
        long long rows = 0, empty = 0;
    } one, two;
    for (Side* side : {&one, &two}) {
        for (int i = 0; i < 6000; ++i) {
            std::string key;
            if (random() % 50 != 0) {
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
    long long matched1 = 0, matched2 = 0, common = 0;
    for (const auto& [key, m] : one.count)
        if (auto it = two.count.find(key); it != two.count.end()) {
            matched1 += m;
            matched2 += it->second;
            common += m * it->second;
        }
    auto repeats = [](const Side& side) {
        long long keys = 0, rows = 0;
        for (const auto& [key, n] : side.count)
            if (n > 1) ++keys, rows += n;
        return std::pair(keys, rows);
    };
    const auto [keys1, repeated1] = repeats(one);
    const auto [keys2, repeated2] = repeats(two);
    ASSERT_GT(keys1, 100);
    ASSERT_GT(matched1, 1000);
    const std::string a = dir.file("many1.csv"), b = dir.file("many2.csv");
    test::writeFile(a, one.text);
    test::writeFile(b, two.text);
    Outcome r = run({"compare", a, b, "--key1", "F1", "--key2", "F1", "--summary-only", "--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    std::ostringstream expected;
    expected << "{\"rows1\":" << one.rows << ",\"rows2\":" << two.rows
             << ",\"matched1\":" << matched1 << ",\"matched2\":" << matched2
             << ",\"common\":" << common << ",\"only1\":" << one.rows - matched1
             << ",\"only2\":" << two.rows - matched2 << ",\"repeated_keys1\":" << keys1
             << ",\"repeated_rows1\":" << repeated1 << ",\"repeated_keys2\":" << keys2
             << ",\"repeated_rows2\":" << repeated2 << ",\"empty_keys1\":" << one.empty
             << ",\"empty_keys2\":" << two.empty << "}\n";
    EXPECT_EQ(r.out, expected.str());
}

TEST_F(JobCommands, UsageErrorsExitTwoAndNameTheProblem) {
    struct Case {
        std::vector<std::string> words;
        const char* says;
    };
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
    }
    Outcome help = run({"compare", "--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("例："), std::string::npos);
}

TEST_F(JobCommands, FailedJobsExitOneAndLeaveNoFile) {
    test::writeFile(dir.file("坏.xls"), "not a workbook at all");
    struct Case {
        std::vector<std::string> words;
        const char* says;
    };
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
    Outcome r = run({"compare", a, b, "--count1", "3", "--count2", "1", "--key1", "F1", "--key2",
                     "F1", "--mode", "common", "--columns", "表一.F1,表一.F3,表二.F1", "-o", out});
    ASSERT_EQ(r.code, 0) << r.err;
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
    EXPECT_EQ(test::readFile(out), "keep me\n");
    std::vector<std::string> forced = job;
    forced.push_back("--force");
    ASSERT_EQ(run(forced).code, 0);
    EXPECT_EQ(test::textLines(out), (Lines{"F1,F2", "代码,备注", ",空", "z7,七"}));
}

TEST_F(JobCommands, DedupKeepsFirstOccurrencesAndSourcesStayAsTheyWere) {
    const std::string before1 = test::readFile(one()), before2 = test::readFile(book());
    Outcome exact = run({"dedup", one(), "--count", "1", "-o", dir.file("键.csv")});
    ASSERT_EQ(exact.code, 0) << exact.err;
    EXPECT_EQ(test::textLines(dir.file("键.csv")),
              (Lines{"F1", "编号", "a1", "a2", "A3 ", "", "x9"}));
    EXPECT_NE(exact.err.find("共 7 行，保留 6 行"), std::string::npos) << exact.err;

    Outcome chosen = run({"dedup", book(), "--field", "F1", "-o", dir.file("去重.xls")});
    ASSERT_EQ(chosen.code, 0) << chosen.err;
    EXPECT_EQ(sheetRows(dir.file("去重.xls"), "去所选重复结果"),
              (Lines{"F1,F2", "代码,备注", "a2,二", "a3,三", ",空", "z7,七"}));

    Outcome titled = run({"dedup", two(), "--header", "--field", "代码", "-o", dir.file("t.csv")});
    ASSERT_EQ(titled.code, 0) << titled.err;
    EXPECT_EQ(test::textLines(dir.file("t.csv")),
              (Lines{"代码,备注", "a2,二", "a3,三", ",空", "z7,七"}));
    EXPECT_EQ(test::readFile(one()), before1);
    EXPECT_EQ(test::readFile(book()), before2);
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_NE(e.path().filename(), "schema.ini") << "nothing is written beside the sources";
}

}  // namespace
}  // namespace varnel::cli
