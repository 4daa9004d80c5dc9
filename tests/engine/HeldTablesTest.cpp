// Tables read in are held in memory and the comparisons and the
// de-duplication run over them: the rows must be exactly SQLite's, in
// SQLite's order, and what is held must never outlive a change to the table.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <cctype>
#include <future>
#include <optional>
#include <random>
#include <thread>

#include "EngineTestSupport.h"
#include "MemoryDriver.h"
#include "engine/Collation.h"
#include "engine/Recordset.h"
#include "engine/memory/HeldTables.h"
#include "engine/plan/StatementForm.h"
#include "operations/Statements.h"
#include "workdb/Compaction.h"

namespace varnel::engine::test {
namespace {

using Lines = std::vector<std::string>;

Value text(const char* t) {
    return Value::ofText(t);
}

MemoryTable tableOf(std::vector<Column> columns, std::vector<std::vector<Value>> rows) {
    MemoryTable t;
    t.columns = std::move(columns);
    t.rows = std::move(rows);
    return t;
}

// Keys equal by case (Latin Extended-A too), trailing blanks and full-width letters, keys that
// differ by a leading blank, empty keys (NULL and ""), repeated keys on both
// sides; a number column stored as its text.
MemoryTable tableOne() {
    return tableOf({{"F1", ColumnType::Text}, {"F2", ColumnType::Text}, {"F3", ColumnType::Number}},
                   {{text("a1"), text("张三"), Value::ofNumber(1)},
                    {text("A2"), text("李四"), Value::ofNumber(2.5)},
                    {text("a2 "), text("李四乙"), Value::null()},
                    {Value::null(), text("空键"), Value::ofNumber(4)},
                    {text("x9"), text("赵六"), Value::ofNumber(5)},
                    {text(""), text("空串"), Value::ofNumber(6)},
                    {text("Ａ"), text("全角"), Value::ofNumber(7)},
                    {text(" a3"), text("前空格"), Value::ofNumber(8)},
                    {text("A1"), text("张三乙"), Value::ofNumber(9)},
                    {text("Ā键"), text("拉丁扩展"), Value::ofNumber(10)}});
}

MemoryTable tableTwo() {
    return tableOf({{"K", ColumnType::Text}, {"V", ColumnType::Text}},
                   {{text("a2"), text("二")},
                    {text("A1"), text("一")},
                    {Value::null(), text("空")},
                    {text("a2"), text("二乙")},
                    {text("z7"), text("七")},
                    {text(""), text("空串二")},
                    {text("ａ"), text("全角二")},
                    {text("a1  "), text("一乙")},
                    {text("a3"), text("三")},
                    {text("ā键"), text("拉丁扩展二")}});
}

// Rows with repeats that differ only in case or trailing blanks, and empty
// cells (NULL is the same as NULL, not as "").
MemoryTable dedupTable() {
    return tableOf({{"F1", ColumnType::Text}, {"F2", ColumnType::Text}},
                   {{text("甲"), text("ab")},
                    {text("乙"), Value::null()},
                    {text("甲"), text("AB ")},
                    {text("乙"), text("")},
                    {text("乙"), Value::null()},
                    {text("丙"), text("ab")},
                    {text("甲"), text("ab")},
                    {text("乙"), text("")}});
}

// A cell of a table of many rows: now and then NULL or "", else a stem and
// one of `values` numbers, some with a capital first letter, some with
// trailing blanks.
Value randomCell(std::mt19937& random, std::initializer_list<const char*> stems, unsigned values) {
    const unsigned n = random() % 64;
    if (n == 0) return Value::null();
    if (n == 1) return text("");
    std::string t = stems.begin()[n % stems.size()] + std::to_string(random() % values);
    if (n % 7 == 0) t[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(t[0])));
    if (n % 11 == 0) t += "  ";
    return Value::ofText(t);
}

class HeldTablesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        driver->sources["/data/a.xls|Sheet1$"] = tableOne();
        driver->sources["/data/b.xls|Sheet1$"] = tableTwo();
        driver->sources["/data/c.xls|Sheet1$"] = dedupTable();
        Connection::markScratch(db.path);
        ASSERT_TRUE(run("SELECT * INTO 表一 FROM [Memory 8.0;DATABASE=/data/a.xls].[Sheet1$]"));
        ASSERT_TRUE(run("SELECT * INTO 表二 FROM [Memory 8.0;DATABASE=/data/b.xls].[Sheet1$]"));
    }
    void TearDown() override { Connection::fileRemoved(db.path); }

    bool run(const std::string& statement) {
        const bool ok = db.connection.execute(statement).isOk();
        EXPECT_TRUE(ok || !expectOk) << statement << ": " << db.connection.lastError();
        return ok;
    }
    bool held(const std::string& table) { return held::find(key(), table) != nullptr; }
    std::string key() const { return std::filesystem::weakly_canonical(db.path).string(); }
    Lines indexes() {
        return db.query("select name from sqlite_schema where type = 'index' order by name");
    }
    // The rows of `statement` (held tables) into t1 and of the same statement
    // kept from the engine's road by a condition that changes nothing
    // (SQLite) into t2: the same rows in the same order.
    Lines expectSameRows(const std::string& select, const std::string& rest,
                         const std::string& sqliteRest) {
        EXPECT_TRUE(recogniseMakeTable(select + " into t1 " + rest));
        EXPECT_FALSE(recogniseMakeTable(select + " into t2 " + sqliteRest));
        EXPECT_TRUE(run(select + " into t1 " + rest));
        const long long written = db.connection.rowsWritten();
        EXPECT_TRUE(run(select + " into t2 " + sqliteRest));
        const Lines engine = db.query("select * from t1");
        EXPECT_EQ(engine, db.query("select * from t2"));
        EXPECT_EQ(written, static_cast<long long>(engine.size()) - 1);
        run("drop table t1");
        run("drop table t2");
        return engine;
    }

    RegisteredMemoryDriver driver{"Memory 8.0"};
    WorkDbFixture db;
    bool expectOk = true;
};

TEST_F(HeldTablesTest, ComparisonsGiveSqlitesRowsInSqlitesOrder) {
    ASSERT_TRUE(held("表一") && held("表二"));
    for (const bool indexed : {false, true}) {
        SCOPED_TRACE(indexed ? "with the key indexes" : "without indexes");
        if (indexed) {
            ASSERT_TRUE(run("create index idx1 on 表一([F1])"));
            ASSERT_TRUE(run("create index idx2 on 表二([K])"));
        }
        const std::string pairs = "from 表一,表二 where ([表一]![F1]=[表二]![K])";
        const Lines both =
            expectSameRows("select 表一.F2,表二.V,表一.F3", pairs, pairs + " and 1 = 1");
        // Case, trailing blanks, full-width and Latin Extended letters
        // compare equal; a leading blank does not; NULL matches nothing; ""
        // matches "".
        EXPECT_EQ(both,
                  (Lines{"F2|V|F3", "张三|一|1", "张三|一乙|1", "李四|二|2.5", "李四|二乙|2.5",
                         "李四乙|二|∅", "李四乙|二乙|∅", "空串|空串二|6", "全角|全角二|7",
                         "张三乙|一|9", "张三乙|一乙|9", "拉丁扩展|拉丁扩展二|10"}));

        const std::string one =
            "from 表一 where ([表一]![F1] not in ( select [表二]![K] from 表二 "
            "where ([表一]![F1]=[表二]![K])))";
        EXPECT_EQ(expectSameRows("select 表一.F2,表一.F1", one, one + " and 1 = 1"),
                  (Lines{"F2|F1", "空键|∅", "赵六|x9", "前空格| a3"}));
        // Whole rows of table one, held as where they start in it (a row
        // once per match in the pairs).
        const std::string whole = "select 表一.F1,表一.F2,表一.F3";
        EXPECT_EQ(expectSameRows(whole, one, one + " and 1 = 1").size(), 4u);
        EXPECT_EQ(expectSameRows(whole, pairs, pairs + " and 1 = 1").size(), both.size());
        const std::string two =
            "from 表二 where ([表二]![K] not in ( select [表一]![F1] from 表一 "
            "where ([表一]![F1]=[表二]![K])))";
        EXPECT_EQ(expectSameRows("select 表二.V", two, two + " and 1 = 1"),
                  (Lines{"V", "空", "七", "三"}));
    }
}

// Tables of many thousand rows, as the comparison pages see them: table one's
// keys are looked up a block at a time on a second thread while the rows
// found before are sent on. The rows are SQLite's, in SQLite's order, with
// keys repeated on both sides (in other capitals, with trailing blanks) and
// empty; a target that fails part way ends the statement with its error.
TEST_F(HeldTablesTest, ComparisonsOfLargeTablesGiveSqlitesRows) {
    std::mt19937 random(7);
    auto key = [&] { return randomCell(random, {"k"}, 5000); };
    MemoryTable one = tableOf({{"F1", ColumnType::Text}, {"F2", ColumnType::Text}}, {});
    for (int i = 0; i < 60000; ++i) one.rows.push_back({key(), Value::ofText(std::to_string(i))});
    MemoryTable two = tableOf({{"K", ColumnType::Text}, {"V", ColumnType::Text}}, {});
    for (int i = 0; i < 7000; ++i)
        two.rows.push_back({key(), Value::ofText("v" + std::to_string(i))});
    driver->sources["/data/big1.xls|Sheet1$"] = std::move(one);
    driver->sources["/data/big2.xls|Sheet1$"] = std::move(two);
    ASSERT_TRUE(run("SELECT * INTO 大一 FROM [Memory 8.0;DATABASE=/data/big1.xls].[Sheet1$]"));
    ASSERT_TRUE(run("SELECT * INTO 大二 FROM [Memory 8.0;DATABASE=/data/big2.xls].[Sheet1$]"));
    ASSERT_TRUE(held("大一") && held("大二"));
    ASSERT_TRUE(run("create index 大二键 on 大二([K])"));  // for SQLite's own join

    const std::string pairs = "from 大一,大二 where ([大一]![F1]=[大二]![K])";
    const Lines both = expectSameRows("select 大一.F2,大二.V,大二.K", pairs, pairs + " and 1 = 1");
    EXPECT_GT(both.size(), 60000u);  // most rows of table one match, some more than once
    const std::string missing =
        "from 大一 where ([大一]![F1] not in ( select [大二]![K] from 大二 "
        "where ([大一]![F1]=[大二]![K])))";
    EXPECT_GT(expectSameRows("select 大一.F1,大一.F2", missing, missing + " and 1 = 1").size(),
              300u);

    driver->failWriteAt = 5000;  // the second thread is blocks ahead
    expectOk = false;
    EXPECT_FALSE(
        run("select 大一.F2,大二.V into [Memory 8.0;DATABASE=/out/big.xls].[对] " + pairs));
    EXPECT_NE(db.connection.lastError().find("测试目标写入失败"), std::string::npos)
        << db.connection.lastError();
    EXPECT_FALSE(driver->finished.count("/out/big.xls|对"));
}

TEST_F(HeldTablesTest, DistinctRowsKeepTheFirstOfEachInStoredOrder) {
    ASSERT_TRUE(run("SELECT * INTO 去完全重复 FROM [Memory 8.0;DATABASE=/data/c.xls].[Sheet1$]"));
    ASSERT_TRUE(held("去完全重复"));
    EXPECT_EQ(expectSameRows("select distinct *", "from 去完全重复", "from 去完全重复 where 1 = 1"),
              (Lines{"F1|F2", "甲|ab", "乙|∅", "乙|", "丙|ab"}));
    // Into an outside table, as the de-duplication page writes it.
    ASSERT_TRUE(
        run("select distinct * into [Memory 8.0;DATABASE=/out/x.xls].[去完全重复] from "
            "去完全重复"));
    EXPECT_EQ(db.connection.rowsWritten(), 4);
    const MemoryTable& out = driver->finished.at("/out/x.xls|去完全重复");
    ASSERT_EQ(out.rows.size(), 4u);
    EXPECT_EQ(out.rows[0][1].text, "ab");
    EXPECT_TRUE(out.rows[1][1].isNull());
    EXPECT_FALSE(out.rows[2][1].isNull());
    EXPECT_EQ(out.rows[3][0].text, "丙");
}

// A table of many thousand rows: the rows' hashes are made a block at a time
// on a second thread while the first of each row is sent on.
TEST_F(HeldTablesTest, DistinctRowsOfALargeTableAreSqlites) {
    std::mt19937 random(11);
    auto cell = [&] { return randomCell(random, {"甲", "b"}, 40); };
    MemoryTable rows = tableOf({{"F1", ColumnType::Text}, {"F2", ColumnType::Text}}, {});
    for (int i = 0; i < 40000; ++i) rows.rows.push_back({cell(), cell()});
    driver->sources["/data/big3.xls|Sheet1$"] = std::move(rows);
    ASSERT_TRUE(run("SELECT * INTO 大去重 FROM [Memory 8.0;DATABASE=/data/big3.xls].[Sheet1$]"));
    ASSERT_TRUE(held("大去重"));
    const Lines kept =
        expectSameRows("select distinct *", "from 大去重", "from 大去重 where 1 = 1");
    EXPECT_GT(kept.size(), 1000u);
    EXPECT_LT(kept.size(), 20000u);
}

// Keeping the first row of every value of a column, as the de-duplication
// page does it: an identity column, the least identity per value, the rows
// holding those identities. A held table and a copy SQLite works on alone
// give the same tables.
TEST_F(HeldTablesTest, FirstRowPerValueGivesSqlitesTables) {
    for (const char* identity : {"identity(1,1)", "identity(100,-3)"}) {
        SCOPED_TRACE(identity);
        ASSERT_TRUE(
            run("SELECT * INTO 去所选重复 FROM [Memory 8.0;DATABASE=/data/c.xls].[Sheet1$]"));
        ASSERT_TRUE(run("select * into 副本 from 去所选重复 where 1 = 1"));
        ASSERT_FALSE(held("副本"));
        for (const char* table : {"去所选重复", "副本"}) {
            const std::string t = table;
            ASSERT_TRUE(run("alter table " + t + " add id int " + identity));
            ASSERT_TRUE(
                run("select min(ID) as ID into 临时_" + t + " from " + t + " group by [F2]"));
            ASSERT_TRUE(run("select * into 结果_" + t + " from " + t +
                            " where ID in(select ID from 临时_" + t + ")"));
        }
        EXPECT_TRUE(held("去所选重复"));
        const Lines firsts = db.query("select * from 临时_去所选重复");
        EXPECT_EQ(firsts, db.query("select * from 临时_副本"));
        const Lines kept = db.query("select * from 结果_去所选重复");
        EXPECT_EQ(kept, db.query("select * from 结果_副本"));
        // "ab" (its first row, though "AB " follows), NULL, "".
        EXPECT_EQ(kept.size(), 4u);
        for (const char* made : {"临时_", "结果_"})
            EXPECT_EQ(db.query(std::string("select name, type from pragma_table_info('") + made +
                               "去所选重复')"),
                      db.query(std::string("select name, type from pragma_table_info('") + made +
                               "副本')"));
        // In the held table's database the identity column waits until
        // something looks at the table itself, not at another one.
        const std::string idColumns =
            "select count(*) from pragma_table_info('去所选重复') where name = 'id'";
        ASSERT_TRUE(run("alter table 结果_去所选重复 drop column id"));
        ASSERT_TRUE(run("alter table 结果_副本 drop column id"));
        EXPECT_EQ(db.query("select * from 结果_去所选重复"), db.query("select * from 结果_副本"));
        EXPECT_EQ(db.query(idColumns), (Lines{"Expr1000", "0"}));
        Recordset fields;
        ASSERT_TRUE(fields.attach(db.connection));
        ASSERT_TRUE(fields.open("去所选重复"));
        EXPECT_EQ(fields.fieldName(fields.fieldCount() - 1), "id");
        EXPECT_EQ(db.query(idColumns), (Lines{"Expr1000", "1"}));
        EXPECT_EQ(db.query("select * from 去所选重复"), db.query("select * from 副本"));
        for (const char* table : {"去所选重复", "副本"}) {
            const std::string t = table;
            ASSERT_TRUE(run("drop table 临时_" + t));
            ASSERT_TRUE(run("drop table 结果_" + t));
            ASSERT_TRUE(run("drop table " + t));
        }
    }
}

// The grouping written straight to an outside table while the identity
// column is still only held: SQLite could not prepare that statement yet.
TEST_F(HeldTablesTest, FirstRowPerValueIntoAnOutsideTableWhileTheIdentityWaits) {
    ASSERT_TRUE(run("SELECT * INTO 去所选重复 FROM [Memory 8.0;DATABASE=/data/c.xls].[Sheet1$]"));
    ASSERT_TRUE(run("alter table 去所选重复 add id int identity(1,1)"));
    ASSERT_TRUE(
        run("select min(ID) as ID into [Memory 8.0;DATABASE=/out/].[firsts] from 去所选重复 "
            "group by [F2]"));
    const MemoryTable& out = driver->finished.at("/out/|firsts");
    ASSERT_EQ(out.rows.size(), 3u);
    EXPECT_EQ(out.rows[0][0].number, 1);
    EXPECT_EQ(out.rows[1][0].number, 2);
    EXPECT_EQ(out.rows[2][0].number, 4);
}

// The summary's key scans and the pages' row counts read held tables too.
TEST_F(HeldTablesTest, ScansAndCountsGiveSqlitesRows) {
    ASSERT_TRUE(run("create index idx2 on 表二([K])"));
    const Lines scan = db.query("select [表一]![F1], 表一.F3 from 表一");
    EXPECT_EQ(scan, db.query("select [表一]![F1], 表一.F3 from 表一 where 1 = 1"));
    EXPECT_EQ(scan.size(), 11u);
    EXPECT_EQ(scan.at(2), "A2|2.5");
    const Lines count = db.query("SELECT COUNT(*) FROM [表二]");
    EXPECT_EQ(count, (Lines{"Expr1000", "10"}));
    // Every column, and the first rows only (the pages' field listing).
    for (const char* rest : {"", " limit 1", " limit 0", " limit 99"}) {
        EXPECT_TRUE(recogniseQuery(std::string("select * from 表一") + rest)) << rest;
        const Lines all = db.query(std::string("select * from 表一") + rest);
        EXPECT_EQ(all, db.query(std::string("select * from 表一 where 1 = 1") + rest)) << rest;
    }
    EXPECT_EQ(db.query("select * from 表一 limit 1").size(), 2u);
    // None needed the index on 表二.
    EXPECT_EQ(indexes(), (Lines{"name"}));
    EXPECT_EQ(count, db.query("SELECT COUNT(*) FROM [表二] where 1 = 1"));
}

// Whatever changes a held table, through the engine or behind its back,
// ends its holding: the next comparison sees the table as stored.
TEST_F(HeldTablesTest, AChangedTableIsNoLongerHeld) {
    const std::string statement =
        "select 表一.F2,表二.V into r from 表一,表二 where ([表一]![F1]=[表二]![K])";
    ASSERT_TRUE(run("INSERT INTO 表二 VALUES ('X9 ', '九')"));
    EXPECT_FALSE(held("表二"));
    ASSERT_TRUE(run(statement));
    EXPECT_EQ(db.query("select * from r where V = '九'"), (Lines{"F2|V", "赵六|九"}));
    ASSERT_TRUE(run("drop table r"));

    // Another connection (another process alike) changes the file.
    ASSERT_TRUE(run("DROP TABLE 表一"));
    ASSERT_TRUE(run("DROP TABLE 表二"));
    ASSERT_TRUE(run("SELECT * INTO 表一 FROM [Memory 8.0;DATABASE=/data/a.xls].[Sheet1$]"));
    ASSERT_TRUE(run("SELECT * INTO 表二 FROM [Memory 8.0;DATABASE=/data/b.xls].[Sheet1$]"));
    ASSERT_TRUE(held("表一") && held("表二"));
    // Rows only held are not in the file for anyone else to change: store them.
    ASSERT_TRUE(db.connection.storeWaiting());
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(db.path.c_str(), &raw), SQLITE_OK);
    registerCollation(raw);
    ASSERT_EQ(sqlite3_exec(raw, "DELETE FROM 表二 WHERE V = '一'", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(raw);
    ASSERT_TRUE(run(statement));
    EXPECT_FALSE(held("表一") || held("表二"));
    EXPECT_EQ(db.query("select count(*) from r where V = '一'"), (Lines{"Expr1000", "0"}));
    EXPECT_EQ(db.query("select count(*) from r"), (Lines{"Expr1000", "9"}));
}

// Within one key table two's rows come in stored order, and table one's rows
// in stored order, on both roads and whatever index SQLite could use instead:
// none, one on the key alone, one on more than the key (which SQLite reads
// in the order of its other columns).
TEST_F(HeldTablesTest, RowsComeInStoredOrderOnBothRoadsWhateverTheIndexes) {
    auto texts = [](std::vector<std::vector<const char*>> rows) {
        std::vector<std::vector<Value>> values;
        for (const auto& row : rows) {
            values.emplace_back();
            for (const char* cell : row) values.back().push_back(text(cell));
        }
        return values;
    };
    const Column t{"", ColumnType::Text};
    auto named = [&](const char* name) { return Column{name, t.type}; };
    driver->sources["/data/o1.xls|Sheet1$"] =
        tableOf({named("F1"), named("F2"), named("F3")}, texts({{"k", "1", "z"},
                                                                {"b", "2", "y"},
                                                                {"K ", "3", "a"},
                                                                {"a", "4", "m"},
                                                                {"q", "5", "b"}}));
    driver->sources["/data/o2.xls|Sheet1$"] =
        tableOf({named("K"), named("V"), named("W")}, texts({{"k", "z", "9"},
                                                             {"a", "y", "1"},
                                                             {"k", "a", "5"},
                                                             {"K", "m", "0"},
                                                             {"a ", "b", "3"}}));
    ASSERT_TRUE(run("SELECT * INTO 序一 FROM [Memory 8.0;DATABASE=/data/o1.xls].[Sheet1$]"));
    ASSERT_TRUE(run("SELECT * INTO 序二 FROM [Memory 8.0;DATABASE=/data/o2.xls].[Sheet1$]"));
    const std::string pairs =
        "select 序一.F2,序二.V,序二.W into 结果 from 序一,序二 where ([序一]![F1]=[序二]![K])";
    const std::string missing =
        "select 序一.F3,序一.F1 into 结果 from 序一 where ([序一]![F1] not in (select [序二]![K] "
        "from 序二 where ([序一]![F1]=[序二]![K])))";
    const std::string whole = "select * into 结果 from 序二";
    const std::string scan = "select 序二.W, 序二.K from 序二";
    const std::vector<std::vector<std::string>> indexSets = {
        {},
        {"create index o2k on 序二([K])", "create index o1k on 序一([F1])"},
        {"create index o2kv on 序二(K, V)", "create index o1kf on 序一(F1, F3)"},
        {"create index o2kw on 序二(K, W)"},
    };
    for (const auto& indexes : indexSets) {
        SCOPED_TRACE(indexes.empty() ? "no index" : indexes.front());
        for (const std::string& index : indexes) ASSERT_TRUE(run(index));
        for (const bool heldRoads : {true, false}) {
            SCOPED_TRACE(heldRoads ? "held roads" : "SQLite");
            std::optional<ScopedEngineOptions> off;
            if (!heldRoads) off.emplace(ScopedEngineOptions::heldRoadsOff());
            ASSERT_TRUE(run(pairs));
            EXPECT_EQ(db.query("select * from 结果"),
                      (Lines{"F2|V|W", "1|z|9", "1|a|5", "1|m|0", "3|z|9", "3|a|5", "3|m|0",
                             "4|y|1", "4|b|3"}));
            ASSERT_TRUE(run("drop table 结果"));
            ASSERT_TRUE(run(missing));
            EXPECT_EQ(db.query("select * from 结果"), (Lines{"F3|F1", "y|b", "b|q"}));
            ASSERT_TRUE(run("drop table 结果"));
            ASSERT_TRUE(run(whole));
            EXPECT_EQ(db.query("select * from 结果"),
                      (Lines{"K|V|W", "k|z|9", "a|y|1", "k|a|5", "K|m|0", "a |b|3"}));
            ASSERT_TRUE(run("drop table 结果"));
            EXPECT_EQ(db.query(scan), (Lines{"W|K", "9|k", "1|a", "5|k", "0|K", "3|a "}));
        }
        for (const std::string& index : indexes)
            ASSERT_TRUE(run("drop index " + index.substr(13, index.find(' ', 13) - 13)));
    }
}

TEST_F(HeldTablesTest, HoldingOutlivesACompactionButNotTheFile) {
    ASSERT_TRUE(run("SELECT * INTO 丢弃 FROM [Memory 8.0;DATABASE=/data/a.xls].[Sheet1$]"));
    ASSERT_TRUE(run("DROP TABLE 丢弃"));
    ASSERT_EQ(workdb::compactDatabase(db.path), 0);
    EXPECT_TRUE(held("表一") && held("表二"));
    const std::string statement =
        "select 表二.V into r from 表二 where ([表二]![K] not in ( select [表一]![F1] from 表一 "
        "where ([表一]![F1]=[表二]![K])))";
    ASSERT_TRUE(run(statement));
    EXPECT_EQ(db.query("select * from r"), (Lines{"V", "空", "七", "三"}));
    Connection::fileRemoved(db.path);
    EXPECT_FALSE(held("表一") || held("表二"));
}

// In the program's own databases an index on a held table waits until a
// statement SQLite runs names its table; elsewhere it is made at once.
TEST_F(HeldTablesTest, AnIndexOnAHeldTableIsBuiltWhenAStatementNeedsIt) {
    ASSERT_TRUE(run("create index idx2 on 表二([K])"));
    EXPECT_EQ(indexes(), (Lines{"name"}));
    ASSERT_TRUE(run("select 表一.F2,表二.V into r from 表一,表二 where ([表一]![F1]=[表二]![K])"));
    ASSERT_TRUE(run("select * into [Memory 8.0;DATABASE=/out/].r.csv from r"));
    EXPECT_EQ(indexes(), (Lines{"name"}));
    // The same name again is refused as SQLite refuses it.
    expectOk = false;
    EXPECT_FALSE(run("create index idx2 on 表二([V])"));
    expectOk = true;
    EXPECT_EQ(indexes(), (Lines{"name", "idx2"}));
    EXPECT_EQ(db.query("select name from pragma_index_info('idx2')"), (Lines{"name", "K"}));

    ASSERT_TRUE(run("create index idx1 on 表一([F1])"));
    EXPECT_EQ(indexes(), (Lines{"name", "idx2"}));
    EXPECT_EQ(db.query("select F2 from 表一 where F1 = 'x9'"), (Lines{"F2", "赵六"}));
    EXPECT_EQ(indexes(), (Lines{"name", "idx1", "idx2"}));

    // A statement that may change any table builds every waiting index
    // first, so none is lost with what was held.
    ASSERT_TRUE(run("create index idx3 on 表二([V])"));
    EXPECT_EQ(indexes(), (Lines{"name", "idx1", "idx2"}));
    ASSERT_TRUE(run("INSERT INTO 表一 (F1) VALUES ('q')"));
    EXPECT_EQ(indexes(), (Lines{"name", "idx1", "idx2", "idx3"}));
    EXPECT_FALSE(held("表一") || held("表二"));
}

// In the program's own databases the rows of a table read in, or made by
// one of the engine's roads, stay in memory until a statement SQLite runs
// needs them; the table itself is in the file from the start.
TEST_F(HeldTablesTest, RowsWaitInMemoryUntilAStatementNeedsThem) {
    // What another connection finds in the file.
    auto stored = [&](const std::string& select) {
        sqlite3* raw = nullptr;
        EXPECT_EQ(sqlite3_open_v2(db.path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        registerCollation(raw);
        sqlite3_stmt* st = nullptr;
        Lines rows;
        if (sqlite3_prepare_v2(raw, select.c_str(), -1, &st, nullptr) == SQLITE_OK)
            while (sqlite3_step(st) == SQLITE_ROW) {
                std::string line;
                for (int i = 0; i < sqlite3_column_count(st); ++i) {
                    const auto* text = sqlite3_column_text(st, i);
                    line += (i ? "|" : "") +
                            std::string(text ? reinterpret_cast<const char*>(text) : "∅");
                }
                rows.push_back(line);
            }
        else
            rows.push_back(std::string("ERROR: ") + sqlite3_errmsg(raw));
        sqlite3_finalize(st);
        sqlite3_close(raw);
        return rows;
    };
    const Lines one = db.query("select 表一.F1, 表一.F2, 表一.F3 from 表一");
    ASSERT_EQ(one.size(), 11u);
    EXPECT_EQ(stored("select count(*) from 表一"), (Lines{"0"}));
    EXPECT_EQ(stored("select count(*) from 表二"), (Lines{"0"}));

    // A road's result waits too, and is written out from memory.
    ASSERT_TRUE(run("select 表一.F2,表二.V into r from 表一,表二 where ([表一]![F1]=[表二]![K])"));
    EXPECT_EQ(stored("select count(*) from r"), (Lines{"0"}));
    ASSERT_TRUE(run("select * into [Memory 8.0;DATABASE=/out/].[r] from r"));
    const MemoryTable& out = driver->finished.at("/out/|r");
    EXPECT_EQ(stored("select count(*) from r"), (Lines{"0"}));
    // A statement SQLite runs gets every row, and stores only what it names.
    const Lines pairs = db.query("select F2, V from r where 1 = 1");
    ASSERT_EQ(pairs.size(), out.rows.size() + 1);
    for (std::size_t i = 0; i < out.rows.size(); ++i)
        EXPECT_EQ(pairs[i + 1], out.rows[i][0].text + "|" + out.rows[i][1].text);
    EXPECT_EQ(stored("select count(*) from r"), (Lines{std::to_string(out.rows.size())}));
    EXPECT_EQ(stored("select count(*) from 表一"), (Lines{"0"}));

    // Rows and an identity column waiting on one table: the rows go in
    // first, then the column numbers them.
    ASSERT_TRUE(run("alter table 表二 add id int identity(10,5)"));
    Recordset fields;
    ASSERT_TRUE(fields.attach(db.connection));
    ASSERT_TRUE(fields.open("表二"));
    EXPECT_EQ(fields.fieldName(fields.fieldCount() - 1), "id");
    const Lines two = stored("select K, id from 表二 order by rowid");
    ASSERT_EQ(two.size(), 10u);
    EXPECT_EQ(two.front(), "a2|10");
    EXPECT_EQ(two.back().substr(two.back().find('|')), "|55");

    // Before the file is copied, everything goes in.
    ASSERT_TRUE(run("SELECT * INTO 表四 FROM [Memory 8.0;DATABASE=/data/a.xls].[Sheet1$]"));
    ASSERT_TRUE(db.connection.storeWaiting());
    EXPECT_EQ(stored("select count(*) from 表四"), (Lines{"10"}));
    EXPECT_EQ(stored("select count(*) from 表一"), (Lines{"10"}));
    EXPECT_TRUE(held("表四"));
}

// Connections on two threads read tables in side by side, with counts and
// scans between: whatever one does to the file, the rows the other holds
// only in memory are kept, and every table ends with all its rows.
TEST(HeldTablesSideBySide, TablesReadInAtOnceKeepEveryRow) {
    RegisteredMemoryDriver first{"Memory 8.0"}, second{"Memory 9.0"};
    first->sources["/data/a.xls|Sheet1$"] = tableOne();
    second->sources["/data/b.xls|Sheet1$"] = tableTwo();
    WorkDbFixture db;
    Connection::markScratch(db.path);
    constexpr int kTables = 40;
    auto name = [](const char* side, int i) { return side + std::to_string(i); };
    // The other thread's first table is there before the comparisons start,
    // so every comparison runs (beside the other thread's later reads),
    // however the two threads are scheduled.
    std::promise<void> firstRead;
    std::thread other([&] {
        Connection c;
        const bool opened = c.open(workdb::shortConnectionString(db.path)).isOk();
        EXPECT_TRUE(opened);
        for (int i = 0; opened && i < kTables; ++i) {
            EXPECT_TRUE(c.execute("SELECT * INTO " + name("乙", i) +
                                  " FROM [Memory 9.0;DATABASE=/data/b.xls].[Sheet1$]"));
            if (i == 0) firstRead.set_value();
            Rows rows;
            EXPECT_TRUE(c.execute("select " + name("乙", i) + ".V from " + name("乙", i), &rows));
            EXPECT_EQ(rows.lines.size(), 11u);
        }
        if (!opened) firstRead.set_value();
    });
    firstRead.get_future().wait();
    // A comparison (its operator runs with the database left to others) on
    // each table as it comes.
    auto pairs = [&](int i) {
        const std::string t = name("甲", i);
        return "select " + t + ".F2 into " + name("对", i) + " from " + t + ", 乙0 where ([" + t +
               "]![F1]=[乙0]![K])";
    };
    for (int i = 0; i < kTables; ++i) {
        EXPECT_TRUE(db.connection.execute("SELECT * INTO " + name("甲", i) +
                                          " FROM [Memory 8.0;DATABASE=/data/a.xls].[Sheet1$]"));
        EXPECT_EQ(db.query("SELECT COUNT(*) FROM " + name("甲", i)), (Lines{"Expr1000", "10"}));
        EXPECT_EQ(db.query("SELECT COUNT(*) FROM 乙0"), (Lines{"Expr1000", "10"}));
        EXPECT_TRUE(db.connection.execute(pairs(i))) << db.connection.lastError();
    }
    other.join();
    ASSERT_TRUE(db.connection.execute("drop table " + name("对", kTables - 1)));
    ASSERT_TRUE(db.connection.execute(pairs(kTables - 1) + " and 1 = 1"));  // SQLite's count
    const Lines matched = db.query("select count(*) from " + name("对", kTables - 1));
    ASSERT_TRUE(db.connection.execute("drop table " + name("对", kTables - 1)));
    ASSERT_TRUE(db.connection.execute(pairs(kTables - 1)));
    for (int i = 0; i < kTables; ++i) {
        for (const char* side : {"甲", "乙"})
            EXPECT_EQ(db.query("select count(*) from " + name(side, i) + " where 1 = 1"),
                      (Lines{"Expr1000", "10"}))
                << name(side, i);
        EXPECT_EQ(db.query("select count(*) from " + name("对", i) + " where 1 = 1"), matched)
            << name("对", i);
    }
    Connection::fileRemoved(db.path);
}

// Another process writes to the file while a statement runs (here as the
// statement opens the outside table it reads): the write is noticed, what is
// held for the file is let go, and the next statements see the new row.
TEST(HeldTablesAndOtherWriters, AWriteDuringAStatementIsNoticed) {
    RegisteredMemoryDriver driver{"Memory 8.0"};
    const std::vector<Column> columns = {{"K", ColumnType::Text}, {"V", ColumnType::Text}};
    driver->sources["/data/a.xls|Sheet1$"] =
        tableOf(columns, {{text("a"), text("1")}, {text("b"), text("2")}});
    driver->sources["/data/b.xls|Sheet1$"] =
        tableOf(columns, {{text("b"), text("x")}, {text("c"), text("y")}});
    driver->sources["/data/big.txt|Sheet1$"] = tableOf(columns, {{text("q"), text("r")}});
    WorkDbFixture db;
    ASSERT_TRUE(db.connection.execute(
        "SELECT * INTO 表一 FROM [Memory 8.0;DATABASE=/data/a.xls].[Sheet1$]"));
    ASSERT_TRUE(db.connection.execute(
        "SELECT * INTO 表二 FROM [Memory 8.0;DATABASE=/data/b.xls].[Sheet1$]"));
    const std::string key = std::filesystem::weakly_canonical(db.path).string();
    ASSERT_TRUE(held::find(key, "表一") && held::find(key, "表二"));
    int writes = 0;
    driver->onOpen = [&](const ExternalTable& where) {
        if (where.option("DATABASE") != "/data/big.txt") return;
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(db.path.c_str(), &other), SQLITE_OK);
        registerCollation(other);
        EXPECT_EQ(
            sqlite3_exec(other, "INSERT INTO 表一 VALUES ('c', '3')", nullptr, nullptr, nullptr),
            SQLITE_OK);
        sqlite3_close(other);
        ++writes;
    };
    EXPECT_EQ(db.query("SELECT COUNT(*) FROM [Memory 8.0;DATABASE=/data/big.txt].[Sheet1$]"),
              (Lines{"Expr1000", "1"}));
    ASSERT_EQ(writes, 1);
    EXPECT_EQ(db.query("SELECT COUNT(*) FROM 表一"), (Lines{"Expr1000", "3"}));
    ASSERT_TRUE(db.connection.execute(
        "select 表一.V,表二.V into r from 表一,表二 where ([表一]![K]=[表二]![K])"));
    EXPECT_EQ(db.query("select * from r"), (Lines{"表一.V|表二.V", "2|x", "3|y"}));
    Connection::fileRemoved(db.path);
}

// Compaction copies and swaps the file while no statement runs on it: a
// second thread reading tables in (their rows held only in memory) and
// counting them all the while keeps every table with all its rows.
// A connection opened while compactions run beside it follows the file to
// its new place: one left on the file being replaced would write its tables
// into a file nobody reads. The window is narrow: run this a few hundred
// times (--gtest_repeat) with both cores busy to look for it.
TEST(HeldTablesSideBySide, CompactionKeepsTheRowsOfStatementsBesideIt) {
    RegisteredMemoryDriver driver{"Memory 8.0"};
    driver->sources["/data/b.xls|Sheet1$"] = tableTwo();
    WorkDbFixture db;
    Connection::markScratch(db.path);
    constexpr int kTables = 30;
    auto name = [](int i) { return "乙" + std::to_string(i); };
    std::atomic<bool> done{false};
    std::thread other([&] {
        Connection c;
        EXPECT_TRUE(c.open(workdb::shortConnectionString(db.path)));
        for (int i = 0; i < kTables; ++i) {
            EXPECT_TRUE(c.execute("SELECT * INTO " + name(i) +
                                  " FROM [Memory 8.0;DATABASE=/data/b.xls].[Sheet1$]"))
                << c.lastError();
            Rows rows;
            EXPECT_TRUE(c.execute("SELECT COUNT(*) FROM " + name(i), &rows));
            EXPECT_EQ(rows.lines, (Lines{"Expr1000", "10"}));
        }
        done = true;
    });
    int compactions = 0;
    const std::string filler = "('" + std::string(3000, 'x') + "')";
    while (!done) {
        // Pages to give back: a stored table filled and dropped.
        bool ok = db.connection.execute("create table 填充 (x text)").isOk();
        for (int i = 0; ok && i < 4; ++i)
            ok = db.connection.execute("insert into 填充 values " + filler).isOk();
        ok = ok && db.connection.execute("drop table 填充").isOk();
        EXPECT_TRUE(ok) << db.connection.lastError();
        EXPECT_EQ(workdb::compactDatabase(db.path), 0);
        ++compactions;
        if (!ok) break;
    }
    other.join();
    EXPECT_GT(compactions, 0);
    for (int i = 0; i < kTables; ++i)
        EXPECT_EQ(db.query("select count(*) from " + name(i) + " where 1 = 1"),
                  (Lines{"Expr1000", "10"}))
            << name(i);
    Connection::fileRemoved(db.path);
}

// With a hold limit, the table held longest is let go when another is held
// (its statements then run in SQLite, with the same rows).
TEST(HeldTablesWithinALimit, TheOldestTableIsLetGo) {
    RegisteredMemoryDriver driver{"Memory 8.0"};
    driver->sources["/data/a.xls|Sheet1$"] = tableOne();
    driver->sources["/data/b.xls|Sheet1$"] = tableTwo();
    WorkDbFixture db;
    const std::string key = std::filesystem::weakly_canonical(db.path).string();
    for (const char* table : {"表一", "表二"})
        ASSERT_TRUE(db.connection.execute(
            std::string("SELECT * INTO ") + table + " FROM [Memory 8.0;DATABASE=/data/" +
            (table == std::string("表一") ? "a" : "b") + ".xls].[Sheet1$]"));
    ASSERT_TRUE(held::find(key, "表一") && held::find(key, "表二"));
    const std::size_t both =
        held::find(key, "表一")->memoryBytes() + held::find(key, "表二")->memoryBytes();
    ScopedEngineOptions limit(ScopedEngineOptions::holdLimit(both));
    ASSERT_TRUE(db.connection.execute(
        "SELECT * INTO 表三 FROM [Memory 8.0;DATABASE=/data/a.xls].[Sheet1$]"));
    EXPECT_FALSE(held::find(key, "表一"));
    EXPECT_TRUE(held::find(key, "表二") && held::find(key, "表三"));
    for (const char* table : {"表一", "表三"}) {
        const std::string t = table;
        ASSERT_TRUE(db.connection.execute("select " + t + ".F2,表二.V into 对" + t + " from " + t +
                                          ",表二 where ([" + t + "]![F1]=[表二]![K])"));
        EXPECT_EQ(db.connection.inMemoryOperator(), t == "表一" ? "" : "hash join");
    }
    EXPECT_EQ(db.query("select * from 对表一"), db.query("select * from 对表三"));
    EXPECT_EQ(db.query("select count(*) from 对表一"), (Lines{"Expr1000", "11"}));
    Connection::fileRemoved(db.path);
}

// Past the hold limit a table read in, and a result of an in-memory
// operator, are stored in the database rather than held only.
TEST_F(HeldTablesTest, PastTheHoldLimitRowsAreStoredNotHeldOnly) {
    auto storedCount = [&](const std::string& table) {
        sqlite3* raw = nullptr;
        EXPECT_EQ(sqlite3_open_v2(db.path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        long long n = -1;
        if (sqlite3_prepare_v2(raw, ("select count(*) from " + table).c_str(), -1, &st, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            n = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        sqlite3_close(raw);
        return n;
    };
    EXPECT_EQ(storedCount("表一"), 0);  // held only, within the limit
    ScopedEngineOptions limit(ScopedEngineOptions::holdLimit(1));
    ASSERT_TRUE(run("SELECT * INTO 表四 FROM [Memory 8.0;DATABASE=/data/a.xls].[Sheet1$]"));
    EXPECT_EQ(storedCount("表四"), 10);
    ASSERT_TRUE(run("select 表一.F2,表二.V into r from 表一,表二 where ([表一]![F1]=[表二]![K])"));
    EXPECT_EQ(db.connection.inMemoryOperator(), "hash join");
    EXPECT_EQ(storedCount("r"), 11);
    const Lines pairs = db.query("select * from r");
    ASSERT_TRUE(run("drop table r"));
    ScopedEngineOptions off(ScopedEngineOptions::heldRoadsOff());
    ASSERT_TRUE(run("select 表一.F2,表二.V into r from 表一,表二 where ([表一]![F1]=[表二]![K])"));
    EXPECT_EQ(db.connection.inMemoryOperator(), "");
    EXPECT_EQ(db.query("select * from r"), pairs);
}

// Every statement of the program's jobs that an in-memory operator can run
// takes it when its tables are held: a statement text changed so that the
// engine no longer recognises it fails here, not only in a benchmark.
TEST(HeldTablesAndTheProgramsStatements, EachTakesItsInMemoryOperator) {
    RegisteredMemoryDriver excel{"Excel 8.0"}, textFiles{"Text"}, memory{"Memory 8.0"};
    const std::vector<Column> columns = {{"F1", ColumnType::Text}, {"F2", ColumnType::Text}};
    memory->sources["/data/a.xls|Sheet1$"] =
        tableOf(columns, {{text("a"), text("1")}, {text("b"), text("2")}, {text("a"), text("3")}});
    memory->sources["/data/b.xls|Sheet1$"] =
        tableOf(columns, {{text("b"), text("x")}, {text("c"), text("y")}});
    WorkDbFixture db;
    Connection::markScratch(db.path);
    for (const auto& [table, file] :
         std::vector<std::pair<std::string, std::string>>{{ops::kTableOne, "a"},
                                                          {ops::kTableTwo, "b"},
                                                          {ops::kExactDedupTable, "a"},
                                                          {ops::kChosenDedupTable, "a"}})
        ASSERT_TRUE(db.connection.execute("SELECT * INTO " + table +
                                          " FROM [Memory 8.0;DATABASE=/data/" + file +
                                          ".xls].[Sheet1$]"));
    using ops::ComparisonKind;
    using ops::Side;
    const std::vector<std::string> chosen = ops::chosenDedupStatements("F1");
    const std::string book = db.dir.file("结果.xlsx");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {ops::comparisonStatement(
             {ComparisonKind::Intersection, {{Side::One, "F2"}, {Side::Two, "F2"}}, "F1", "F1"}),
         "hash join"},
        {ops::comparisonStatement(
             {ComparisonKind::TableOneDifference, {{Side::One, "F2"}}, "F1", "F1"}),
         "anti-join"},
        {ops::comparisonStatement({ComparisonKind::TableTwoDifference,
                                   {{Side::Two, "F1"}, {Side::Two, "F2"}},
                                   "F1",
                                   "F1"}),
         "anti-join"},
        {ops::exportStatement("表一表二共有数", book), "scan"},
        {ops::textExportStatement("表一中不含表二数", db.dir.file("差.csv")), "scan"},
        {ops::exactDedupStatement(book), "distinct"},
        {ops::exactDedupStatement(db.dir.file("去重.txt")), "distinct"},
        {ops::keyScanStatement(Side::Two, "F1"), "scan"},
        {ops::firstRowStatement(ops::kTableOne), "scan"},
        {ops::countStatement(ops::kTableTwo), "count"},
        {chosen.at(0), ""},  // the identity column: held at once
        {chosen.at(1), "group minimum"},
        {chosen.at(2), "semi-join"},
        {chosen.at(3), ""},
        // Dropping the identity column changed the table: no longer held.
        {ops::exportStatement(ops::kChosenDedupResult, book), ""},
    };
    for (const auto& [statement, expected] : cases) {
        Rows rows;
        ASSERT_TRUE(db.connection.execute(statement, &rows))
            << statement << ": " << db.connection.lastError();
        EXPECT_EQ(db.connection.inMemoryOperator(), expected) << statement;
    }
    EXPECT_EQ(excel->finished.at(book + "|去完全重复").rows.size(), 3u);
    Connection::fileRemoved(db.path);
}

TEST(HeldTablesOutsideTheRunFolder, AnIndexIsMadeAtOnce) {
    RegisteredMemoryDriver driver{"Memory 8.0"};
    driver->sources["/data/b.xls|Sheet1$"] = tableTwo();
    WorkDbFixture db;
    ASSERT_TRUE(db.connection.execute(
        "SELECT * INTO 表二 FROM [Memory 8.0;DATABASE=/data/b.xls].[Sheet1$]"));
    ASSERT_TRUE(db.connection.execute("create index idx2 on 表二([K])"));
    EXPECT_EQ(db.query("select name from sqlite_schema where type = 'index'"),
              (Lines{"name", "idx2"}));
    Connection::fileRemoved(db.path);
}

}  // namespace
}  // namespace varnel::engine::test
