// varnel-cli: the sql console in-process, and the program's exit codes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "../engine/EngineTestSupport.h"
#include "cli/Subcommands.h"

namespace varnel::cli {
namespace {

using engine::test::ScratchDir;

// The tests pass whole command lines to runCommandLine with string streams in place of the
// standard ones, then compare exit code, output and error text. Runs share no database handle
// here: what one leaves for the next lies in files of the test's ScratchDir, so a follow-up query
// shows what really reached the disk. Exit code 0 means success, 1 a command that failed and 2 a
// command line that was wrong. The last test starts the built program through the shell to see the
// same codes from a real process.
struct Outcome {
    int code;
    std::string out, err;
};

Outcome run(std::vector<std::string> words) {
    std::ostringstream out, err;
    int code = runCommandLine(words, out, err);
    return {code, out.str(), err.str()};
}

TEST(SqlCommand, CreatesTheDatabaseAndPrintsRowsAsCsv) {
    ScratchDir dir;
    std::string db = dir.file("结果表.mdb");
    Outcome r =
        run({"sql", db, "CREATE TABLE 表一 (F1 text, F2 double)",
             "INSERT INTO 表一 VALUES ('a,b', 0.1), ('say \"hi\"', NULL), ('line\nbreak', 12)",
             "select F1, F2 as [数 值] from 表一"});
    EXPECT_EQ(r.code, 0) << r.err;
    // Only the select prints. A comma, a quote or a line break puts a field in quotes, and inner
    // quotes are doubled: say "hi" becomes "say ""hi""". NULL gives an empty field, the double 12
    // prints without decimals, and the space in the heading 数 值 needs no quotes.
    EXPECT_EQ(r.out, "F1,数 值\n\"a,b\",0.1\n\"say \"\"hi\"\"\",\n\"line\nbreak\",12\n");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(std::filesystem::exists(db));
    // the next run finds the table there
    Outcome again = run({"sql", db, "select count(*) as n from 表一"});
    EXPECT_EQ(again.out, "n\n3\n");
}

TEST(SqlCommand, StopsAtTheFirstFailingStatement) {
    ScratchDir dir;
    std::string db = dir.file("d.mdb");
    // Statements are counted from 1. The second fails because its target t is the table the first
    // one made, so the message names 语句 2.
    Outcome r = run({"sql", db, "CREATE TABLE t (F1 text)", "select * into t from t",
                     "CREATE TABLE later (x text)"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("语句 2"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("已经存在"), std::string::npos) << r.err;
    // count(*) gives a row even when nothing matches, so 0 is a positive answer that the third
    // statement never ran.
    Outcome check =
        run({"sql", db, "select count(*) as n from sqlite_schema where name = 'later'"});
    EXPECT_EQ(check.out, "n\n0\n");
}

TEST(SqlCommand, RefusesAForeignFileUntouched) {
    ScratchDir dir;
    std::string db = dir.file("x.mdb");
    std::ofstream(db) << "foreign";
    Outcome r = run({"sql", db, "CREATE TABLE t (F1 text)"});
    EXPECT_EQ(r.code, 1);
    EXPECT_FALSE(r.err.empty());
    std::ifstream in(db);
    // Stream-buffer iterators read the raw bytes, white space included, so any change to the file
    // would be noticed.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "foreign");
}

TEST(CommandLine, UsageErrorsExitTwo) {
    EXPECT_EQ(run({}).code, 2);
    EXPECT_EQ(run({"frobnicate"}).code, 2);
    Outcome missing = run({"sql", "/tmp/only-a-db.mdb"});
    EXPECT_EQ(missing.code, 2);
    EXPECT_EQ(missing.err,
              "varnel-cli: 需要一个数据库文件和至少一条语句。（用法见 varnel-cli sql --help）\n");
    // The missing statement has to be noticed before the database is opened, since opening would
    // create the file.
    EXPECT_FALSE(std::filesystem::exists("/tmp/only-a-db.mdb"));
    Outcome help = run({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("sql 数据库 语句"), std::string::npos);
}

// sheets lists a workbook's catalogue; the workbook is written through the
// sql console's Excel target, so both commands meet the same driver.
TEST(SheetsCommand, ListsTheCatalogueAndReportsUnreadableFiles) {
    // The Excel target and the sheets command need the drivers registered first.
    // AFailedOutputIsAFailure calls this too, so it must bear being called again in one process.
    registerDrivers();
    ScratchDir dir;
    // The space in the book's name checks that the path survives inside the DATABASE= part, where
    // it stands without quotes.
    std::string db = dir.file("w.mdb"), book = dir.file("书 1.xls");
    Outcome made = run({"sql", db, "CREATE TABLE t (F1 text)", "INSERT INTO t VALUES ('x')",
                        "SELECT * INTO [Excel 8.0;DATABASE=" + book + "].[结果] FROM t",
                        "SELECT * INTO [Excel 8.0;DATABASE=" + book + "].[Sheet1] FROM t"});
    ASSERT_EQ(made.code, 0) << made.err;
    Outcome listed = run({"sheets", book});
    EXPECT_EQ(listed.code, 0) << listed.err;
    // 结果 was written first and is listed first; sorting by name would put Sheet1 before it. Each
    // name carries the $ that marks a whole sheet.
    EXPECT_EQ(listed.out, "结果$\nSheet1$\n") << "sheets in workbook order";
    EXPECT_EQ(listed.err, "");
    Outcome missing = run({"sheets", dir.file("无.xls")});
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err.find("无.xls"), std::string::npos) << missing.err;
    std::string notBook = dir.file("nothing.xls");
    std::ofstream(notBook) << "not a workbook";
    Outcome foreign = run({"sheets", notBook});
    EXPECT_EQ(foreign.code, 1);
    EXPECT_EQ(foreign.out, "");
    EXPECT_NE(foreign.err.find("nothing.xls"), std::string::npos) << foreign.err;
    // No workbook, an empty name and one workbook too many are all usage errors, unlike the
    // unreadable files above, which give 1.
    for (std::vector<std::string> words :
         {std::vector<std::string>{"sheets"}, {"sheets", ""}, {"sheets", book, book}}) {
        Outcome usage = run(words);
        EXPECT_EQ(usage.code, 2);
        EXPECT_NE(usage.err.find("用法见 varnel-cli sheets --help"), std::string::npos)
            << usage.err;
    }
}

// An output that takes bytes into its buffer and fails when they are to be
// written out, as standard output does on a full disk or a closed pipe.
class FullDiskBuffer : public std::streambuf {
  public:
    // The 4096 bytes let short output be accepted without an error, so the failure appears only
    // when the stream is flushed. A command that checks its stream without flushing would report
    // success.
    FullDiskBuffer() { setp(buffer_, buffer_ + sizeof buffer_); }

  protected:
    int overflow(int) override { return traits_type::eof(); }
    // A result of -1 makes flush() set the stream's bad bit.
    int sync() override { return -1; }

  private:
    char buffer_[4096];
};

// Every command that prints reports a failed output with exit code 1.
TEST(CommandLine, AFailedOutputIsAFailure) {
    registerDrivers();
    ScratchDir dir;
    std::string db = dir.file("w.mdb"), book = dir.file("b.xls");
    ASSERT_EQ(run({"sql", db, "CREATE TABLE t (F1 text)", "INSERT INTO t VALUES ('x')",
                   "SELECT * INTO [Excel 8.0;DATABASE=" + book + "].[s] FROM t"})
                  .code,
              0);
    // The second entry has a statement after the select. The output must be flushed and checked
    // between the two, or the table later would be created although the rows were lost.
    const std::vector<std::vector<std::string>> commands = {
        {"sql", db, "select F1 from t"},
        {"sql", db, "select F1 from t", "CREATE TABLE later (F1 text)"},
        {"sheets", book},
        {"--help"},
    };
    for (const auto& words : commands) {
        // A new buffer and stream for each command, because the bad bit would carry over. The
        // buffer is declared first so that it outlives the stream pointing to it.
        FullDiskBuffer full;
        std::ostream out(&full);
        std::ostringstream err;
        EXPECT_EQ(runCommandLine(words, out, err), 1) << words[0] << " " << words.back();
        EXPECT_NE(err.str().find("无法写出"), std::string::npos) << err.str();
    }
    // the statement after the one whose rows were lost did not run
    EXPECT_EQ(run({"sql", db, "select count(*) as n from sqlite_schema where name = 'later'"}).out,
              "n\n0\n");
}

int exitCode(const std::string& command) {
    int status = std::system(command.c_str());
    // std::system returns a wait status, not the exit code: on Linux an exit with 2 arrives as
    // 512. A process ended by a signal, or a failed call, gives -1, which matches none of the
    // expected codes.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Program, ExitCodes) {
    ScratchDir dir;
    std::string cli = VARNEL_CLI_PATH;
    std::string db = dir.file("p.mdb");
    EXPECT_EQ(exitCode(cli + " >/dev/null 2>&1"), 2);
    EXPECT_EQ(exitCode(cli + " sql '" + db + "' 'CREATE TABLE t (F1 text)' >/dev/null 2>&1"), 0);
    // The same line as before, now failing because the first run left table t in the file.
    EXPECT_EQ(exitCode(cli + " sql '" + db + "' 'CREATE TABLE t (F1 text)' >/dev/null 2>&1"), 1);
    // /dev/full accepts the open and refuses the write. The table is empty, so losing the heading
    // line alone is enough for exit code 1.
    EXPECT_EQ(exitCode(cli + " sql '" + db + "' 'select * from t' >/dev/full 2>/dev/null"), 1);
    EXPECT_EQ(exitCode(cli + " --help >/dev/full 2>/dev/null"), 1);
}

}  // namespace
}  // namespace varnel::cli
