// What a command-line user expects of varnel-cli: the version and help of
// every subcommand, standard input and output as files, a delimiter for text
// files, the encoding named, a result sheet of one's own name, de-duplication
// as numbers; and of the program as a process: the terminal's encoding, and
// no work folder left behind by an interrupted run or a dead one.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <thread>

#include "CliRun.h"
#include "TestSupport.h"
#include "cli/Subcommands.h"
#include "common/Version.h"

namespace varnel::cli {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

using test::Outcome;
using test::run;
using test::shell;
using test::shellQuote;

class Shell : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { registerDrivers(); }
    test::ScratchDir dir;
};

TEST_F(Shell, VersionAndHelpOfEverySubcommand) {
    Outcome version = run({"--version"});
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, std::string("varnel-cli ") + kVersion + "\n");
    Outcome help = run({"help"});
    EXPECT_EQ(help.code, 0);
    for (const char* name : {"compare", "dedup", "sheets", "sql"}) {
        EXPECT_NE(help.out.find(std::string("varnel-cli ") + name), std::string::npos) << name;
        Outcome own = run({name, "--help"});
        EXPECT_EQ(own.code, 0) << name;
        EXPECT_EQ(own.err, "") << name;
        EXPECT_EQ(own.out.rfind(std::string("用法：varnel-cli ") + name, 0), 0u) << own.out;
        EXPECT_NE(own.out.find("例："), std::string::npos) << name;
        EXPECT_EQ(run({"help", name}).out, own.out) << name;
        EXPECT_EQ(run({name, "-h"}).out, own.out) << name;
    }
    // Every option a job takes is in its help, with an example.
    const std::string compare = run({"compare", "--help"}).out;
    for (const char* option : {"--key1", "--key2", "--mode", "--columns", "--sheet1", "--sheet2",
                               "--count1", "--count2", "--delimiter", "--header", "--output",
                               "--force", "--sheet-name", "--summary-only", "--json"})
        EXPECT_NE(compare.find(option), std::string::npos) << option;
    const std::string dedup = run({"dedup", "--help"}).out;
    for (const char* option : {"--field", "--sheet ", "--count", "--delimiter", "--header",
                               "--output", "--force", "--sheet-name", "--summary-only", "--json"})
        EXPECT_NE(dedup.find(option), std::string::npos) << option;
    Outcome unknown = run({"frobnicate"});
    EXPECT_EQ(unknown.code, 2);
    EXPECT_EQ(unknown.err, "varnel-cli: 没有子命令“frobnicate”。（用法见 varnel-cli --help）\n");
}

TEST_F(Shell, SheetsTakesWorkbooksOnly) {
    test::writeFile(dir.file("x.csv"), "a,b\n");
    Outcome r = run({"sheets", dir.file("x.csv")});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("工作簿（.xls、.xlsx）"), std::string::npos) << r.err;
}

// A link that leads back to itself is named as such, not as a missing file;
// a name that is truly missing still says so.
TEST_F(Shell, LinkLoopIsNamedAsALinkLoop) {
    test::writeFile(dir.file("二.csv"), "a1,x\n");
    const std::string loop = dir.file("环.csv"), other = dir.file("环2.csv");
    fs::create_symlink(other, loop);
    fs::create_symlink(loop, other);
    Outcome r = run(
        {"compare", loop, dir.file("二.csv"), "--key1", "F1", "--key2", "F1", "--summary-only"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("循环的链接"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("找不到文件"), std::string::npos) << r.err;
    Outcome gone = run({"dedup", dir.file("没有.csv"), "--summary-only"});
    EXPECT_EQ(gone.code, 1);
    EXPECT_NE(gone.err.find("找不到文件"), std::string::npos) << gone.err;
}

TEST_F(Shell, StandardInputAndOutputAsFiles) {
    test::writeFile(dir.file("二.csv"), "a2,二\nz7,七\n");
    Outcome r = run({"compare", "-", dir.file("二.csv"), "--key1", "F1", "--key2", "F1", "--mode",
                     "common", "--columns", "表一.F2,表二.F2", "-o", "-"},
                    "a1,张三\na2,李四\n");
    ASSERT_EQ(r.code, 0) << r.err;
    // CSV without the byte-order mark a file gets; the summary stays on stderr.
    EXPECT_EQ(r.out, "表一.F2,表二.F2\r\n李四,二\r\n");
    EXPECT_NE(r.err.find("来源：表一 标准输入"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("已写出 1 行到 标准输出"), std::string::npos) << r.err;
    Outcome dedup = run({"dedup", "-", "-o", "-"}, "k,1\nK ,1\nm,2\n");
    ASSERT_EQ(dedup.code, 0) << dedup.err;
    EXPECT_EQ(dedup.out, "F1,F2\r\nk,1\r\nm,2\r\n");
    EXPECT_EQ(run({"compare", "-", "-", "--key1", "F1", "--key2", "F1", "--summary-only"}).code, 2);
}

// A tab-separated text file in GBK: read with --delimiter tab, and its
// encoding named in the summary.
TEST_F(Shell, DelimiterAndEncoding) {
    const std::string utf8 = dir.file("u.txt"), gbk = dir.file("工资.txt");
    test::writeFile(utf8, "工号\t姓名, 全名\nA01\t张三, 张\nA02\t李四, 李\n");
    ASSERT_EQ(shell("iconv -f UTF-8 -t GBK " + shellQuote(utf8) + " > " + shellQuote(gbk)).second,
              0);
    test::writeFile(dir.file("k.csv"), "A02\n");
    const std::string out = dir.file("r.csv");
    Outcome r = run({"compare", gbk, dir.file("k.csv"), "--delimiter", "tab", "--key1", "F1",
                     "--key2", "F1", "--mode", "common", "-o", out});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(test::textLines(out), (Lines{"F1,F2", "A02,\"李四, 李\""}));
    EXPECT_NE(
        r.err.find("来源：表一 " + gbk + "（GB18030）；表二 " + dir.file("k.csv") + "（UTF-8）"),
        std::string::npos)
        << r.err;
    Outcome bad = run({"dedup", gbk, "--delimiter", "ab", "-o", out});
    EXPECT_EQ(bad.code, 2);
}

// A result sheet of one's own name goes into an existing workbook; a sheet
// that is there already is never written over, and the message says how to
// name another.
TEST_F(Shell, ResultSheetsOfTheirOwnName) {
    test::writeFile(dir.file("a.csv"), "k1\nk2\nk1\n");
    const std::string book = dir.file("结果.xlsx");
    ASSERT_EQ(run({"dedup", dir.file("a.csv"), "-o", book}).code, 0);
    Outcome again = run({"dedup", dir.file("a.csv"), "-o", book, "--force"});
    EXPECT_EQ(again.code, 1);
    EXPECT_NE(again.err.find("已经有工作表“去完全重复”"), std::string::npos) << again.err;
    EXPECT_NE(again.err.find("--sheet-name"), std::string::npos) << again.err;
    Outcome named = run({"dedup", dir.file("a.csv"), "-o", book, "--sheet-name", "三月"});
    ASSERT_EQ(named.code, 0) << named.err;
    EXPECT_EQ(run({"sheets", book}).out, "去完全重复$\n三月$\n");
}

TEST_F(Shell, DedupAsNumbers) {
    test::writeFile(dir.file("a.csv"), "k1,x\nk2,y\nK1 ,z\n,w\n,v\n");
    Outcome r = run({"dedup", dir.file("a.csv"), "--field", "F1", "--summary-only", "--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(
        r.out,
        "{\"rows_read\":5,\"rows_kept\":3,\"rows_removed\":2,\"groups\":3,\"output\":null}\n");
    EXPECT_NE(r.err.find("共 5 行，保留 3 行，去除 2 行"), std::string::npos) << r.err;
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir.path())) files += e.is_regular_file();
    EXPECT_EQ(files, 1u) << "only the input";
}

// 65,536 rows do not fit an .xls sheet beside its title row: the message
// names the formats that hold them, and no file is left.
TEST_F(Shell, TooManyRowsForXlsNamesXlsx) {
    std::string rows;
    for (int i = 0; i < 65536; ++i) rows += std::to_string(i) + "\n";
    test::writeFile(dir.file("多.csv"), rows);
    Outcome r = run({"dedup", dir.file("多.csv"), "-o", dir.file("多.xls")});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("请改存为 .xlsx、.csv 或 .txt 文件。"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir.file("多.xls")));
}

// A GBK terminal: the arguments arrive in GBK and the messages leave in it.
TEST_F(Shell, TheTerminalsEncoding) {
    const std::string locales = dir.file("locales");
    fs::create_directories(locales);
    if (shell("localedef -i zh_CN -f GBK " + shellQuote(locales + "/zh_CN.GBK") + " 2>&1").second !=
        0)
        GTEST_SKIP() << "no locale sources (Debian package locales)";
    const std::string utf8 = dir.file("u.csv"), gbkArgs = dir.file("args");
    test::writeFile(utf8, "工号,姓名\nA01,张三\n");
    test::writeFile(dir.file("二.csv"), "工号\nA01\n");
    test::writeFile(dir.file("words.txt"), "工号");
    const auto [gbkWord, converted] =
        shell("iconv -f UTF-8 -t GBK " + shellQuote(dir.file("words.txt")));
    ASSERT_EQ(converted, 0);
    const std::string env = "LOCPATH=" + shellQuote(locales) + " LC_ALL=zh_CN.GBK ";
    const std::string cli = VARNEL_CLI_PATH;
    auto [err, code] =
        shell(env + cli + " compare " + shellQuote(utf8) + " " + shellQuote(dir.file("二.csv")) +
              " --header --key1 " + shellQuote(gbkWord) + " --key2 " + shellQuote(gbkWord + "X") +
              " --summary-only 2>&1 | iconv -f GBK -t UTF-8");
    EXPECT_NE(err.find("varnel-cli: 表二没有字段“工号X”。可用的有：工号。"), std::string::npos)
        << err;
}

// The private work folder goes when the run is interrupted, and the next
// run sweeps the folders of processes that died.
TEST_F(Shell, NoWorkFolderOutlivesItsRun) {
    const std::string tmp = dir.file("tmp");
    fs::create_directories(tmp);
    test::writeFile(dir.file("二.csv"), "a\n");
    auto runFolders = [&] {
        Lines names;
        for (const auto& e : fs::directory_iterator(tmp))
            names.push_back(e.path().filename().string());
        return names;
    };
    // A run that waits on its standard input, interrupted.
    int input[2];
    ASSERT_EQ(pipe(input), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(input[0], 0);
        close(input[1]);
        setenv("TMPDIR", tmp.c_str(), 1);
        execl(VARNEL_CLI_PATH, "varnel-cli", "compare", "-", dir.file("二.csv").c_str(), "--key1",
              "F1", "--key2", "F1", "--summary-only", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(input[0]);
    for (int i = 0; i < 200 && runFolders().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ASSERT_EQ(runFolders().size(), 1u);
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    close(input[1]);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_EQ(runFolders(), Lines{});

    // A folder of a process that is gone, one of a process that runs (this
    // one), and a folder that is not a run folder.
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    const std::string dead = "varnel-cli-" + std::to_string(gone) + "-abcdef";
    const std::string live = "varnel-cli-" + std::to_string(getpid()) + "-abcdef";
    // Folders named without their process: one left two days ago, one just
    // made.
    const std::string oldOne = "varnel-cli-AbC123", newOne = "varnel-cli-XyZ789";
    for (const std::string& name : {dead, live, std::string("varnel-cli-notes"), oldOne, newOne}) {
        fs::create_directories(tmp + "/" + name);
        test::writeFile(tmp + "/" + name + "/结果表.mdb", "x");
    }
    fs::last_write_time(tmp + "/" + oldOne,
                        fs::file_time_type::clock::now() - std::chrono::hours(48));
    EXPECT_EQ(shell("TMPDIR=" + shellQuote(tmp) + " " + VARNEL_CLI_PATH + " --version").second, 0);
    Lines left = runFolders();
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (Lines{live, newOne, "varnel-cli-notes"}));
}

}  // namespace
}  // namespace varnel::cli
