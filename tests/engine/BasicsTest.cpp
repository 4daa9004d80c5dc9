// The pieces under the dialect: text comparison, stored values, connection
// strings, tokens, and opening work databases.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "EngineTestSupport.h"
#include "engine/Collation.h"
#include "engine/ConnectionString.h"
#include "engine/Dialect.h"
#include "engine/Recordset.h"
#include "engine/WorkDatabaseFile.h"
#include "engine/sql/Tokenizer.h"

namespace varnel::engine::test {
namespace {

// Pins down the engine's lower layers one at a time, so a fault in one shows here and not first as
// a wrong query result. The earlier tests call functions on literal input: text comparison and its
// key, number and column type conversion, connection strings, and the splitting of SQL into
// tokens. The later ones work on real files in a scratch directory or a fixture database, and
// check through Connection and Recordset which files are refused, which column types come back and
// how a lock is handled. Each test builds its own data, so they can run in any order.
struct CompareCase {
    const char* a;
    const char* b;
    int expected;
};

TEST(Collation, ComparesLettersWithoutCaseAndIgnoresTrailingBlanks) {
    // Only trailing blanks are dropped: a leading blank or a trailing tab still counts. 'Z' after
    // '_' holds only when letters compare as lower case, since 0x5A is below 0x5F but 'z', 0x7A,
    // is above it. Broken UTF-8 must have a fixed place too: a cut-off character sorts after the
    // whole one, "X\xe4\xb8" after "X中", which plain byte order would reverse.
    const CompareCase cases[] = {
        {"abc", "ABC", 0},
        {"abc  ", "abc", 0},
        {" abc", "abc", -1},
        {"abc", "abd", -1},
        {"ab", "abc", -1},
        {"", "   ", 0},
        {"Straße", "STRASSE", 1},
        {"Ä", "ä", 0},
        {"Ω", "ω", 0},
        {"Д", "д", 0},
        {"Ａ", "ａ", 0},
        {"表一", "表一 ", 0},
        {"表一", "表二", -1},
        {"a\tb", "A\tB", 0},
        {"abc\t", "abc", 1},
        {"Z", "_", 1},
        {"\xff", "a", 1},
        {"\xe4\xb8", "\xe4", 1},
        {"X\xe4\xb8", "X中", 1},
        {"long prefix 中文A", "LONG PREFIX 中文a ", 0},
        {"long prefix 中文A", "long prefix 中文B", -1},
        {"12345678Ä", "12345678ä", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        // Compared with the exact number, so compareText has to return -1, 0 or 1, not merely a
        // value of the right sign.
        EXPECT_EQ(compareText(c.a, c.b), c.expected);
        // Swapping the texts must negate the result; sorting and index lookups rely on an order
        // that agrees with itself in both directions.
        EXPECT_EQ(compareText(c.b, c.a), -c.expected);
        // The key the hash tables and the summary use: equal exactly when
        // the texts compare equal.
        EXPECT_EQ(collationKey(c.a) == collationKey(c.b), c.expected == 0);
    }
}

// Whole numbers are written out in full up to 1e21, while -1e22 takes an exponent; at the small
// end 5e-7 is still plain and 1e-9 is not. Negative zero loses its sign, so it gives the same text
// as zero. The smallest double, 4.9e-324, needs just the digit 5 to read back as itself.
TEST(Values, NumbersAreStoredAsShortestExactDecimal) {
    const std::pair<double, const char*> cases[] = {
        {123, "123"},
        {0.1, "0.1"},
        {1234567.891, "1234567.891"},
        {-2.5, "-2.5"},
        {-0.0, "0"},
        {1e20, "100000000000000000000"},
        {1.0 / 3, "0.3333333333333333"},
        {5e-7, "0.0000005"},
        // beyond plain decimals' range: the shortest round-trip digits with an exponent
        {1.5e300, "1.5e+300"},
        {1e21, "1000000000000000000000"},
        {-1e22, "-1e+22"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {1e-9, "1e-09"},
        {4.9e-324, "5e-324"},
    };
    for (auto [value, text] : cases) EXPECT_EQ(formatNumber(value), text);
    // Infinity has no decimal digits, so it gives empty text and not a word such as "inf".
    EXPECT_EQ(formatNumber(std::numeric_limits<double>::infinity()), "");
}

// The column type says how to try to read the text, and text that does not fit stays Text instead
// of failing: "abc" in a Number column keeps its content.
TEST(Values, StoredTextReadsBackByColumnType) {
    EXPECT_EQ(valueOfStored("0.1", ColumnType::Number).kind, Value::Kind::Number);
    EXPECT_EQ(valueOfStored("0.1", ColumnType::Number).number, 0.1);
    EXPECT_EQ(valueOfStored("abc", ColumnType::Number).kind, Value::Kind::Text);
    EXPECT_EQ(valueOfStored("2024-01-02", ColumnType::Date).kind, Value::Kind::Date);
    EXPECT_EQ(valueOfStored("2024-01-02 03:04:05", ColumnType::Date).kind, Value::Kind::Date);
    // A date needs two-digit months and days; "2024-1-2" is left as text.
    EXPECT_EQ(valueOfStored("2024-1-2", ColumnType::Date).kind, Value::Kind::Text);
    // Booleans are read without regard to case and carried in the number field as 1 or 0.
    EXPECT_EQ(valueOfStored("TRUE", ColumnType::Boolean).number, 1);
    EXPECT_EQ(valueOfStored("false", ColumnType::Boolean).number, 0);
    EXPECT_EQ(valueOfStored("123", ColumnType::Text).kind, Value::Kind::Text);
}

// A type survives being written into a table definition and read back, which needs a different
// declared name for each of the five types.
TEST(Values, DeclaredTypesRoundTrip) {
    for (ColumnType t : {ColumnType::Text, ColumnType::Number, ColumnType::Date,
                         ColumnType::Boolean, ColumnType::Integer})
        EXPECT_EQ(columnTypeOfDeclared(declaredType(t)), t);
    // The length in parentheses plays no part in choosing the type.
    EXPECT_EQ(columnTypeOfDeclared("varchar(50)"), ColumnType::Text);
    EXPECT_EQ(columnTypeOfDeclared("long"), ColumnType::Integer);
    EXPECT_EQ(columnTypeOfDeclared("datetime"), ColumnType::Date);
    EXPECT_EQ(columnTypeOfDeclared("bit"), ColumnType::Boolean);
    EXPECT_EQ(columnTypeOfDeclared("currency"), ColumnType::Number);
}

TEST(ConnectionString, ParsesTheFormsInUse) {
    auto a = ConnectionString::parse(
        "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/run/结果表.mdb;Persist Security Info=False");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->provider(), "Microsoft.Jet.OLEDB.4.0");
    EXPECT_EQ(a->dataSource(), "/run/结果表.mdb");
    // Keys are found without regard to case, while the value keeps the case it was written in.
    EXPECT_EQ(a->get("PERSIST security info"), "False");

    // Semicolons inside the quotes belong to the value, so HDR and IMEX stay part of the extended
    // properties and do not become keys of their own.
    auto b = ConnectionString::parse(
        "provider=microsoft.jet.oledb.4.0;extended properties='Excel 8.0;HDR=NO;IMEX=1;';data "
        "source=/a/b c.xls");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->extendedProperties(), "Excel 8.0;HDR=NO;IMEX=1;");
    EXPECT_EQ(b->dataSource(), "/a/b c.xls");

    // A doubled quote inside a quoted value stands for one quote. Blanks around keys, values and
    // '=' are dropped, and a closing semicolon adds no entry.
    auto c = ConnectionString::parse("Data Source=\"/x;y/it\"\"s.mdb\" ; Provider = p ;");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->dataSource(), "/x;y/it\"s.mdb");
    EXPECT_EQ(c->provider(), "p");

    // Three malformed forms give no result at all, not a partial one: a quote left open, an entry
    // without '=', and text between a closing quote and the next semicolon.
    EXPECT_FALSE(ConnectionString::parse("Data Source='/unclosed"));
    EXPECT_FALSE(ConnectionString::parse("justtext"));
    EXPECT_FALSE(ConnectionString::parse("a='x' junk;b=1"));
}

// Each value must come back unchanged with Provider still read after it. A semicolon would
// otherwise end the value early, a value holding both kinds of quote needs one kind doubled, and
// the blank in " lead" would be trimmed if it were not quoted.
TEST(ConnectionString, QuoteMakesAnyValueOneValue) {
    for (std::string v : {"/plain/path.mdb", "/a;b/c.mdb", "/it's;x", "/say \"hi\";'x'", " lead"}) {
        auto cs =
            ConnectionString::parse("Data Source=" + ConnectionString::quote(v) + ";Provider=p");
        ASSERT_TRUE(cs) << v;
        EXPECT_EQ(cs->dataSource(), v);
        EXPECT_EQ(cs->provider(), "p");
    }
    EXPECT_EQ(ConnectionString::quote("/plain/path.mdb"), "/plain/path.mdb");
}

// A bracketed source, the dot and the table name after it form one External token, so the whole
// statement comes to 12 tokens and the second source is v[5]. Inside brackets "]]" stands for one
// "]", which turns "/p;q]].xls" into "/p;q].xls".
TEST(Tokenizer, ExternalTablesNamesAndStrings) {
    auto t = sql::tokenize(
        "SELECT * INTO [Text;DATABASE=/d/].r.csv FROM [Excel "
        "8.0;HDR=NO;IMEX=1;DATABASE=/p;q]].xls].[Sheet1$] "
        "WHERE [a]]b]![表一]='x''y'");
    ASSERT_TRUE(t) << t.status().message();
    const auto& v = *t;
    ASSERT_EQ(v.size(), 12u);
    EXPECT_EQ(v[3].kind, sql::TokenKind::External);
    EXPECT_EQ(v[3].external.driver, "Text");
    EXPECT_EQ(v[3].external.option("DATABASE"), "/d/");
    // Without brackets the table name still takes in its dot, so "r.csv" is not split into two
    // names.
    EXPECT_EQ(v[3].external.table, "r.csv");
    EXPECT_EQ(v[5].external.driver, "Excel 8.0");
    EXPECT_EQ(v[5].external.option("DATABASE"), "/p;q].xls");
    EXPECT_EQ(v[5].external.option("HDR"), "NO");
    EXPECT_EQ(v[5].external.table, "Sheet1$");
    EXPECT_EQ(v[7].kind, sql::TokenKind::Name);
    EXPECT_EQ(v[7].text, "a]b");
    EXPECT_TRUE(v[8].isPunct("!"));
    EXPECT_EQ(v[9].text, "表一");
    EXPECT_EQ(v[11].kind, sql::TokenKind::String);
    EXPECT_EQ(v[11].text, "x'y");
}

TEST(Dialect, BracketNameAndExternalTableText) {
    EXPECT_EQ(bracketName("a]b"), "[a]]b]");
    ExternalTable t{"Text", {{"DATABASE", "/o]ut/"}, {"FMT", "Delimited"}}, "r x.csv"};
    // DATABASE is written last although the options list it first, and the "]" in its path is
    // doubled so that it does not close the bracket.
    EXPECT_EQ(externalTableText(t), "[Text;FMT=Delimited;DATABASE=/o]]ut/].[r x.csv]");
    auto tokens = sql::tokenize(externalTableText(t));
    ASSERT_TRUE(tokens);
    ASSERT_EQ(tokens->size(), 1u);
    EXPECT_EQ((*tokens)[0].external.option("DATABASE"), "/o]ut/");
    EXPECT_EQ((*tokens)[0].external.table, "r x.csv");
}

TEST(WorkDatabaseOpen, ForeignFileRefusedUntouched) {
    ScratchDir dir;
    std::string path = dir.file("结果表.mdb");
    const std::string content =
        "not a database, just some bytes that must stay exactly as they are";
    // The unnamed stream is closed at the end of this statement, so the bytes are on file before
    // open looks at them.
    std::ofstream(path, std::ios::binary) << content;
    Connection c;
    EXPECT_FALSE(c.open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path));
    EXPECT_EQ(c.lastStatus().kind(), ErrorKind::Corrupt);
    EXPECT_NE(c.lastError().find(path), std::string::npos);
    // A refused open leaves the connection closed, so a later statement cannot reach the file
    // either.
    EXPECT_FALSE(c.execute("CREATE TABLE t (F1 text)"));
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), content);
}

TEST(WorkDatabaseOpen, SqliteFileOfAnotherProgramRefused) {
    ScratchDir dir;
    std::string path = dir.file("other.db");
    {
        WorkDbFixture db;  // a Varnel file, then its id changed
        db.connection.close();
        std::ifstream in(db.path, std::ios::binary);
        std::string bytes(std::istreambuf_iterator<char>(in), {});
        // SQLite keeps the application id big-endian in header bytes 68 to 71. Clearing the last
        // byte changes the id and leaves the rest of the database as it was, so the refusal must
        // come from the id.
        bytes[71] = 0;
        std::ofstream(path, std::ios::binary) << bytes;
    }
    EXPECT_EQ(checkWorkDatabaseFile(path).kind(), ErrorKind::Corrupt);
    EXPECT_EQ(checkWorkDatabaseFile(dir.file("absent.mdb")).kind(), ErrorKind::NotFound);
    Connection c;
    EXPECT_FALSE(c.open("Data Source=" + path));
    EXPECT_FALSE(c.open("Data Source=" + dir.file("absent.mdb")));
    EXPECT_EQ(c.lastStatus().kind(), ErrorKind::NotFound);
    EXPECT_FALSE(c.open("Provider=Microsoft.Jet.OLEDB.4.0"));
}

TEST(Recordset, ReportsAdoTypesOfEveryColumnKind) {
    WorkDbFixture db;
    ASSERT_TRUE(db.connection.execute("CREATE TABLE t (a text(50), b double, c datetime, d bit)"));
    ASSERT_TRUE(db.connection.execute("ALTER TABLE t ADD id int identity(1,1)"));
    Recordset rs;
    ASSERT_TRUE(rs.attach(db.connection));
    ASSERT_TRUE(rs.open("[t]"));
    ASSERT_EQ(rs.fieldCount(), 5);
    // In column order: text gives 202, double 5, datetime 7, bit 11 and the identity column 3.
    const int expected[] = {202, 5, 7, 11, 3};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(rs.fieldType(i), expected[i]) << rs.fieldName(i);
    EXPECT_EQ(rs.fieldName(4), "id");
    // An index outside the fields gives an empty name or type 0, not an error.
    EXPECT_EQ(rs.fieldName(5), "");
    EXPECT_EQ(rs.fieldType(-1), 0);
    // A failed open also clears the fields of the table opened before, and the recordset can still
    // be opened again afterwards.
    EXPECT_FALSE(rs.open("missing"));
    EXPECT_EQ(rs.fieldCount(), 0);
    EXPECT_TRUE(rs.open("T"));  // names without regard to ASCII case
}

TEST(Recordset, MakeTableKeepsTypesOfItsColumns) {
    WorkDbFixture db;
    ASSERT_TRUE(db.connection.execute("CREATE TABLE t (a text, b double, c date)"));
    ASSERT_TRUE(db.connection.execute("alter table t add id int identity(1,1)"));
    // SQLite reports no declared type for an expression such as min(id), so the integer type of
    // the new ID column has to be carried over by the engine.
    ASSERT_TRUE(db.connection.execute("select min(id) as ID, b, c, a into r from t group by a"));
    Recordset rs;
    ASSERT_TRUE(rs.attach(db.connection));
    ASSERT_TRUE(rs.open("r"));
    ASSERT_EQ(rs.fieldCount(), 4);
    EXPECT_EQ(rs.fieldType(0), 3);
    EXPECT_EQ(rs.fieldType(1), 5);
    EXPECT_EQ(rs.fieldType(2), 7);
    EXPECT_EQ(rs.fieldType(3), 202);
}

// Another process holding the work database is waited for a moment; one
// that keeps it is reported in Chinese, not as SQLite's "database is locked".
TEST(Connection, ALockedWorkDatabaseIsWaitedForThenReported) {
    WorkDbFixture db;
    ASSERT_TRUE(db.connection.execute("CREATE TABLE t (F1 text)"));
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(db.path.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    // The main thread leaves `other` alone until the join, so the handle is used by one thread at
    // a time. The insert below can succeed only if the engine keeps trying for the 300 ms the lock
    // is held.
    std::thread release([other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    });
    EXPECT_TRUE(db.connection.execute("INSERT INTO t VALUES ('a')")) << db.connection.lastError();
    release.join();

    // This time nothing releases the lock, so the engine's wait must run out and end in an error.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_FALSE(db.connection.execute("INSERT INTO t VALUES ('b')"));
    EXPECT_EQ(db.connection.lastStatus().kind(), ErrorKind::IoError);
    EXPECT_NE(db.connection.lastError().find("另一个程序"), std::string::npos)
        << db.connection.lastError();
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // Just the first insert counts: the one that timed out must not have left its row behind.
    EXPECT_EQ(db.query("select count(*) as n from t"), (std::vector<std::string>{"n", "1"}));
}

TEST(Connection, ExecuteOnClosedConnectionFails) {
    Connection c;
    EXPECT_FALSE(c.execute("select 1"));
    EXPECT_FALSE(c.lastError().empty());
}

}  // namespace
}  // namespace varnel::engine::test
