// The Jet dialect as a table of cases: statements, then the rows a query
// returns afterwards, or the error the last statement fails with.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <tuple>

#include "EngineTestSupport.h"
#include "MemoryDriver.h"
#include "operations/Statements.h"

namespace varnel::engine::test {
namespace {

// Checks the SQL dialect from end to end: each case runs its statements against a fresh database,
// then compares a query's header and rows, or the kind and text of the last statement's error. The
// helpers below build statement lists from shared tables and from the statements the operations
// code produces, and kCases collects them. The parameterized test runs every case twice, once with
// the held roads off and once with them on, after holdTables has re-imported the leading all-text
// tables through a memory driver. Both runs must give the same answer. Two separate tests at the
// end cover statements that fail part way.
struct DialectCase {
    // Becomes part of the GoogleTest name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    std::vector<std::string> statements;  // all must succeed, except the last when `error` is set
    std::string query;                    // run after the statements ("" = none)
    std::vector<std::string> rows;        // header line, then rows ("a|b", ∅ for NULL)
    // The header is still compared in place. When this is false the row order is part of the
    // expectation.
    bool anyOrder = false;                // rows compared as a multiset (join output)
    ErrorKind error = ErrorKind::None;    // expected failure of the last statement
    // Left empty, it matches any message, though the test still requires that there is one.
    std::string message = {};             // part of its message
};
// GoogleTest finds this through the argument's namespace, so it has to stay beside DialectCase.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const DialectCase& c, std::ostream* os) {
    *os << c.name;
}

// Keys with repeats and NULLs on both sides (F2 is the key).
const std::vector<std::string> kTwoTables = {
    "CREATE TABLE 表一 (F1 text, F2 text, F3 text)",
    "INSERT INTO 表一 VALUES ('1','a','x1'), ('2','b','x2'), ('3','b','x3'), ('4',NULL,'x4'), "
    "('5','d','x5')",
    "CREATE TABLE 表二 (F1 text, F2 text, F3 text)",
    "INSERT INTO 表二 VALUES ('6','b','y1'), ('7','b','y2'), ('8','c','y3'), ('9',NULL,'y4')",
};

// Rows (F1, F2) = (a,1) (b,1) (a,2) (c,3), the de-duplication work table.
const std::vector<std::string> kDedupTable = {
    "CREATE TABLE 去所选重复 (F1 text, F2 text)",
    "INSERT INTO 去所选重复 VALUES ('a','1'), ('b','1'), ('a','2'), ('c','3')",
};

// `base` is taken by value, so shared lists such as kTwoTables are extended in a copy and stay as
// they are for the next case.
std::vector<std::string> with(std::vector<std::string> base,
                              std::initializer_list<std::string> more) {
    base.insert(base.end(), more);
    return base;
}

// For statements that already come as a vector, such as those of chosenDedupStatements; a braced
// list picks the overload above.
std::vector<std::string> with(std::vector<std::string> base, const std::vector<std::string>& more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
}

// The program's statements, as the pages send them.
using ops::ComparisonKind;
using ops::Side;
// The same column serves as key in both tables. The default F2 suits kTwoTables, and cases that
// build one-column tables pass "F1".
std::string comparison(ComparisonKind kind, std::vector<ops::ResultColumn> columns,
                       const std::string& key = "F2") {
    return ops::comparisonStatement({kind, std::move(columns), key, key});
}
// This and the constants after it are copied into kCases when the program starts. Globals of one
// source file are initialized from top to bottom, so they must stay above that table.
const std::string kIntersection =
    comparison(ComparisonKind::Intersection, {{Side::One, "F1"}, {Side::Two, "F1"}});
const std::string kDifferenceOne =
    comparison(ComparisonKind::TableOneDifference, {{Side::One, "F1"}, {Side::One, "F2"}});
const std::string kDifferenceTwo =
    comparison(ComparisonKind::TableTwoDifference, {{Side::Two, "F1"}, {Side::Two, "F2"}});
// These index F1, so they go with the cases that also compare on F1. There the index holds every
// column the query needs, and reading it instead of the table would give rows in key order.
const std::string kIndexOne = ops::keyIndexStatement(Side::One, "F1");
const std::string kIndexTwo = ops::keyIndexStatement(Side::Two, "F1");

// Fills the work table and then runs the statements for `column`; the rows that remain are read
// from 去所选重复结果.
std::vector<std::string> dedupOn(const std::string& column) {
    return with(kDedupTable, ops::chosenDedupStatements(column));
}

// "select (((...1...))) as x from 表一", `depth` parentheses deep.
std::string nested(int depth) {
    return "select " + std::string(depth, '(') + "1" + std::string(depth, ')') + " as x from 表一";
}

// "CREATE TABLE wide (c1 text, ..., cN text)".
std::string wideTable(int columns) {
    // Called with 2001, one more than the 2000 columns SQLite allows by default.
    std::string s = "CREATE TABLE wide (";
    for (int i = 1; i <= columns; ++i) s += (i > 1 ? ", c" : "c") + std::to_string(i) + " text";
    return s + ")";
}

// In kTwoTables key 'b' stands in rows 2 and 3 of 表一 and rows 6 and 7 of 表二, so the intersection
// has 2 × 2 = 4 rows. The NULL keys of rows 4 and 9 match nothing, not even each other, so both
// rows appear in the differences. A plain SQL "not in" would lose them, and a NULL on the other
// side would empty its result. Numbers match through their stored text: 123 finds '123', but 7
// does not find '7.0'.
const DialectCase kCases[] = {
    // --- comparisons ---
    {"IntersectionRepeatedKeysGiveMTimesNRows",
     with(kTwoTables, {kIntersection}),
     "select * from 表一表二共有数",
     {"表一.F1|表二.F1", "2|6", "2|7", "3|6", "3|7"},
     true},
    {"IntersectionColumnsInListOrder",
     with(kTwoTables,
          {comparison(ComparisonKind::Intersection, {{Side::Two, "F3"}, {Side::One, "F3"}})}),
     "select * from 表一表二共有数",
     {"表二.F3|表一.F3", "y1|x2", "y2|x2", "y1|x3", "y2|x3"},
     true},
    {"IntersectionInnerJoinForm",
     with(kTwoTables, {"SELECT 表一.F1,表二.F3 INTO 表一表二共有数 FROM 表一 INNER JOIN 表二 ON "
                       "表一.F2=表二.F2"}),
     "select * from 表一表二共有数",
     {"F1|F3", "2|y1", "2|y2", "3|y1", "3|y2"},
     true},
    {"DifferenceOneKeepsNullKeyRowsAndIgnoresOtherSideNulls",
     with(kTwoTables, {kDifferenceOne}),
     "select * from 表一中不含表二数",
     {"F1|F2", "1|a", "4|∅", "5|d"}},
    {"DifferenceTwo",
     with(kTwoTables, {kDifferenceTwo}),
     "select * from 表二中不含表一数",
     {"F1|F2", "8|c", "9|∅"}},
    {"DifferenceEachRowOnceWhateverTheRepeats",
     {"CREATE TABLE 表一 (F1 text)", "INSERT INTO 表一 VALUES ('a'),('b'),('b'),('d')",
      "CREATE TABLE 表二 (F1 text)", "INSERT INTO 表二 VALUES ('b'),('c'),('c')",
      comparison(ComparisonKind::TableOneDifference, {{Side::One, "F1"}}, "F1")},
     "select * from 表一中不含表二数",
     {"F1", "a", "d"}},
    {"IntersectionAgainWithResultTablePresentFails",
     with(kTwoTables, {kIntersection, kIntersection}),
     "",
     {},
     false,
     ErrorKind::Exists,
     "表一表二共有数"},
    {"EmptyColumnListFails",
     with(kTwoTables,
          {"select  into 表一表二共有数 from 表一,表二 where ([表一]![F2]=[表二]![F2])"}),
     "",
     {},
     false,
     ErrorKind::Invalid},

    // --- row order: table one's order, even when an index holds every column ---
    {"IntersectionOfOnlyTheKeyKeepsTableOneOrder",
     {"CREATE TABLE 表一 (F1 text, F2 text)", "INSERT INTO 表一 VALUES ('d','1'), ('b','2')",
      "CREATE TABLE 表二 (F1 text)", "INSERT INTO 表二 VALUES ('b'), ('d')", kIndexOne, kIndexTwo,
      comparison(ComparisonKind::Intersection, {{Side::One, "F1"}}, "F1")},
     "select * from 表一表二共有数",
     {"F1", "d", "b"}},
    {"IntersectionRepeatsComeInTableTwoOrder",
     {"CREATE TABLE 表一 (F1 text)", "INSERT INTO 表一 VALUES ('k'), ('a')",
      "CREATE TABLE 表二 (F1 text, F2 text)",
      "INSERT INTO 表二 VALUES ('k','3'), ('a','1'), ('K','2')", kIndexOne, kIndexTwo,
      comparison(ComparisonKind::Intersection, {{Side::One, "F1"}, {Side::Two, "F2"}}, "F1")},
     "select * from 表一表二共有数",
     {"F1|F2", "k|3", "k|2", "a|1"}},
    {"DifferenceOfOnlyTheKeyKeepsTableOneOrder",
     {"CREATE TABLE 表一 (F1 text)", "INSERT INTO 表一 VALUES ('d'), ('b'), ('a')",
      "CREATE TABLE 表二 (F1 text)", "INSERT INTO 表二 VALUES ('b')", kIndexOne, kIndexTwo,
      comparison(ComparisonKind::TableOneDifference, {{Side::One, "F1"}}, "F1")},
     "select * from 表一中不含表二数",
     {"F1", "d", "a"}},
    {"TableTwoDifferenceOfOnlyTheKeyKeepsTableTwoOrder",
     {"CREATE TABLE 表一 (F1 text)", "INSERT INTO 表一 VALUES ('c')", "CREATE TABLE 表二 (F1 text)",
      "INSERT INTO 表二 VALUES ('z'), ('c'), ('y')", kIndexOne, kIndexTwo,
      comparison(ComparisonKind::TableTwoDifference, {{Side::Two, "F1"}}, "F1")},
     "select * from 表二中不含表一数",
     {"F1", "z", "y"}},

    // --- text comparison: case, trailing blanks, numbers as text ---
    {"KeysMatchWithoutRegardToCaseAndTrailingBlanks",
     {"CREATE TABLE 表一 (F1 text)", "INSERT INTO 表一 VALUES ('ABC  '), (' abc'), ('Ä')",
      "CREATE TABLE 表二 (F1 text)", "INSERT INTO 表二 VALUES ('abc'), ('ä')",
      comparison(ComparisonKind::Intersection, {{Side::One, "F1"}, {Side::Two, "F1"}}, "F1")},
     "select * from 表一表二共有数",
     {"表一.F1|表二.F1", "ABC  |abc", "Ä|ä"},
     true},
    {"NumberColumnMatchesSameNumberTypedAsText",
     {"CREATE TABLE 表一 (F1 double)", "INSERT INTO 表一 VALUES (123), (0.1), (1234567.891), (7)",
      "CREATE TABLE 表二 (F1 text)",
      "INSERT INTO 表二 VALUES ('123'), ('0.1'), ('1234567.891'), ('7.0')",
      comparison(ComparisonKind::Intersection, {{Side::One, "F1"}}, "F1")},
     "select * from 表一表二共有数",
     {"F1", "123", "0.1", "1234567.891"},
     true},
    {"InUsesTheTextComparison",
     {"CREATE TABLE t (F1 text)", "INSERT INTO t VALUES ('Apple'), ('pear'), ('kiwi ')"},
     "select F1 from t where F1 in ('APPLE', 'KIWI')",
     {"F1", "Apple", "kiwi "}},

    // --- indexes ---
    {"KeyIndexesCreated",
     with(kTwoTables,
          {ops::keyIndexStatement(Side::One, "F2"), ops::keyIndexStatement(Side::Two, "F2")}),
     "select name, tbl_name from sqlite_schema where type = 'index' order by name",
     {"name|tbl_name", "idx1|表一", "idx2|表二"}},
    {"SecondIndexOfTheSameNameFails",
     with(kTwoTables, {"create index idx1 on 表一(F2)", "create index idx1 on 表一(F3)"}),
     "",
     {},
     false,
     ErrorKind::Exists,
     "idx1"},
    {"IndexedJoinStillComparesText",
     {"CREATE TABLE 表一 (F1 text)", "INSERT INTO 表一 VALUES ('X '), ('y')",
      "CREATE TABLE 表二 (F1 text)", "INSERT INTO 表二 VALUES ('x'), ('Y')", kIndexOne, kIndexTwo,
      comparison(ComparisonKind::Intersection, {{Side::One, "F1"}, {Side::Two, "F1"}}, "F1")},
     "select * from 表一表二共有数",
     {"表一.F1|表二.F1", "X |x", "y|Y"},
     true},

    // --- de-duplication statements ---
    {"DedupOnFirstColumn",
     dedupOn("F1"),
     "select * from 去所选重复结果",
     {"F1|F2", "a|1", "b|1", "c|3"}},
    {"DedupOnSecondColumn",
     dedupOn("F2"),
     "select * from 去所选重复结果",
     {"F1|F2", "a|1", "a|2", "c|3"}},
    {"DedupEmptyValuesFormOneGroup",
     with({"CREATE TABLE 去所选重复 (F1 text, F2 text)",
           "INSERT INTO 去所选重复 VALUES (NULL,'1'), ('b','2'), (NULL,'3'), ('B ','4')"},
          ops::chosenDedupStatements("F1")),
     "select * from 去所选重复结果",
     {"F1|F2", "∅|1", "b|2"}},
    {"IdentityNumbersRowsInStoredOrder",
     {"CREATE TABLE t (F1 text)", "INSERT INTO t VALUES ('c'), ('a'), ('b')",
      "alter table t add id int identity(1,1)"},
     "select * from t",
     {"F1|id", "c|1", "a|2", "b|3"}},
    {"IdentitySeedAndStep",
     {"CREATE TABLE t (F1 text)", "INSERT INTO t VALUES ('c'), ('a')",
      "ALTER TABLE t ADD COLUMN n INT IDENTITY(10, 5)"},
     "select * from t",
     {"F1|n", "c|10", "a|15"}},
    {"GroupByMinKeepsFirstOccurrenceOrder",
     {"CREATE TABLE t (F1 text, n int)", "INSERT INTO t VALUES ('z',1), ('a',2), ('Z ',3), ('m',4)",
      "select min(n) as n, F1 into g from t group by F1"},
     "select * from g",
     {"n|F1", "1|z", "2|a", "4|m"}},
    {"DropColumnRemovesIt",
     with(kDedupTable, {"alter table 去所选重复 drop column F1"}),
     "select * from 去所选重复",
     {"F2", "1", "1", "2", "3"}},
    {"DropColumnOfUnknownColumnFails",
     with(kDedupTable, {"alter table 去所选重复 drop column F9"}),
     "",
     {},
     false,
     ErrorKind::NotFound,
     "F9"},

    // --- exact duplicates ---
    {"SelectDistinctKeepsFirstSpellingAndOrder",
     {"CREATE TABLE 去完全重复 (F1 text, F2 text)",
      "INSERT INTO 去完全重复 VALUES ('A','1'), ('b','2'), ('a ','1'), ('c','3'), ('B','2'), "
      "('c','4')",
      "select distinct * into 结果 from 去完全重复"},
     "select * from 结果",
     {"F1|F2", "A|1", "b|2", "c|3", "c|4"}},
    {"SelectDistinctWithIndexStillInFirstOccurrenceOrder",
     {"CREATE TABLE t (F1 text)", "INSERT INTO t VALUES ('q'), (NULL), ('a'), ('Q')",
      "create index i on t(F1)"},
     "select distinct F1 from t",
     {"F1", "q", "∅", "a"}},

    // --- names and qualifiers ---
    {"SameFieldOfTwoTablesTakesQualifiedNames",
     with(kTwoTables,
          {"select 表一.F1,表二.F1,表一.F1 into r from 表一,表二 where ([表一]![F2]=[表二]![F2])"}),
     "select * from r where 1 = 0",
     {"表一.F1|表二.F1|表一.F1_2"}},
    {"RepeatedColumnGetsSuffix",
     with(kTwoTables, {"select 表一.F1, 表一.F1, 表一.F1 into r from 表一"}),
     "select * from r where 1 = 0",
     {"F1|F1_2|F1_3"}},
    {"BracketsAndBangQualifiers",
     with(kTwoTables,
          {"select [表一]![F1], [表一].[F3] into [结果 表] from [表一] where [表一]![F2] = 'a'"}),
     "select * from [结果 表]",
     {"F1|F3", "1|x1"}},
    {"BracketWithDoubledCloser",
     {"CREATE TABLE [a]]b] ([c]]d] text)", "INSERT INTO [a]]b] VALUES ('v')"},
     "select [c]]d] from [a]]b]",
     {"c]d", "v"}},
    {"DoubleQuotedTextIsAString",
     {"CREATE TABLE t (F1 text)", "INSERT INTO t VALUES (\"it's\"), ('say ''hi''')"},
     "select F1 from t where F1 = \"IT'S\"",
     {"F1", "it's"}},
    {"ExpressionsNamedExpr",
     {"CREATE TABLE t (F1 text)", "INSERT INTO t VALUES ('a'), ('a'), ('b')"},
     "select F1, count(*) from t group by F1",
     {"F1|Expr1000", "a|2", "b|1"}},

    // --- statements passed through ---
    {"CreateInsertSelectDrop",
     {"CREATE TABLE t (F1 text, F2 double)", "INSERT INTO t (F1, F2) VALUES ('a', 1.5)",
      "INSERT INTO t SELECT F1, F2 FROM t", "CREATE TABLE u (x text)", "DROP TABLE u"},
     "select * from t",
     {"F1|F2", "a|1.5", "a|1.5"}},
    {"DropIndexJetForm",
     with(kTwoTables, {"create index idx1 on 表一(F2)", "drop index idx1 on 表一"}),
     "select count(*) as n from sqlite_schema where type = 'index'",
     {"n", "0"}},
    {"TrailingSemicolonAllowed", {"CREATE TABLE t (F1 text);"}, "select * from t;", {"F1"}},

    // --- make-table failures leave nothing ---
    {"MakeTableIntoExistingTableFails",
     with(kTwoTables, {"select * into 表二 from 表一"}),
     "",
     {},
     false,
     ErrorKind::Exists,
     "表二"},
    {"MakeTableOfUnknownColumnFails",
     with(kTwoTables, {"select F9 into r from 表一"}),
     "",
     {},
     false,
     ErrorKind::NotFound,
     "F9"},
    {"MakeTableFromUnknownTableFails",
     {"select * into r from 表九"},
     "",
     {},
     false,
     ErrorKind::NotFound,
     "表九"},

    // --- refused ---
    {"LikeRefused",
     with(kTwoTables, {"select * from 表一 where F1 like 'a*'"}),
     "",
     {},
     false,
     ErrorKind::Invalid,
     "LIKE"},
    {"AmpersandRefused",
     with(kTwoTables, {"select F1 & F2 from 表一"}),
     "",
     {},
     false,
     ErrorKind::Invalid,
     "&"},
    {"DateLiteralRefused",
     with(kTwoTables, {"select * from 表一 where F1 = #2020-01-01#"}),
     "",
     {},
     false,
     ErrorKind::Invalid,
     "#"},
    {"TopRefused",
     with(kTwoTables, {"select top 1 * from 表一"}),
     "",
     {},
     false,
     ErrorKind::Invalid,
     "top"},
    {"UpdateRefused",
     with(kTwoTables, {"update 表一 set F1 = 'x'"}),
     "",
     {},
     false,
     ErrorKind::Invalid,
     "update"},
    {"TwoStatementsRefused",
     {"CREATE TABLE t (F1 text); DROP TABLE t"},
     "",
     {},
     false,
     ErrorKind::Invalid,
     "一条"},
    {"UnclosedBracketRefused",
     {"select * from [表一"},
     "",
     {},
     false,
     ErrorKind::Invalid,
     "方括号"},
    // A bracketed name is a name wherever it stands: one that matches no
    // column is an error, never a text constant.
    {"UnknownBracketedColumnRefused",
     with(kTwoTables, {"select [nosuch] from 表一"}),
     "",
     {},
     false,
     ErrorKind::NotFound,
     "找不到字段“nosuch”"},
    {"UnknownBracketedColumnInSubqueryRefused",
     with(kTwoTables, {"select F1 into r from 表一 where [F2] not in (select [kk] from 表二)"}),
     "",
     {},
     false,
     ErrorKind::NotFound,
     "找不到字段“kk”"},
    {"UnknownBracketedColumnInWhereRefused",
     with(kTwoTables, {"select F1 into r from 表一 where [nosuch] = 'nosuch'"}),
     "",
     {},
     false,
     ErrorKind::NotFound,
     "找不到字段"},
    // Texts compare as columns do, written out or stored.
    {"LiteralsCompareWithoutCaseAndTrailingBlanks",
     kTwoTables,
     "select 'abc' = 'ABC  ' as same, 'x' in ('X', 'y') as listed, 'a' < 'B' as sorted, "
     "count(*) as n from 表一 where F3 = 'X1' or 'x5' = F3",
     {"same|listed|sorted|n", "1|1|1|2"}},
    // SQLite's limits are told in Chinese, never in its own English.
    {"DeepNestingToldInChinese",
     with(kTwoTables, {nested(300)}),
     "",
     {},
     false,
     ErrorKind::Invalid,
     "嵌套太深"},
    {"TooManyColumnsToldInChinese",
     {wideTable(2001)},
     "",
     {},
     false,
     ErrorKind::Invalid,
     "2000 列"},
    {"UnclosedQuoteRefused", {"select 'abc from t"}, "", {}, false, ErrorKind::Invalid, "引号"},
    {"SyntaxErrorReported",
     {"CREATE TABLE t (F1 text)", "select F1 from t where"},
     "",
     {},
     false,
     ErrorKind::Invalid},
    {"ExternalDatabaseInFormRefused",
     {"select * from t in 'c:\\x.mdb'"},
     "",
     {},
     false,
     ErrorKind::Invalid,
     "IN"},
};

// The name of the table a "CREATE TABLE name (...)" statement makes, or "".
std::string createdTable(const std::string& statement) {
    // The spelling is matched exactly, so only a statement that starts with these capitals and
    // single blanks counts as making a table.
    const std::string head = "CREATE TABLE ";
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    if (statement.rfind(head, 0) != 0) return {};
    const std::size_t end = statement.find(" (", head.size());
    // Without " (" the length is huge and substr stops at the end of the text; the next line then
    // gives "" whatever was cut out.
    const std::string name = statement.substr(head.size(), end - head.size());
    // A bracketed name also gives "", because holdTables puts the name between brackets and quotes
    // itself. BracketWithDoubledCloser therefore has no table re-imported in either mode.
    return end == std::string::npos || name.find('[') != std::string::npos ? std::string() : name;
}

// Makes the tables in `names` whose columns are all text tables read in from
// outside, as the pages' tables are: their rows are read back, the table
// dropped and read in again through the memory driver, so the engine holds
// it.
void holdTables(WorkDbFixture& db, MemoryDriver& driver, const std::vector<std::string>& names) {
    // Runs once per case, after the tables are filled and before any index is made, since dropping
    // a table would take its indexes with it.
    for (const std::string& name : names) {
        MemoryTable table;
        sqlite3* raw = nullptr;
        // A second, read-only connection reads the rows through SQLite itself, so the copy does
        // not depend on the engine being tested. A failing ASSERT here leaves only this helper,
        // not the test that called it.
        ASSERT_EQ(sqlite3_open_v2(db.path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        bool texts = true;
        // The table name is bound as a parameter, so it needs no quoting. An unknown table gives
        // no rows, which leaves the column list empty.
        const std::string columns = "select name, lower(type) from pragma_table_info(?1)";
        if (sqlite3_prepare_v2(raw, columns.c_str(), -1, &st, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
            while (sqlite3_step(st) == SQLITE_ROW) {
                // Every column is noted as Text, whatever its declared type. That holds because
                // the table is used only if `texts` is still true after the last column.
                table.columns.push_back(
                    {reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), ColumnType::Text});
                // The declared type must be exactly "text"; one "double" or "text(50)" column is
                // enough to leave the whole table as it is.
                texts = texts &&
                        std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 1))) ==
                            "text";
            }
        }
        // Has no effect on a null statement, which is what a failed prepare leaves behind.
        sqlite3_finalize(st);
        // Rowid order is the order of insertion. Cases such as
        // IntersectionRepeatsComeInTableTwoOrder compare row order, so the copy must not change
        // it.
        const std::string rows = "select * from \"" + name + "\" order by rowid";
        if (texts && !table.columns.empty() &&
            sqlite3_prepare_v2(raw, rows.c_str(), -1, &st, nullptr) == SQLITE_OK) {
            while (sqlite3_step(st) == SQLITE_ROW) {
                std::vector<Value> row;
                for (int c = 0; c < sqlite3_column_count(st); ++c) {
                    const auto* cell = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
                    // A null pointer means SQL NULL, which has to stay apart from empty text: NULL
                    // keys match nothing in a join.
                    row.push_back(cell ? Value::ofText(cell) : Value::null());
                }
                table.rows.push_back(std::move(row));
            }
            sqlite3_finalize(st);
        }
        sqlite3_close(raw);
        // Tables with other column types stay as SQLite made them, so in the held run a case with
        // a double column still reads that table from the file.
        if (!texts || table.columns.empty()) continue;
        // The key is the DATABASE path and the table name joined by "|", and has to agree with the
        // source named in the SELECT below.
        driver.sources["/dialect|" + name] = std::move(table);
        // The old table must go first, because a make-table query fails with Exists when its
        // target is there.
        ASSERT_TRUE(db.connection.execute("DROP TABLE [" + name + "]"));
        ASSERT_TRUE(db.connection.execute("SELECT * INTO [" + name +
                                          "] FROM [Memory 8.0;DATABASE=/dialect].[" + name + "]"))
            << db.connection.lastError();
    }
}

// Every case runs with SQLite alone (held roads off) and over tables held in
// memory (the tables its first statements make read in from outside).
class DialectTest : public ::testing::TestWithParam<std::tuple<DialectCase, bool>> {};

// Runs one case in one mode. A setup statement that fails ends the case at once; a wrong error or
// result is recorded as a failure of the case.
TEST_P(DialectTest, Runs) {
    const DialectCase& c = std::get<0>(GetParam());
    const bool heldRoads = std::get<1>(GetParam());
    // Starts from the options in force and changes one switch, so both runs are alike in
    // everything else.
    EngineOptions options = engineOptions();
    options.heldRoads = heldRoads;
    ScopedEngineOptions mode(options);
    // Declared before the database, so the driver outlives the connection that reads through it.
    RegisteredMemoryDriver driver{"Memory 8.0"};
    WorkDbFixture db;
    ASSERT_TRUE(db.connection.isOpen()) << db.connection.lastError();
    // The leading statements that make and fill tables.
    std::size_t made = 0;
    std::vector<std::string> tables;
    // Counts the leading CREATE TABLE and INSERT INTO statements. For a case on kTwoTables that is
    // 4, with both tables listed, and they are re-imported just before statement 4, counted from
    // 0. The last statement of a case that expects an error is never counted, since it makes
    // nothing: TooManyColumnsToldInChinese has one CREATE TABLE, so `made` stays 0.
    while (made < c.statements.size() &&
           (made + 1 < c.statements.size() || c.error == ErrorKind::None) &&
           (!createdTable(c.statements[made]).empty() ||
            c.statements[made].rfind("INSERT INTO ", 0) == 0)) {
        if (!createdTable(c.statements[made]).empty())
            tables.push_back(createdTable(c.statements[made]));
        ++made;
    }
    for (std::size_t i = 0; i < c.statements.size(); ++i) {
        // Comes before the statement at `made`, which is the first that may use the tables or
        // build an index on them.
        if (heldRoads && i == made) holdTables(db, *driver, tables);
        bool last = i + 1 == c.statements.size();
        bool ok = db.connection.execute(c.statements[i]).isOk();
        if (last && c.error != ErrorKind::None) {
            EXPECT_FALSE(ok) << c.statements[i];
            EXPECT_EQ(db.connection.lastStatus().kind(), c.error) << db.connection.lastError();
            // Looks for a part of the message only, so its wording can change around the names and
            // terms that matter.
            EXPECT_NE(db.connection.lastError().find(c.message), std::string::npos)
                << db.connection.lastError();
            EXPECT_FALSE(db.connection.lastError().empty());
        } else {
            // Stops here because later statements need what this one made; going on would only add
            // errors that follow from the first.
            ASSERT_TRUE(ok) << c.statements[i] << "\n" << db.connection.lastError();
            // A success must also clear the error text of whatever ran before.
            EXPECT_TRUE(db.connection.lastError().empty());
        }
    }
    // When every statement makes or fills a table, the loop ends before `i` reaches `made`, so the
    // tables are re-imported here, before the query. InUsesTheTextComparison is such a case: two
    // statements, both counted.
    if (heldRoads && made == c.statements.size()) holdTables(db, *driver, tables);
    if (c.query.empty()) return;
    std::vector<std::string> got = db.query(c.query);
    std::vector<std::string> want = c.rows;
    // Sorts from the second line on, so the header stays first. The size checks also keep begin()
    // + 1 from passing the end of an empty result.
    if (c.anyOrder && got.size() > 1 && want.size() > 1) {
        std::sort(got.begin() + 1, got.end());
        std::sort(want.begin() + 1, want.end());
    }
    EXPECT_EQ(got, want);
    Connection::fileRemoved(db.path);
}

// Combine pairs each case with false and true, which gives the two runs.
INSTANTIATE_TEST_SUITE_P(Cases, DialectTest,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<DialectCase, bool>>& info) {
                             // The suffix keeps the two names of a case apart, as GoogleTest
                             // requires, and shows which mode failed.
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_Held" : "_Sqlite");
                         });

// A make-table query that fails after some rows were written leaves no table.
TEST(MakeTable, FailingHalfWayLeavesNothing) {
    WorkDbFixture db;
    ASSERT_TRUE(db.connection.execute("CREATE TABLE t (F1 text)"));
    // The first two values are valid JSON and the third is not, so json() below fails only after
    // two rows have been produced.
    ASSERT_TRUE(db.connection.execute("INSERT INTO t VALUES ('1'), ('2'), ('{bad')"));
    EXPECT_FALSE(db.connection.execute("select json(F1) as j into r from t"));
    // Asks the schema itself, so an empty table left behind by the failed query would be noticed
    // as well.
    EXPECT_EQ(db.query("select count(*) as n from sqlite_schema where name = 'r'"),
              (std::vector<std::string>{"n", "0"}));
    // and the name is free for the next try
    EXPECT_TRUE(db.connection.execute("select F1 into r from t")) << db.connection.lastError();
}

TEST(MakeTable, FailedAddIdentityLeavesTableAsItWas) {
    WorkDbFixture db;
    ASSERT_TRUE(db.connection.execute("CREATE TABLE t (F1 text, id text)"));
    // Fails because the table already has an id column. Adding a numbered column takes more than
    // one change to the table, and none of them may remain.
    EXPECT_FALSE(db.connection.execute("alter table t add id int identity(1,1)"));
    // The condition lets no row through, so the result is the header alone and shows that the
    // columns are the two it started with.
    EXPECT_EQ(db.query("select * from t where 1 = 0"), (std::vector<std::string>{"F1|id"}));
}

}  // namespace
}  // namespace varnel::engine::test
