// The program's jobs end to end on real files: two text files read into the
// result database, a comparison written as a file and read back; sheets
// cleaned of repeated rows. Each case is a description and the rows (or the
// error) it must give.
#include <gtest/gtest.h>

#include <filesystem>

#include "TestSupport.h"
#include "engine/Dialect.h"
#include "operations/Compare.h"
#include "operations/CompareJob.h"
#include "operations/Dedup.h"
#include "operations/Drivers.h"
#include "operations/Import.h"
#include "operations/Targets.h"
#include "workdb/WorkDatabase.h"

namespace varnel::ops {
namespace {

using test::ScratchDir;
using Lines = std::vector<std::string>;

class Operations : public ::testing::Test {
  protected:
    // googletest runs this once for each suite built on the fixture, so registerDrivers is called
    // more than once in a process.
    static void SetUpTestSuite() { registerDrivers(); }

    // Reads `csv` (lines joined by CRLF) into 表一 or 表二 of the result database.
    void readText(Side side, const Lines& lines, const std::string& count = "0") {
        // Each side has its own file name, so reading table two leaves the first file alone. The
        // ASSERTs end this helper only, not the test that called it. The row count must equal the
        // line count, which shows that no line was taken as a title.
        std::string text;
        for (const std::string& l : lines) text += l + "\r\n";
        const std::string path = dir.file(side == Side::One ? "one.csv" : "two.csv");
        test::writeFile(path, text);
        TextImport read = importTextFile(dir.path(), tableName(side), path, count);
        ASSERT_TRUE(read.description) << read.description.message();
        ASSERT_TRUE(read.import) << read.import.message();
        EXPECT_EQ(read.rows, static_cast<long long>(lines.size()));
    }

    // A workbook with one sheet `sheet` holding `rows` ("a|b" lines), written by
    // the program's own export.
    std::string workbook(const std::string& name, const std::string& sheet, const Lines& rows) {
        // The rows pass through a database in a folder of its own, so the run folder under test
        // gains no tables from this helper; only the finished workbook goes into dir. The
        // connection is declared after the folder and so closes before the folder is removed.
        ScratchDir scratch;
        const std::string db = workdb::databasePath(scratch.path(), workdb::WorkDatabase::Result);
        EXPECT_TRUE(workdb::createWhenMissing(db));
        engine::Connection c;
        EXPECT_TRUE(c.open(workdb::shortConnectionString(db)));
        EXPECT_TRUE(
            c.execute("CREATE TABLE " + engine::bracketName(sheet) + " (F1 text, F2 text)"));
        for (const std::string& row : rows) {
            // Each row needs its bar: without one, npos + 1 wraps to 0 and both columns would get
            // the whole text.
            const size_t bar = row.find('|');
            // An empty part becomes NULL, so "|1" stores a null and 1. Values go between quotes
            // unchanged and so must hold no single quote themselves.
            auto literal = [](const std::string& v) {
                return v.empty() ? std::string("NULL") : "'" + v + "'";
            };
            EXPECT_TRUE(c.execute("INSERT INTO " + engine::bracketName(sheet) + " VALUES (" +
                                  literal(row.substr(0, bar)) + ", " +
                                  literal(row.substr(bar + 1)) + ")"));
        }
        const std::string path = dir.file(name);
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value.
        Status written = c.execute(exportStatement(sheet, path));
        EXPECT_TRUE(written) << written.message();
        return path;
    }

    // The run folder and the folder of the test's own files are the same one, fresh for each test.
    std::string run() const { return dir.path(); }
    ScratchDir dir;
};

// A case gives either expected lines or an error. With an error the lines are left empty, as no
// file may exist then.
struct CompareCase {
    const char* name;
    Lines one, two;  // text files, no title line
    ComparisonSpec spec;
    const char* file;
    Lines expected;  // the file's lines, header first
    ErrorKind error = ErrorKind::None;
};
// googletest finds this by the argument's type and prints the case name in its messages instead of
// the raw bytes.
void PrintTo(const CompareCase& c, std::ostream* os) {
    *os << c.name;
}

// With the key as the one result column, the file's title is plain F1, without a table name before
// it.
const ComparisonSpec kKeyOnly{ComparisonKind::Intersection, {{Side::One, "F1"}}, "F1", "F1"};

ComparisonSpec spec(ComparisonKind kind, std::vector<ResultColumn> columns, const char* k1 = "F1",
                    const char* k2 = "F1") {
    return {kind, std::move(columns), k1, k2};
}

// A shared field name from both tables gets its table in the title (表一.F2,表二.F2); otherwise the
// bare name is used. Repeated keys give every pair: two rows of b on each side make four lines.
// Leading blanks count in keys, so "ABC  " meets abc and " abc" does not. Differences drop every
// row whose key is found, so both b rows go and d, a keep their order.
const CompareCase kCompareCases[] = {
    {"IntersectionPairsRepeatedKeys",
     {"a,1", "b,2", "b,3"},
     {"b,x", "b,y", "c,z"},
     spec(ComparisonKind::Intersection, {{Side::One, "F2"}, {Side::Two, "F2"}}),
     "r.csv",
     {"表一.F2,表二.F2", "2,x", "2,y", "3,x", "3,y"}},
    {"IntersectionOfOnlyTheKeyKeepsTableOneOrder",
     {"d,1", "b,2"},
     {"b", "d"},
     kKeyOnly,
     "r.txt",
     {"F1", "d", "b"}},
    {"KeysCompareWithoutCaseAndTrailingBlanks",
     {"ABC  ,1", " abc,2"},
     {"abc,x"},
     spec(ComparisonKind::Intersection, {{Side::One, "F2"}, {Side::Two, "F2"}}),
     "r.csv",
     {"表一.F2,表二.F2", "1,x"}},
    {"TableOneDifferenceKeepsItsOrder",
     {"d,1", "b,2", "a,3", "b,4"},
     {"b,x", "c,y"},
     spec(ComparisonKind::TableOneDifference, {{Side::One, "F2"}, {Side::One, "F1"}}),
     "r.CSV",
     {"F2,F1", "1,d", "3,a"}},
    {"TableTwoDifference",
     {"b,1"},
     {"z,1", "b,2", "y,3"},
     spec(ComparisonKind::TableTwoDifference, {{Side::Two, "F1"}}),
     "r.csv",
     {"F1", "z", "y"}},
    {"KeysOfDifferentColumns",
     {"1,k1", "2,k2"},
     {"k2,x"},
     spec(ComparisonKind::Intersection, {{Side::One, "F1"}, {Side::Two, "F2"}}, "F2", "F1"),
     "r.csv",
     {"F1,F2", "2,x"}},
    {"NoMatchWritesTheTitleLine", {"a,1"}, {"b,2"}, kKeyOnly, "r.csv", {"F1"}},
    {"DifferenceRefusesAColumnOfTheOtherTable",
     {"a,1"},
     {"b,2"},
     spec(ComparisonKind::TableOneDifference, {{Side::One, "F1"}, {Side::Two, "F2"}}),
     "r.csv",
     {},
     ErrorKind::Invalid},
    {"EmptyColumnListIsRefused",
     {"a,1"},
     {"a,2"},
     spec(ComparisonKind::Intersection, {}),
     "r.csv",
     {},
     ErrorKind::Invalid},
    {"UnknownExtensionWritesNothing", {"a,1"}, {"a,2"}, kKeyOnly, "r.xlsb", {}, ErrorKind::Invalid},
    {"UnknownKeyIsAnError",
     {"a,1"},
     {"a,2"},
     spec(ComparisonKind::Intersection, {{Side::One, "F1"}}, "F9", "F1"),
     "r.csv",
     {},
     ErrorKind::NotFound},
};

// Takes the file helpers from the fixture and the case from googletest, so each case runs in a
// folder of its own.
class Compare : public Operations, public ::testing::WithParamInterface<CompareCase> {};

TEST_P(Compare, WritesTheExpectedRows) {
    const CompareCase& c = GetParam();
    readText(Side::One, c.one);
    readText(Side::Two, c.two);
    const std::string out = dir.file(c.file);
    // Import and comparison share the run folder: readText has put both tables into its result
    // database, and this call works from there.
    Result<long long> rows = compareAndExport(run(), c.spec, out);
    if (c.error != ErrorKind::None) {
        EXPECT_EQ(rows.status().kind(), c.error) << rows.status().message();
        // Refused cases must leave nothing behind at the target path, not even an empty file.
        EXPECT_FALSE(std::filesystem::exists(out));
        return;
    }
    ASSERT_TRUE(rows) << rows.status().message();
    // The title line is not counted: a comparison without matches writes one line and reports 0
    // rows.
    EXPECT_EQ(rows.value(), static_cast<long long>(c.expected.size() - 1));
    EXPECT_EQ(test::textLines(out), c.expected);
}

// The case name becomes part of the test name, so it has to be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, Compare, ::testing::ValuesIn(kCompareCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The comparison job the pages run says which step failed (the page words
// its message by it) and whether the result went into an existing workbook.
TEST_F(Operations, TheComparisonJobNamesTheStepThatFailed) {
    // k2 is in both tables and k1 only in table one, so the intersection and the difference have
    // one row each. That is why a single row count serves both successful cases below.
    readText(Side::One, {"k1,张三", "k2,李四"});
    readText(Side::Two, {"k2"});
    const ComparisonSpec good = spec(ComparisonKind::Intersection, {{Side::One, "F2"}});
    struct Case {
        const char* what;
        std::string runDir;
        ComparisonSpec spec;
        std::string path;
        ComparisonStep failed;
        bool addedSheet;
    };
    const std::string book = dir.file("结果.xls");
    // The order matters: the last case adds its sheet to the workbook that the case before it
    // creates. Each failing case stops at a later step than the one above it, from checking to
    // writing.
    const Case cases[] = {
        {"no result columns", run(), spec(ComparisonKind::Intersection, {}), dir.file("a.csv"),
         ComparisonStep::Checking, false},
        {"no work database", dir.file("无此文件夹/run"), good, dir.file("b.csv"),
         ComparisonStep::Opening, false},
        {"a key the table lacks", run(),
         spec(ComparisonKind::Intersection, {{Side::One, "F1"}}, "F9", "F1"), dir.file("c.csv"),
         ComparisonStep::Comparing, false},
        {"a folder that is not there", run(), good, dir.file("无此文件夹/d.csv"),
         ComparisonStep::Writing, false},
        {"a new workbook", run(), good, book, ComparisonStep::Done, false},
        {"a sheet more in it", run(), spec(ComparisonKind::TableOneDifference, {{Side::One, "F2"}}),
         book, ComparisonStep::Done, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ComparisonOutput output;
        output.path = c.path;
        // The summary is switched off, so outcome.summary must stay false in the successful cases
        // too.
        output.summary = false;
        const ComparisonOutcome outcome = compareWithSummary(c.runDir, c.spec, output);
        EXPECT_EQ(outcome.failed, c.failed) << outcome.written.status().message();
        EXPECT_EQ(outcome.written.isOk(), c.failed == ComparisonStep::Done);
        EXPECT_EQ(outcome.addedSheet, c.addedSheet);
        EXPECT_FALSE(outcome.summary);
        // A target exists exactly when the job is done, so a failure at any step must not leave a
        // partial file.
        EXPECT_EQ(std::filesystem::exists(c.path), c.failed == ComparisonStep::Done);
        if (outcome.written) {
            EXPECT_EQ(outcome.written.value(), 1);
        }
    }
}

// Both runs are intersections in one run folder, so the second must replace what the first stored.
TEST_F(Operations, RepeatedComparisonReplacesItsResult) {
    readText(Side::One, {"a,1", "b,2"});
    readText(Side::Two, {"a,x", "b,y"});
    ASSERT_TRUE(compareAndExport(run(), kKeyOnly, dir.file("first.csv")));
    ComparisonSpec second = spec(ComparisonKind::Intersection, {{Side::Two, "F2"}}, "F2", "F1");
    // Empties the text file after it was read: the second comparison has to work from the tables
    // in the database and not go back to the file.
    test::writeFile(dir.file("two.csv"), "");
    Result<long long> rows = compareAndExport(run(), second, dir.file("second.csv"));
    ASSERT_TRUE(rows) << rows.status().message();
    EXPECT_EQ(rows.value(), 0);  // keys 1, 2 against a, b: nothing, not the first run's rows
}

TEST_F(Operations, ResultsGoIntoOneWorkbookAsSheetsAndReadBack) {
    readText(Side::One, {"k1,张三", "k2,李四"});
    // Differs from k2 in case and a trailing blank, so it still matches, and k1 is the row left
    // for the difference.
    readText(Side::Two, {"K2 "});
    const std::string book = dir.file("结果.XLS");
    // F2 is asked for before F1, so the file's columns stand in reverse order; the read back below
    // depends on it.
    ComparisonSpec s = spec(ComparisonKind::Intersection, {{Side::One, "F2"}, {Side::One, "F1"}});
    ASSERT_TRUE(compareAndExport(run(), s, book));
    s.kind = ComparisonKind::TableOneDifference;
    // The second result takes the single steps instead of compareAndExport: open a session,
    // compare into the result table, then export that table. The order is fixed, since each step
    // uses what the one before it left.
    WorkSession session;
    ASSERT_TRUE(session.open(run(), workdb::WorkDatabase::Result));
    ASSERT_TRUE(compare(session, s));
    Result<ExportOutcome> added = exportTable(session, resultTableOf(s.kind), book);
    ASSERT_TRUE(added) << added.status().message();
    EXPECT_TRUE(added->addedSheet);
    EXPECT_EQ(added->rows, 1);
    session.close();
    // Adding a sheet must keep the earlier one, and the order is that of writing.
    EXPECT_EQ(listSheets(book).value(), (Lines{"表一表二共有数", "表一中不含表二数"}));

    // A second run folder, because 表一 already exists in the first one's result database.
    ScratchDir again;
    Result<long long> read =
        importSheet(again.path(), workdb::WorkDatabase::Result, "表一", book, "表一中不含表二数");
    ASSERT_TRUE(read) << read.status().message();
    EXPECT_EQ(read.value(), 2);  // the header row and one row
    // Three layers show here: the names F1 and F2 given on import, the sheet's title row read as
    // data (F2|F1), then the one row of the difference.
    EXPECT_EQ(test::queryLines(workdb::databasePath(again.path(), workdb::WorkDatabase::Result),
                               "select * from 表一"),
              (Lines{"F1|F2", "F2|F1", "张三|k1"}));
}

// A text file is described in the run folder: nothing is written beside it,
// and a schema.ini the user keeps there is neither changed nor read.
TEST_F(Operations, TextFilesAreDescribedInTheRunFolderOnly) {
    // Two folders for two situations: this one has no schema.ini and must not gain one, the other
    // holds a description that must survive.
    ScratchDir user;
    const std::string plain = user.file("甲.csv"), kept = user.file("乙.csv");
    test::writeFile(plain, "a,1\r\nb,2\r\n");
    ScratchDir other;
    // Contradicts the import on purpose, with a title line and semicolons. Had it been followed,
    // the first line would be taken as a title and one row would be left instead of two.
    const std::string ownIni = "[乙.csv]\r\nColNameHeader=True\r\nFormat=Delimited(;)\r\n";
    std::filesystem::create_directories(other.file("d"));
    const std::string described = other.file("d/乙.csv");
    test::writeFile(described, "a,1\r\nb,2\r\n");
    test::writeFile(other.file("d/schema.ini"), ownIni);
    TextImport one = importTextFile(run(), "表一", plain, "0");
    ASSERT_TRUE(one.import) << one.import.message();
    TextImport two = importTextFile(run(), "表二", described, "0");
    ASSERT_TRUE(two.import) << two.import.message();
    EXPECT_FALSE(std::filesystem::exists(user.file("schema.ini")));
    // Compared as a whole, so an entry added to the user's description fails as well as one
    // changed.
    EXPECT_EQ(test::readFile(other.file("d/schema.ini")), ownIni);
    // Read as the program describes it (no title line, commas), not as the
    // user's description says.
    EXPECT_EQ(two.rows, 2);
    EXPECT_EQ(listFields(run(), workdb::WorkDatabase::Result, "表二").value(), (Lines{"F1", "F2"}));
}

TEST_F(Operations, ATabDelimitedFileAndItsEncoding) {
    const std::string path = dir.file("tab.txt");
    // The comma inside b,c shows that only the tab divides fields: split at commas too, the first
    // line would have four fields and not three.
    test::writeFile(path, "a\tb,c\t1\r\nd\te\t2\r\n");
    TextImportOptions options;
    options.delimiter = '\t';
    // Asks for the encoding, which is then expected back in read.encoding.
    options.nameEncoding = true;
    TextImport read = importTextFile(run(), "表一", path, "0", options);
    ASSERT_TRUE(read.import) << read.import.message();
    EXPECT_EQ(read.encoding, "UTF-8");
    EXPECT_EQ(test::queryLines(workdb::databasePath(run(), workdb::WorkDatabase::Result),
                               "select * from 表一"),
              (Lines{"F1|F2|F3", "a|b,c|1", "d|e|2"}));
}

// A target is refused when it is a source by any name (a hard link, another
// spelling of the folder), and a target that does not exist is no source.
TEST_F(Operations, ASourceIsNeverATarget) {
    const std::string source = dir.file("源.csv");
    test::writeFile(source, "a\r\n");
    // A hard link is the same file under another name, which no comparison of path texts can find.
    std::filesystem::create_hard_link(source, dir.file("链接.csv"));
    for (const std::string& target :
         {source, dir.file("链接.csv"), dir.path() + "/./源.csv", dir.path() + "//源.csv"}) {
        // The real source stands second in the list, so the check has to go past the first entry,
        // which names no existing file.
        Status s = checkTargetIsNotASource(target, {dir.file("另一个.csv"), source});
        EXPECT_EQ(s.kind(), ErrorKind::Exists) << target;
        EXPECT_NE(s.message().find("源文件"), std::string::npos) << s.message();
    }
    EXPECT_TRUE(checkTargetIsNotASource(dir.file("新.csv"), {source}));
    // An existing file that is no source passes. Whether it may be overwritten is left to
    // checkTargetWritable, tested below.
    test::writeFile(dir.file("别的.csv"), "a\r\n");
    EXPECT_TRUE(checkTargetIsNotASource(dir.file("别的.csv"), {source}));
}

// The check only looks at the target and its rules, so a job can be refused before it reads
// anything.
TEST_F(Operations, TargetsAreCheckedBeforeAnyWork) {
    test::writeFile(dir.file("有.csv"), "a\r\n");
    test::writeFile(dir.file("只读.csv"), "a\r\n");
    // Replaces all permission bits, so nobody has the right to write, the owner included.
    std::filesystem::permissions(dir.file("只读.csv"), std::filesystem::perms::owner_read |
                                                           std::filesystem::perms::group_read |
                                                           std::filesystem::perms::others_read);
    const std::string book = workbook("书.xls", "结果", {"a|1"});
    struct Case {
        std::string target;
        TargetRules rules;
        ErrorKind kind;
        const char* says;
    };
    // The first rule allows an existing file to be replaced: 有.csv is refused without it and
    // accepted with it. It does not override a read-only file. For a workbook the sheet name
    // decides: 结果 is already in it and is refused, while another name passes without the rule, as
    // it only adds a sheet.
    const Case cases[] = {
        {dir.file("新.csv"), {}, ErrorKind::None, ""},
        {dir.file("有.csv"), {}, ErrorKind::Exists, "--force"},
        {dir.file("有.csv"), {true, ""}, ErrorKind::None, ""},
        {dir.file("只读.csv"), {true, ""}, ErrorKind::IoError, "只读"},
        {dir.file("无此文件夹/r.csv"), {}, ErrorKind::NotFound, "无此文件夹"},
        {dir.file("r.xlsb"), {}, ErrorKind::Invalid, ".xlsx"},
        {book, {false, "结果"}, ErrorKind::Exists, "结果"},
        {book, {false, "另一个"}, ErrorKind::None, ""},
    };
    for (const Case& c : cases) {
        Status s = checkTargetWritable(c.target, c.rules);
        EXPECT_EQ(s.kind(), c.kind) << c.target << ": " << s.message();
        // Accepted cases look for an empty text, which is found in any message, so this line
        // checks the wording of refusals only.
        EXPECT_NE(s.message().find(c.says), std::string::npos) << s.message();
    }
}

TEST_F(Operations, ColumnCountCutsOrWidensTheLines) {
    // Three fields read with a count of 2 lose the third, and with a count of 4 they gain an empty
    // fourth column. Rows are neither split nor dropped, as readText checks the row count.
    readText(Side::One, {"a,1,x", "b,2,y"}, "2");
    readText(Side::Two, {"a,1,x"}, "4");
    EXPECT_EQ(listFields(run(), workdb::WorkDatabase::Result, "表一").value(), (Lines{"F1", "F2"}));
    EXPECT_EQ(listFields(run(), workdb::WorkDatabase::Result, "表二").value(),
              (Lines{"F1", "F2", "F3", "F4"}));
}

TEST_F(Operations, ReadingATableAgainFailsAndKeepsTheFirst) {
    readText(Side::One, {"a,1"});
    // Three fields instead of two, so a table replaced by mistake would show an F3 below.
    test::writeFile(dir.file("other.csv"), "x,y,z\r\n");
    TextImport again = importTextFile(run(), "表一", dir.file("other.csv"), "0");
    // The refusal is in import, the second of the two statuses a text import returns.
    EXPECT_EQ(again.import.kind(), ErrorKind::Exists);
    EXPECT_EQ(listFields(run(), workdb::WorkDatabase::Result, "表一").value(), (Lines{"F1", "F2"}));
}

TEST_F(Operations, IndexesAndComparisonsNeedTheTablesRead) {
    EXPECT_FALSE(bothTablesRead(run()));
    // With no tables the indexes cannot be made, and the call must say so instead of passing
    // silently.
    EXPECT_EQ(indexKeys(run(), ComparisonKind::Intersection, "F1", "F1").kind(),
              ErrorKind::NotFound);
    // Asking must not create the database: neither bothTablesRead nor a failed indexKeys may leave
    // a file in the run folder.
    EXPECT_FALSE(
        std::filesystem::exists(workdb::databasePath(run(), workdb::WorkDatabase::Result)));
    readText(Side::One, {"a"});
    // One table is not enough; the answer turns true only after the second is read.
    EXPECT_FALSE(bothTablesRead(run()));
    readText(Side::Two, {"a"});
    EXPECT_TRUE(bothTablesRead(run()));
}

// --- removing repeated rows ---

struct DedupCase {
    const char* name;
    Lines rows;         // F1|F2
    const char* field;  // "" for rows equal in every column
    Lines expected;     // rows of the result, F1|F2 (header excluded)
};
void PrintTo(const DedupCase& c, std::ostream* os) {
    *os << c.name;
}

// The first row of a group is kept as it is written: a|1 stays and "A |1" goes. With a chosen
// field the other column plays no part, so a|2 is dropped on F1 although its second value is new.
// Null values form one group: "|1" stays and "|3" goes, just as "B |4" goes after b|2.
const DedupCase kDedupCases[] = {
    {"EqualRowsKeepTheFirst", {"A|1", "B|2", "A|1", "C|3"}, "", {"A,1", "B,2", "C,3"}},
    {"RowsDifferingInOneColumnBothStay", {"A|1", "A|2"}, "", {"A,1", "A,2"}},
    {"CaseAndTrailingBlanksDoNotMakeADifference", {"a|1", "A |1", "b|1"}, "", {"a,1", "b,1"}},
    {"ChosenFirstColumn", {"a|1", "b|1", "a|2", "c|3"}, "F1", {"a,1", "b,1", "c,3"}},
    {"ChosenSecondColumn", {"a|1", "b|1", "a|2", "c|3"}, "F2", {"a,1", "a,2", "c,3"}},
    {"EmptyValuesFormOneGroup", {"|1", "b|2", "|3", "B |4"}, "F1", {",1", "b,2"}},
};

class Dedup : public Operations, public ::testing::WithParamInterface<DedupCase> {};

TEST_P(Dedup, KeepsFirstOccurrencesInOrder) {
    const DedupCase& c = GetParam();
    const std::string source = workbook("source.xls", "数据", c.rows);
    // The bytes of the source are kept to show at the end that cleaning never writes to it.
    const std::string before = test::readFile(source);
    // One choice sets both the table imported into and the removal called, and the two must agree:
    // each removal has its own work table.
    const bool exact = std::string(c.field).empty();
    Result<long long> read =
        importSheet(run(), workdb::WorkDatabase::Dedup,
                    exact ? kExactDedupTable : kChosenDedupTable, source, "数据");
    ASSERT_TRUE(read) << read.status().message();
    // The source's own header row (F1, F2) is read as a row too.
    EXPECT_EQ(read.value(), static_cast<long long>(c.rows.size() + 1));
    const std::string out = dir.file("clean.csv");
    Result<DedupOutcome> done =
        exact ? removeExactDuplicates(run(), out)
              : removeRepeatsOfField(run(), c.field, out, DedupTarget::ByExtension);
    ASSERT_TRUE(done) << done.status().message();
    // The title stands twice: once as the column names the export writes, once as the sheet's own
    // first row, which was imported as data and is unlike any other row.
    Lines expected = {"F1,F2", "F1,F2"};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(test::textLines(out), expected);
    EXPECT_EQ(done->rowsRead, read.value());
    // In EqualRowsKeepTheFirst four rows and the title are read, five in all. Three rows and the
    // title are kept, so 4 = 5 expected lines less the exported title.
    EXPECT_EQ(done->rowsKept, static_cast<long long>(expected.size() - 1));
    EXPECT_EQ(test::readFile(source), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, Dedup, ::testing::ValuesIn(kDedupCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Two workbooks go into the same work table with Existing::Replace. The output must hold the
// second one's row alone; a row a,1 would mean that the first sheet was still there.
TEST_F(Operations, ExactRemovalStartsFromAFreshWorkTable) {
    const std::string first = workbook("first.xls", "s", {"a|1", "a|1"});
    const std::string second = workbook("second.xls", "s", {"z|9"});
    for (const std::string& book : {first, second})
        ASSERT_TRUE(importSheet(run(), workdb::WorkDatabase::Dedup, kExactDedupTable, book, "s",
                                Existing::Replace));
    ASSERT_TRUE(removeExactDuplicates(run(), dir.file("out.txt")));
    EXPECT_EQ(test::textLines(dir.file("out.txt")), (Lines{"F1,F2", "F1,F2", "z,9"}));
}

TEST_F(Operations, ChosenRemovalNeedsTheSheetReadAgain) {
    const std::string book = workbook("b.xls", "s", {"a|1", "a|2"});
    ASSERT_TRUE(importSheet(run(), workdb::WorkDatabase::Dedup, kChosenDedupTable, book, "s"));
    ASSERT_TRUE(removeRepeatsOfField(run(), "F1", dir.file("o.xls"), DedupTarget::ByExtension));
    // By extension the .xls target becomes a workbook with one sheet, named after the result.
    EXPECT_EQ(listSheets(dir.file("o.xls")).value(), (Lines{"去所选重复结果"}));
    // The work table now has its result beside it: a second run is refused
    // until the sheet is read again.
    std::filesystem::remove(workdb::databasePath(run(), workdb::WorkDatabase::Dedup));
    // The work database was deleted above and the imported sheet with it, so the removal must
    // report NotFound and write no target.
    Result<DedupOutcome> again =
        removeRepeatsOfField(run(), "F1", dir.file("o2.xls"), DedupTarget::ByExtension);
    EXPECT_EQ(again.status().kind(), ErrorKind::NotFound);
    EXPECT_FALSE(std::filesystem::exists(dir.file("o2.xls")));
}

TEST_F(Operations, TextPageRemovalWorksOnACopyOfTableOne) {
    readText(Side::One, {"a,1", "b,2", "a,3"});
    const std::string result = workdb::databasePath(run(), workdb::WorkDatabase::Result);
    // Puts table one where the removal works, so that the result database the comparison pages use
    // is not touched by it.
    ASSERT_TRUE(copyTableOneForDedup(run()));
    // Read after the copy and compared after the removal, so it is the removal that is shown to
    // leave the file as it was, byte for byte.
    const std::string before = test::readFile(result);
    Result<DedupOutcome> done =
        removeRepeatsOfField(run(), "F1", dir.file("clean.xls"), DedupTarget::TextFile);
    ASSERT_TRUE(done) << done.status().message();
    // Written as text whatever the name says.
    EXPECT_EQ(test::textLines(dir.file("clean.xls")), (Lines{"F1,F2", "a,1", "b,2"}));
    EXPECT_EQ(test::readFile(result), before);
    // Three lines read and two kept: a,3 repeats the key a of the first line and goes, although
    // its second value is different.
    EXPECT_EQ(done->rowsRead, 3);
    EXPECT_EQ(done->rowsKept, 2);
}

}  // namespace
}  // namespace varnel::ops
