// Rows written into a database in bulk: a text file or an outside table read
// into a user's database (several rows to a statement, the rows of a text
// file held while the batch before is stored), and the rows of a scratch
// database's held-only table stored when a statement SQLite runs needs them.
// The file must hold every row, in order, exactly as read; a read that fails
// part way must leave the database file as it was.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <optional>
#include <sstream>

#include "EngineTestSupport.h"
#include "MemoryDriver.h"
#include "operations/Drivers.h"
#include "operations/Statements.h"

namespace varnel::engine::test {
namespace {

using Lines = std::vector<std::string>;

std::string contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Every row of `table` in rowid order as "a|b|c" (NULL as ∅), read from the
// file by SQLite itself, not through the engine.
Lines storedRows(const std::string& path, const std::string& table) {
    sqlite3* raw = nullptr;
    Lines lines;
    if (sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(raw);
        return {"cannot open"};
    }
    sqlite3_stmt* st = nullptr;
    const std::string text = "SELECT * FROM \"" + table + "\" ORDER BY rowid";
    if (sqlite3_prepare_v2(raw, text.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        lines.push_back(std::string("ERROR: ") + sqlite3_errmsg(raw));
    } else {
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::string line;
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                if (c) line += "|";
                const auto* t = sqlite3_column_text(st, c);
                line += t ? reinterpret_cast<const char*>(t) : "∅";
            }
            lines.push_back(line);
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(raw);
    return lines;
}

// A text file of `lines` records under the header F1..F4, made so that the
// rows differ from each other and cover what a record can be: Chinese
// text, empty fields (NULL), quoted delimiters and line breaks, a record
// short of fields (the rest NULL) and one with a field too many (ignored).
// Gives the file's text and the rows it must store.
std::pair<std::string, Lines> textFile(int lines) {
    std::string text = "F1,F2,F3,F4\r\n";
    Lines rows;
    for (int i = 0; i < lines; ++i) {
        const std::string n = std::to_string(i);
        switch (i % 6) {
            case 0:
                text += "k" + n + ",名" + n + "," + n + ",备注\r\n";
                rows.push_back("k" + n + "|名" + n + "|" + n + "|备注");
                break;
            case 1:
                text += "k" + n + ",," + n + ",\r\n";
                rows.push_back("k" + n + "|∅|" + n + "|∅");
                break;
            case 2:
                text += "\"k" + n + ",x\",\"两\r\n行\"," + n + ",\"\"\"引\"\"\"\r\n";
                rows.push_back("k" + n + ",x|两\r\n行|" + n + "|\"引\"");
                break;
            case 3:
                text += "k" + n + "\r\n";
                rows.push_back("k" + n + "|∅|∅|∅");
                break;
            case 4:
                text += "k" + n + ",a,b,c,多余\r\n";
                rows.push_back("k" + n + "|a|b|c");
                break;
            default:
                text += ",,," + n + "\r\n";
                rows.push_back("∅|∅|∅|" + n);
                break;
        }
    }
    return {text, rows};
}

class BulkWriteTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ops::registerDrivers(); }

    std::string writeFile(const std::string& name, const std::string& text) {
        const std::string path = db.dir.file(name);
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    WorkDbFixture db;
};

// Row counts on both sides of a statement's group of rows (32 for four
// columns) and of a batch read at a time (2,048).
const int kCounts[] = {1, 31, 32, 33, 2047, 2048, 2049, 4100};

TEST_F(BulkWriteTest, TextFileIntoAUsersDatabaseStoresAndHoldsEveryRowInOrder) {
    for (const int count : kCounts) {
        SCOPED_TRACE(count);
        const auto [text, rows] = textFile(count);
        const std::string table = "表" + std::to_string(count);
        const std::string file = writeFile(table + ".csv", text);
        ASSERT_TRUE(db.connection.execute(ops::textImportStatement(table, file)))
            << db.connection.lastError();
        EXPECT_EQ(storedRows(db.path, table), rows);
        // The rows held beside the file are the same, and answer the scan.
        Lines expected = rows;
        expected.insert(expected.begin(), "F1|F2|F3|F4");
        EXPECT_EQ(db.query("select * from " + table), expected);
        EXPECT_EQ(db.connection.inMemoryOperator(), "scan");
    }
}

// An operator's result stored into a new table of a user's database goes in
// several rows to a statement too: the file holds exactly the rows SQLite
// itself stores for the same statement, in the same order, whatever their
// number against the statement's group and the block gathered.
TEST_F(BulkWriteTest, OperatorResultIntoAUsersDatabaseHoldsSqlitesRowsInOrder) {
    for (const int count : kCounts) {
        SCOPED_TRACE(count);
        const std::string n = std::to_string(count);
        const std::string one = "甲" + n, two = "乙" + n;
        ASSERT_TRUE(db.connection.execute(
            ops::textImportStatement(one, writeFile(one + ".csv", textFile(count).first))));
        // Table two: every other key of table one, some twice.
        ASSERT_TRUE(db.connection.execute(ops::textImportStatement(
            two, writeFile(two + ".csv", textFile(count + count / 2).first))));
        ASSERT_TRUE(db.connection.execute("ALTER TABLE " + one + " ADD id int identity(1,1)"));
        struct Case {
            const char* operatorName;
            std::string select;  // up to " INTO "
            std::string from;    // after the target
        };
        const Case cases[] = {
            {"hash join", "select " + one + ".F1, " + one + ".F2, " + two + ".F4",
             " from " + one + ", " + two + " where (" + one + ".F1 = " + two + ".F1)"},
            {"hash join", "select " + two + ".F2, " + one + ".F3, " + two + ".F1",
             " from " + two + ", " + one + " where (" + two + ".F1 = " + one + ".F1)"},
            {"group minimum", "SELECT MIN(id) AS n", " FROM " + one + " GROUP BY F2"},
            {"scan", "SELECT *", " FROM " + one},
        };
        int i = 0;
        for (const Case& c : cases) {
            const std::string held = "h" + n + "_" + std::to_string(i);
            const std::string plain = "s" + n + "_" + std::to_string(i++);
            ASSERT_TRUE(db.connection.execute(c.select + " INTO " + held + c.from))
                << db.connection.lastError();
            EXPECT_EQ(db.connection.inMemoryOperator(), c.operatorName);
            {
                ScopedEngineOptions sqliteOnly(ScopedEngineOptions::heldRoadsOff());
                ASSERT_TRUE(db.connection.execute(c.select + " INTO " + plain + c.from))
                    << db.connection.lastError();
                EXPECT_EQ(db.connection.inMemoryOperator(), "");
            }
            const Lines stored = storedRows(db.path, held);
            EXPECT_EQ(stored, storedRows(db.path, plain)) << c.select;
            EXPECT_FALSE(stored.empty());
        }
    }
}

TEST_F(BulkWriteTest, OutsideTableOfValuesIsStoredRowByRowAsReadWhateverItsSize) {
    RegisteredMemoryDriver driver{"Memory 8.0"};
    for (const int count : kCounts) {
        SCOPED_TRACE(count);
        MemoryTable sheet;
        sheet.columns = {{"F1", ColumnType::Text},
                         {"F2", ColumnType::Number},
                         {"F3", ColumnType::Date},
                         {"F4", ColumnType::Boolean}};
        Lines expected{"F1|F2|F3|F4"};
        for (int i = 0; i < count; ++i) {
            const std::string n = std::to_string(i);
            std::vector<Value> row{i % 7 == 0 ? Value::null() : Value::ofText("编号" + n),
                                   i % 5 == 0 ? Value::ofText("n/a") : Value::ofNumber(i + 0.25),
                                   i % 3 == 0 ? Value::null() : Value::ofDate("2024-02-29"),
                                   Value::ofBoolean(i % 2 == 0)};
            std::string line;
            for (std::size_t c = 0; c < row.size(); ++c)
                line += (c ? "|" : "") + (row[c].isNull() ? std::string("∅") : storedText(row[c]));
            expected.push_back(line);
            sheet.rows.push_back(std::move(row));
        }
        const std::string sheetName = "S" + std::to_string(count) + "$";
        driver->sources["/data/a.xls|" + sheetName] = sheet;
        const std::string table = "表" + std::to_string(count);
        ASSERT_TRUE(db.connection.execute("SELECT * INTO " + table +
                                          " FROM [Memory 8.0;DATABASE=/data/a.xls].[" + sheetName +
                                          "]"))
            << db.connection.lastError();
        ScopedEngineOptions sqliteOnly(ScopedEngineOptions::heldRoadsOff());
        EXPECT_EQ(db.query("select * from " + table), expected);
    }
}

TEST_F(BulkWriteTest, ReadFailingPartWayLeavesTheUsersDatabaseFileAsItWas) {
    ASSERT_TRUE(db.connection.execute("CREATE TABLE 旧表 (x text)"));
    ASSERT_TRUE(db.connection.execute("INSERT INTO 旧表 VALUES ('留着')"));
    // Thousands of good records, many statements' worth, then a quote that
    // never closes: the file is found bad only at its end.
    const std::string good = textFile(5000).first;
    const std::string badText = good + "k1,\"没有配对\r\n";
    RegisteredMemoryDriver driver{"Memory 8.0"};
    MemoryTable sheet;
    sheet.columns = {{"F1", ColumnType::Text}, {"F2", ColumnType::Number}};
    for (int i = 0; i < 5000; ++i)
        sheet.rows.push_back({Value::ofText("k" + std::to_string(i)), Value::ofNumber(i)});
    driver->sources["/data/a.xls|Sheet1$"] = sheet;
    driver->failReadAfter = 4000;

    const std::string before = contentOf(db.path);
    const std::string bad = writeFile("坏.csv", badText);
    EXPECT_FALSE(db.connection.execute(ops::textImportStatement("表一", bad)));
    EXPECT_EQ(db.connection.lastStatus().kind(), ErrorKind::Corrupt);
    EXPECT_FALSE(db.connection.execute(
        "SELECT * INTO 表二 FROM [Memory 8.0;DATABASE=/data/a.xls].[Sheet1$]"));
    EXPECT_EQ(contentOf(db.path), before);
    EXPECT_EQ(db.query("select name from sqlite_schema"), (Lines{"name", "旧表"}));
    EXPECT_EQ(storedRows(db.path, "旧表"), (Lines{"留着"}));
}

TEST_F(BulkWriteTest, HeldOnlyRowsOfAScratchDatabaseAreStoredInOrderWhenSqliteNeedsThem) {
    Connection::markScratch(db.path);
    for (const int count : kCounts) {
        SCOPED_TRACE(count);
        const auto [text, rows] = textFile(count);
        const std::string table = "表" + std::to_string(count);
        const std::string file = writeFile(table + ".csv", text);
        ASSERT_TRUE(db.connection.execute(ops::textImportStatement(table, file)))
            << db.connection.lastError();
        // Held only: the table is in the file, its rows not yet.
        EXPECT_TRUE(storedRows(db.path, table).empty());
        // A statement no operator runs makes SQLite read the table.
        EXPECT_EQ(db.query("select count(*) as n from " + table + " where F2 is null or 1 = 1"),
                  (Lines{"n", std::to_string(count)}));
        EXPECT_EQ(db.connection.inMemoryOperator(), "");
        EXPECT_EQ(storedRows(db.path, table), rows);
    }
    Connection::fileRemoved(db.path);
}

TEST_F(BulkWriteTest, RowsPastTheHoldLimitOfAScratchDatabaseAreStoredAtOnceAsRead) {
    Connection::markScratch(db.path);
    // No room at all: the file is read again and stored as it is read.
    ScopedEngineOptions noRoom(ScopedEngineOptions::holdLimit(1));
    for (const int count : kCounts) {
        SCOPED_TRACE(count);
        const auto [text, rows] = textFile(count);
        const std::string table = "表" + std::to_string(count);
        const std::string file = writeFile(table + ".csv", text);
        ASSERT_TRUE(db.connection.execute(ops::textImportStatement(table, file)))
            << db.connection.lastError();
        EXPECT_EQ(storedRows(db.path, table), rows);
    }
    Connection::fileRemoved(db.path);
}

}  // namespace
}  // namespace varnel::engine::test
