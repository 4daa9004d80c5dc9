// External tables through a driver: import as a new table, export a query,
// external tables inside a query, and a workbook connection's record set.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "EngineTestSupport.h"
#include "MemoryDriver.h"
#include "common/Progress.h"
#include "engine/Dialect.h"
#include "engine/Recordset.h"
#include "operations/Drivers.h"

namespace varnel::engine::test {
namespace {

using Lines = std::vector<std::string>;

// Rows one and two fit their declared columns, row three is null except for F2, and row four holds
// text in every column, so it fits only F1. Tests pick these rows by position and count, so a
// change here alters what many of them expect.
MemoryTable sheet() {
    MemoryTable t;
    t.columns = {{"F1", ColumnType::Text},
                 {"F2", ColumnType::Number},
                 {"F3", ColumnType::Date},
                 {"F4", ColumnType::Boolean}};
    t.rows = {
        {Value::ofText("编号"), Value::ofNumber(123), Value::ofDate("2024-02-29"),
         Value::ofBoolean(true)},
        {Value::ofText("b"), Value::ofNumber(0.1), Value::ofDate("2024-03-01 08:30:00"),
         Value::ofBoolean(false)},
        {Value::null(), Value::ofNumber(1234567.891), Value::null(), Value::null()},
        {Value::ofText("d"), Value::ofText("n/a"), Value::ofText("later"), Value::ofText("x")},
    };
    return t;
}

// The driver is declared before the database, so on destruction the connection goes first and the
// driver after it.
class ExternalTableTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The driver files each source under its DATABASE option, a bar and the table name, so a
        // statement reaches this entry with DATABASE=/data/a.xls and [Sheet1$].
        driver->sources["/data/a.xls|Sheet1$"] = sheet();
        ASSERT_TRUE(db.connection.isOpen()) << db.connection.lastError();
    }
    // Reduces the status to a bool for the assertions; the kind and text of a failure stay
    // readable through lastStatus() and lastError() until the next statement.
    bool run(const std::string& statement) { return db.connection.execute(statement).isOk(); }
    RegisteredMemoryDriver driver{"Memory 8.0"};
    WorkDbFixture db;
};

TEST_F(ExternalTableTest, ImportCopiesEveryRowWithTypesAndExactNumbers) {
    ASSERT_TRUE(
        run("SELECT * INTO 表一 FROM [memory 8.0;HDR=NO;IMEX=1;DATABASE=/data/a.xls].[Sheet1$] "))
        << db.connection.lastError();
    // The last line shows that a value which does not fit its column is kept as its text, not
    // dropped or turned into null.
    EXPECT_EQ(db.query("select * from 表一"),
              (Lines{"F1|F2|F3|F4", "编号|123|2024-02-29|TRUE", "b|0.1|2024-03-01 08:30:00|FALSE",
                     "∅|1234567.891|∅|∅", "d|n/a|later|x"}));
    // One entry means the source was opened once for the whole import. The driver name arrives
    // spelled as in the statement, in lower case, although it was registered as "Memory 8.0".
    ASSERT_EQ(driver->opened.size(), 1u);
    const ExternalTable& where = driver->opened[0];
    EXPECT_EQ(where.driver, "memory 8.0");
    EXPECT_EQ(where.option("HDR"), "NO");
    EXPECT_EQ(where.option("IMEX"), "1");
    EXPECT_EQ(where.option("DATABASE"), "/data/a.xls");
    EXPECT_EQ(where.table, "Sheet1$");

    Recordset rs;
    ASSERT_TRUE(rs.attach(db.connection));
    ASSERT_TRUE(rs.open("表一")) << rs.lastError();
    ASSERT_EQ(rs.fieldCount(), 4);
    // The codes follow the declared types in sheet(): 202 for Text, 5 for Number, 7 for Date and
    // 11 for Boolean. The text values in the last row do not change them.
    EXPECT_EQ(rs.fieldType(0), 202);
    EXPECT_EQ(rs.fieldType(1), 5);
    EXPECT_EQ(rs.fieldType(2), 7);
    EXPECT_EQ(rs.fieldType(3), 11);
}

// The join compares a Number column with a text column: the number 123 must equal the text '123',
// and 1234567.891 its text without rounding. 0.1 and "n/a" have no partner in 表二 and drop out.
TEST_F(ExternalTableTest, ImportedNumberMatchesTextKey) {
    ASSERT_TRUE(run("SELECT * INTO 表一 FROM [Memory 8.0;DATABASE=/data/a.xls].[Sheet1$]"));
    ASSERT_TRUE(run("CREATE TABLE 表二 (F1 text)"));
    ASSERT_TRUE(run("INSERT INTO 表二 VALUES ('123'), ('1234567.891')"));
    ASSERT_TRUE(
        run("select 表一.F2 into 表一表二共有数 from 表一,表二 where ([表一]![F2]=[表二]![F1])"));
    EXPECT_EQ(db.query("select * from 表一表二共有数"), (Lines{"F2", "123", "1234567.891"}));
}

TEST_F(ExternalTableTest, MissingSheetFailsWithDriverMessageAndNoTable) {
    EXPECT_FALSE(run("SELECT * INTO 表一 FROM [Memory 8.0;DATABASE=/data/a.xls].[Nope$] "));
    EXPECT_NE(db.connection.lastError().find("Nope$"), std::string::npos);
    // A count of zero proves that not even an empty 表一 was created before the sheet turned out to
    // be missing.
    EXPECT_EQ(db.query("select count(*) as n from sqlite_schema"), (Lines{"n", "0"}));
}

// The import is all or nothing: rows copied before the source breaks must vanish together with the
// table made for them.
TEST_F(ExternalTableTest, SourceFailingHalfWayLeavesNoTable) {
    driver->failReadAfter = 2;
    EXPECT_FALSE(run("SELECT * INTO 表一 FROM [Memory 8.0;DATABASE=/data/a.xls].[Sheet1$]"));
    EXPECT_EQ(db.connection.lastStatus().kind(), ErrorKind::Corrupt);
    EXPECT_EQ(db.query("select count(*) as n from sqlite_schema"), (Lines{"n", "0"}));
}

TEST_F(ExternalTableTest, ImportIntoExistingTableFailsAndKeepsIt) {
    ASSERT_TRUE(run("CREATE TABLE 表一 (x text)"));
    EXPECT_FALSE(run("SELECT * INTO 表一 FROM [Memory 8.0;DATABASE=/data/a.xls].[Sheet1$]"));
    EXPECT_EQ(db.connection.lastStatus().kind(), ErrorKind::Exists);
    // The header is the old column x and not F1 to F4, so the table that stood there before is
    // still in place, with no imported row in it.
    EXPECT_EQ(db.query("select * from 表一"), (Lines{"x"}));
}

TEST_F(ExternalTableTest, UnknownDriverFails) {
    EXPECT_FALSE(run("SELECT * INTO 表一 FROM [Lotus;DATABASE=/data/a.wk1].[A]"));
    EXPECT_EQ(db.connection.lastStatus().kind(), ErrorKind::Unsupported);
    EXPECT_NE(db.connection.lastError().find("Lotus"), std::string::npos);
}

TEST_F(ExternalTableTest, PathWithBracketSemicolonAndBlankStaysOnePath) {
    // A semicolon separates options and a closing bracket ends the external part, so this path
    // pasted in as it is would be cut short. externalTableText() has to write it so that the
    // parser gives back the same string.
    std::string path = "/data/my ;odd].xls";
    driver->sources[path + "|Sheet1$"] = sheet();
    ExternalTable where{"Memory 8.0", {{"HDR", "NO"}, {"DATABASE", path}}, "Sheet1$"};
    ASSERT_TRUE(run("SELECT * INTO 表一 FROM " + externalTableText(where)))
        << db.connection.lastError();
    EXPECT_EQ(driver->opened.back().option("DATABASE"), path);
}

TEST_F(ExternalTableTest, ExportStreamsEveryRowThenFinishes) {
    ASSERT_TRUE(run("SELECT * INTO 表一 FROM [Memory 8.0;DATABASE=/data/a.xls].[Sheet1$]"));
    // Drops whatever the import logged, so that the comparison below sees the calls of the export
    // alone.
    driver->log.clear();
    ASSERT_TRUE(run("SELECT * INTO [Memory 8.0;DATABASE=/out/].r.csv FROM  表一"))
        << db.connection.lastError();
    // The target name is written without brackets and holds a dot, yet arrives whole as r.csv. The
    // driver gets one create, one write for each of the four rows, and finish only after the last.
    EXPECT_EQ(driver->log,
              (Lines{"create /out/|r.csv", "write", "write", "write", "write", "finish"}));
    const MemoryTable& out = driver->finished.at("/out/|r.csv");
    ASSERT_EQ(out.columns.size(), 4u);
    EXPECT_EQ(out.columns[1].name, "F2");
    EXPECT_EQ(out.columns[1].type, ColumnType::Number);
    EXPECT_EQ(out.columns[2].type, ColumnType::Date);
    EXPECT_EQ(out.columns[3].type, ColumnType::Boolean);
    ASSERT_EQ(out.rows.size(), 4u);
    EXPECT_EQ(out.rows[0][1].kind, Value::Kind::Number);
    EXPECT_EQ(out.rows[0][1].number, 123);
    // An exact comparison is right here: the number must pass through the work database as the
    // same double, with no rounding on the way.
    EXPECT_EQ(out.rows[1][1].number, 0.1);
    EXPECT_EQ(out.rows[0][2].kind, Value::Kind::Date);
    EXPECT_EQ(out.rows[0][3].kind, Value::Kind::Boolean);
    EXPECT_TRUE(out.rows[2][0].isNull());
    // a value that does not fit its column comes back as text
    EXPECT_EQ(out.rows[3][1].kind, Value::Kind::Text);
    EXPECT_EQ(out.rows[3][1].text, "n/a");
}

TEST_F(ExternalTableTest, ExportTargetNameMayBeBracketed) {
    ASSERT_TRUE(run("CREATE TABLE 表一中不含表二数 (F1 text)"));
    ASSERT_TRUE(run("INSERT INTO 表一中不含表二数 VALUES ('a')"));
    ASSERT_TRUE(
        run("SELECT * INTO [Memory 8.0;DATABASE=/out dir/].[my r.csv] FROM 表一中不含表二数"));
    EXPECT_EQ(driver->finished.count("/out dir/|my r.csv"), 1u);
    // Here the closing bracket stands both in the DATABASE option and in the table name, so both
    // places need the quoting of externalTableText().
    ExternalTable where{"Memory 8.0", {{"DATABASE", "/o]/"}}, "x].csv"};
    ASSERT_TRUE(run("SELECT * INTO " + externalTableText(where) + " FROM 表一中不含表二数"));
    EXPECT_EQ(driver->finished.count("/o]/|x].csv"), 1u);
}

// Rows are compared without regard to case, so ('a','1') repeats ('A','1') and is left out. The
// first spelling, 'A', is the one written, and the remaining rows keep their order.
TEST_F(ExternalTableTest, ExportDistinctKeepsFirstRows) {
    ASSERT_TRUE(run("CREATE TABLE 去完全重复 (F1 text, F2 text)"));
    ASSERT_TRUE(run("INSERT INTO 去完全重复 VALUES ('A','1'), ('b','2'), ('a','1'), ('c','3')"));
    ASSERT_TRUE(run(
        "select distinct * into [Memory 8.0;DATABASE=/out/x.xls].[去完全重复] from 去完全重复"));
    const MemoryTable& out = driver->finished.at("/out/x.xls|去完全重复");
    ASSERT_EQ(out.rows.size(), 3u);
    EXPECT_EQ(out.rows[0][0].text, "A");
    EXPECT_EQ(out.rows[1][0].text, "b");
    EXPECT_EQ(out.rows[2][0].text, "c");
}

// What the de-duplication page reports as kept is the count of the rows the
// export statement wrote, local table or outside file alike.
TEST_F(ExternalTableTest, RowsWrittenCountsWhatAMakeTableWrote) {
    ASSERT_TRUE(run("CREATE TABLE t (F1 text)"));
    // -1 says that the last statement was no successful make-table or export; it is distinct from
    // 0, which means one ran and wrote nothing.
    EXPECT_EQ(db.connection.rowsWritten(), -1);
    ASSERT_TRUE(run("INSERT INTO t VALUES ('A'), ('a '), ('b'), ('c'), ('B')"));
    EXPECT_EQ(db.connection.rowsWritten(), -1);
    // Five rows shrink to three: 'a ' equals 'A' because case and the trailing blank are ignored,
    // and 'B' equals 'b', leaving 'A', 'b' and 'c'.
    ASSERT_TRUE(run("select distinct * into [Memory 8.0;DATABASE=/out/x.xls].[t] from t"));
    EXPECT_EQ(db.connection.rowsWritten(), 3);
    // The WHERE clause ignores case as well, so both 'b' and 'B' are copied.
    ASSERT_TRUE(run("select * into u from t where F1 = 'b'"));
    EXPECT_EQ(db.connection.rowsWritten(), 2);
    ASSERT_TRUE(run("select * from u"));
    EXPECT_EQ(db.connection.rowsWritten(), -1);
    ASSERT_TRUE(run("select * into e from t where F1 = 'zz'"));
    EXPECT_EQ(db.connection.rowsWritten(), 0);
    // The second write fails. The row written before it is not reported, since a failed export
    // leaves no count.
    driver->failWriteAt = 1;
    EXPECT_FALSE(run("select * into [Memory 8.0;DATABASE=/out/].r.csv from t"));
    EXPECT_EQ(db.connection.rowsWritten(), -1);
}

// Keeps the row counts of reading and writing in order of arrival, but only tallies Working, which
// has no meaningful row count. Any phase other than Working and Reading lands in writing.
class ProgressLog : public ProgressListener {
  public:
    void progress(ProgressPhase phase, long long rows) override {
        if (phase == ProgressPhase::Working)
            ++working;
        else
            (phase == ProgressPhase::Reading ? reading : writing).push_back(rows);
    }
    std::vector<long long> reading, writing;
    int working = 0;
};

TEST_F(ExternalTableTest, ReadsAndWritesReportTheirRowsToTheListener) {
    MemoryTable big;
    big.columns = {{"F1", ColumnType::Text}};
    for (int i = 0; i < 20000; ++i) big.rows.push_back({Value::ofText("k" + std::to_string(i))});
    driver->sources["/data/big.xls|Sheet1$"] = big;
    ProgressLog log;
    {
        // The listener is in force only while this scope lives, so the inner block ends before the
        // check that later exports report nothing. The log is declared outside because it must
        // outlive the scope.
        ProgressScope scope(log);
        ASSERT_TRUE(run("SELECT * INTO 表一 FROM [Memory 8.0;DATABASE=/data/big.xls].[Sheet1$]"))
            << db.connection.lastError();
        ASSERT_TRUE(run("SELECT * INTO [Memory 8.0;DATABASE=/out/big.xls].[r] FROM 表一"));
        // A join of some 1,100 x 1,100 rows: no row to count, but signs of life.
        ASSERT_TRUE(
            run("select count(*) from 表一 as a, 表一 as b where a.F1 < 'k11' and "
                "b.F1 < 'k11' and a.F1 < b.F1"))
            << db.connection.lastError();
    }
    // A report comes every 8192 rows and once more at the end: 8192, 16384, then 20000 for the
    // last 3616 rows.
    EXPECT_EQ(log.reading, (std::vector<long long>{8192, 16384, 20000}));
    EXPECT_EQ(log.writing, (std::vector<long long>{8192, 16384, 20000}));
    // The number of Working calls is not fixed, so just one is required. Keys compare as text, so
    // below 'k11' lie k0, k1, k10, k100 to k109, k1000 to k1099 and k10000 to k10999, 1,113 in
    // all.
    EXPECT_GT(log.working, 0);
    // Outside the scope nobody listens.
    const ProgressLog before = log;
    ASSERT_TRUE(run("SELECT * INTO [Memory 8.0;DATABASE=/out/big2.xls].[r] FROM 表一"));
    EXPECT_EQ(log.writing, before.writing);
}

TEST_F(ExternalTableTest, ExportFailingHalfWayAbortsAndNeverFinishes) {
    ASSERT_TRUE(run("SELECT * INTO 表一 FROM [Memory 8.0;DATABASE=/data/a.xls].[Sheet1$]"));
    driver->log.clear();
    // The count starts at zero: the first write succeeds and the second fails. The other two rows
    // are then never sent, and abort takes the place of finish.
    driver->failWriteAt = 1;
    EXPECT_FALSE(run("SELECT * INTO [Memory 8.0;DATABASE=/out/].r.csv FROM  表一"));
    EXPECT_EQ(driver->log, (Lines{"create /out/|r.csv", "write", "write", "abort"}));
    EXPECT_EQ(driver->finished.count("/out/|r.csv"), 0u);
}

TEST_F(ExternalTableTest, ExportToExistingTargetFails) {
    ASSERT_TRUE(run("SELECT * INTO 表一 FROM [Memory 8.0;DATABASE=/data/a.xls].[Sheet1$]"));
    // The target is the very source that SetUp registered. The statement itself reads only 表一, so
    // the refusal is for an existing target and has the kind Exists.
    EXPECT_FALSE(run("SELECT * INTO [Memory 8.0;DATABASE=/data/a.xls].[Sheet1$] FROM 表一"));
    EXPECT_EQ(db.connection.lastStatus().kind(), ErrorKind::Exists);
}

TEST_F(ExternalTableTest, ExternalTableInsideAQuery) {
    ASSERT_TRUE(run("CREATE TABLE 表二 (F1 text)"));
    ASSERT_TRUE(run("INSERT INTO 表二 VALUES ('B'), ('zz')"));
    ASSERT_TRUE(
        run("select [Sheet1$].F1, 表二.F1 into r from [Memory 8.0;DATABASE=/data/a.xls].[Sheet1$], "
            "表二 "
            "where [Sheet1$]![F1] = 表二.F1"))
        << db.connection.lastError();
    // Both selected columns are called F1, so each keeps its table as a prefix to stay distinct.
    // The match is between 'b' and 'B', again without regard to case.
    EXPECT_EQ(db.query("select * from r"), (Lines{"Sheet1$.F1|表二.F1", "b|B"}));
    // the copy made for the statement is gone afterwards
    EXPECT_EQ(db.query("select count(*) as n from temp.sqlite_schema"), (Lines{"n", "0"}));
    EXPECT_EQ(db.query("select count(*) as n from [Memory 8.0;DATABASE=/data/a.xls].[Sheet1$] s "
                       "where s.F2 = 123"),
              (Lines{"n", "1"}));
}

TEST_F(ExternalTableTest, InsertIntoExternalTableRefused) {
    EXPECT_FALSE(run("INSERT INTO [Memory 8.0;DATABASE=/out/].r.csv VALUES ('a')"));
    EXPECT_EQ(db.connection.lastStatus().kind(), ErrorKind::Invalid);
}

// An export into a file the statement reads is refused by the file's
// identity, whatever name reaches it: a hard link, a symbolic link, and a
// link to the work database itself. Nothing is written.
TEST(ExportTarget, TheSameFileUnderAnotherNameIsRefused) {
    // This test uses the program's own drivers and real files, because links and file identity
    // exist only on disk.
    ops::registerDrivers();
    WorkDbFixture db;
    const std::string dir = db.dir.path() + "/";
    const std::string source = db.dir.file("源.csv");
    // The temporary stream closes at the end of the statement, so the content is on disk before
    // the links are made.
    std::ofstream(source) << "F1,F2\r\nx,1\r\n";
    std::filesystem::create_hard_link(source, db.dir.file("硬链接.csv"));
    std::filesystem::create_symlink(source, db.dir.file("符号链接.csv"));
    // Reading t means reading the work database file, so an export to this name would write over
    // the database under the open connection.
    std::filesystem::create_hard_link(db.path, db.dir.file("库.csv"));
    ASSERT_TRUE(db.connection.execute("CREATE TABLE t (F1 text)"));
    const std::string read = " FROM [Text;DATABASE=" + dir + "].[源.csv]";
    const Lines refused = {
        "SELECT * INTO [Text;DATABASE=" + dir + "].[硬链接.csv]" + read,
        "SELECT * INTO [Text;DATABASE=" + dir + "].[符号链接.csv]" + read,
        "SELECT * INTO [Text;DATABASE=" + dir + "].[库.csv] FROM t",
    };
    // Binary mode keeps the line ends as they are, so the comparisons below are byte for byte.
    auto contents = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string databaseBefore = contents(db.path);
    for (const std::string& statement : refused) {
        SCOPED_TRACE(statement);
        EXPECT_FALSE(db.connection.execute(statement));
        EXPECT_EQ(db.connection.lastStatus().kind(), ErrorKind::Invalid);
        // Other refusals share the kind Invalid, such as INSERT into an external table, so the
        // message is checked to pin down the reason.
        EXPECT_NE(db.connection.lastError().find("正在读取这个文件"), std::string::npos)
            << db.connection.lastError();
    }
    EXPECT_EQ(contents(source), "F1,F2\r\nx,1\r\n");
    EXPECT_EQ(contents(db.path), databaseBefore);
    // The counter-check: the same source and directory with an unused name must work, which shows
    // that the refusals above hang on the target file alone.
    EXPECT_TRUE(
        db.connection.execute("SELECT * INTO [Text;DATABASE=" + dir + "].[别处.csv]" + read))
        << db.connection.lastError();
}

TEST(WorkbookConnection, RecordsetOpensSheetThroughDriver) {
    RegisteredMemoryDriver driver{"Memory 8.0"};
    ScratchDir dir;
    std::string book = dir.file("a b.xls");
    // Puts a real file at the path of the connection string, while the rows come from the driver's
    // entry for the same path below.
    std::ofstream(book) << "x";
    driver->sources[book + "|Sheet1$"] = sheet();
    Connection c;
    ASSERT_TRUE(
        c.open("provider=microsoft.jet.oledb.4.0;extended properties='Memory "
               "8.0;HDR=NO;IMEX=1;';data source=" +
               book))
        << c.lastError();
    EXPECT_TRUE(c.isExternal());
    Recordset rs;
    ASSERT_TRUE(rs.attach(c));
    ASSERT_TRUE(rs.open("[Sheet1$]")) << rs.lastError();
    ASSERT_EQ(rs.fieldCount(), 4);
    EXPECT_EQ(rs.fieldName(0), "F1");
    EXPECT_EQ(rs.fieldType(0), 202);
    EXPECT_EQ(rs.fieldType(1), 5);
    // The record set names only the sheet. HDR and IMEX come from the connection's extended
    // properties, and DATABASE from its data source, blank included.
    const ExternalTable& where = driver->opened.back();
    EXPECT_EQ(where.option("HDR"), "NO");
    EXPECT_EQ(where.option("IMEX"), "1");
    EXPECT_EQ(where.option("DATABASE"), book);

    // A failed open must not leave the four fields of the earlier sheet behind, hence the count of
    // zero.
    EXPECT_FALSE(rs.open("[NoSuchSheet$]"));
    EXPECT_EQ(rs.fieldCount(), 0);
    EXPECT_FALSE(rs.lastError().empty());
    rs.close();
    c.close();
    EXPECT_FALSE(c.isOpen());
}

TEST(WorkbookConnection, MissingWorkbookDoesNotConnectAndRecordsetCannotAttach) {
    Connection c;
    EXPECT_FALSE(
        c.open("provider=microsoft.jet.oledb.4.0;extended properties='Excel 8.0;HDR=NO;IMEX=1;';"
               "data source=/nonexistent/a.xls"));
    EXPECT_FALSE(c.lastError().empty());
    Recordset rs;
    // The connection never opened, so attach() refuses it, and the unattached record set still
    // answers fieldCount() with zero.
    EXPECT_FALSE(rs.attach(c));
    EXPECT_EQ(rs.fieldCount(), 0);
}

TEST(DriverRegistry, NamesMatchWithoutRegardToCase) {
    RegisteredMemoryDriver driver{"Excel Test"};
    EXPECT_NE(DriverRegistry::instance().find("EXCEL TEST"), nullptr);
    EXPECT_NE(DriverRegistry::instance().find("excel test"), nullptr);
    // Only case is ignored: the whole name must match, so a leading part such as "excel" finds
    // nothing.
    EXPECT_EQ(DriverRegistry::instance().find("excel"), nullptr);
}

}  // namespace
}  // namespace varnel::engine::test
