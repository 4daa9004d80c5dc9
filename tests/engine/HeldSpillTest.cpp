// Past the hold limit a text file read in keeps its rows in a temporary file
// (HeldTable::spill) and the comparisons and de-duplications still run on the
// engine's operators: every job must write the same rows, in the same order,
// as with every table in memory and as SQLite does.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "EngineTestSupport.h"
#include "engine/memory/HeldTables.h"
#include "operations/Drivers.h"
#include "operations/Statements.h"

namespace varnel::engine::test {
namespace {

// A key now and then empty, repeated often, in other capitals and with
// trailing blanks ("k12", "K12", "k12  " are one key).
std::string keyOf(std::mt19937& random, unsigned keys) {
    const unsigned n = random() % 40;
    if (n == 0) return "";
    std::string key = "k" + std::to_string(random() % keys);
    if (n % 5 == 0) key[0] = 'K';
    if (n % 7 == 0) key += "  ";
    return key;
}

// A header line and lines of four fields (key, a name, a number, a long note: the rows take far
// more room than where they start) with some lines copied from earlier ones,
// so whole rows repeat too. Keys are drawn from `keys` values.
std::string csvText(unsigned seed, int lines, unsigned keys) {
    std::mt19937 random(seed);
    std::vector<std::string> rows;
    for (int i = 0; i < lines; ++i) {
        if (i > 0 && random() % 4 == 0) {
            rows.push_back(rows[random() % rows.size()]);
            continue;
        }
        rows.push_back(keyOf(random, keys) + ",名" + std::to_string(random() % 50) + "," +
                       std::to_string(random() % 9) + ",备注" +
                       std::string(40 + random() % 40, 'x'));
    }
    std::string text = "F1,F2,F3,F4\r\n";
    for (const std::string& row : rows) text += row + "\r\n";
    return text;
}

std::string contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

struct Job {
    const char* name;
    std::vector<const char*> tables;  // read in first: 表二 from file two, the others from one
    std::vector<std::string> statements;
    std::string table;  // the result table the job exports
    const char* operatorName;
};

// How the rows are held: all in memory, read in past a small hold limit
// (spilled), or not at all (SQLite runs every statement).
enum class Holding { InMemory, Spilled, Sqlite };

class HeldSpillTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ops::registerDrivers(); }

    // Runs `job` on a fresh result database whose tables are read from the
    // two files: the CSV file it writes, and which operator made its rows.
    std::pair<std::string, std::string> runJob(const Job& job, Holding holding) {
        WorkDbFixture db;
        Connection::markScratch(db.path);
        const std::string key = std::filesystem::weakly_canonical(db.path).string();
        EngineOptions options = engineOptions();
        options.heldRoads = holding != Holding::Sqlite;
        // Room beside what the process holds already for where every row
        // starts, not for the rows themselves.
        if (holding == Holding::Spilled) options.holdLimit = held::heldBytes() + room;
        ScopedEngineOptions scoped(options);
        for (const std::string table : job.tables) {
            const std::string& file = table == ops::kTableTwo ? two : one;
            EXPECT_TRUE(db.connection.execute(ops::textImportStatement(table, file)))
                << db.connection.lastError();
            if (holding == Holding::Sqlite) continue;
            const auto held = held::find(key, table);
            EXPECT_TRUE(held && held->spilled() == (holding == Holding::Spilled)) << table;
        }
        std::string made;
        for (const std::string& statement : job.statements) {
            EXPECT_TRUE(db.connection.execute(statement))
                << statement << ": " << db.connection.lastError();
            if (made.empty()) made = std::string(db.connection.inMemoryOperator());
        }
        const std::string out = db.dir.file("结果.csv");
        EXPECT_TRUE(db.connection.execute(ops::textExportStatement(job.table, out)))
            << db.connection.lastError();
        Connection::fileRemoved(db.path);
        return {contentOf(out), made};
    }

    // The four jobs, each run with its tables in memory, spilled and (with
    // `withSqlite`) in SQLite: the same file each time, made by the same
    // operator in memory and spilled.
    void expectSameRows(bool withSqlite) {
        for (const Job& job : jobs()) {
            SCOPED_TRACE(job.name);
            const auto [inMemory, memoryOperator] = runJob(job, Holding::InMemory);
            const auto [spilled, spilledOperator] = runJob(job, Holding::Spilled);
            // A header and many rows, several keys repeated.
            EXPECT_GT(std::count(inMemory.begin(), inMemory.end(), '\n'), 100);
            EXPECT_EQ(spilled, inMemory);
            EXPECT_EQ(memoryOperator, job.operatorName);
            EXPECT_EQ(spilledOperator, job.operatorName);
            if (!withSqlite) continue;
            const auto [sqlite, sqliteOperator] = runJob(job, Holding::Sqlite);
            EXPECT_EQ(sqlite, inMemory);
            EXPECT_EQ(sqliteOperator, "");
        }
    }

    static std::vector<Job> jobs();

    ScratchDir files;
    const std::string one = files.file("一.csv"), two = files.file("二.csv");
    // What the spilled tables may hold in memory beside what is held already.
    std::size_t room = 128 * 1024;
};

std::vector<Job> HeldSpillTest::jobs() {
    using ops::ComparisonKind;
    using ops::Side;
    return {
        {"intersection",
         {ops::kTableOne, ops::kTableTwo},
         {ops::comparisonStatement({ComparisonKind::Intersection,
                                    {{Side::One, "F1"}, {Side::One, "F2"}, {Side::Two, "F3"}},
                                    "F1",
                                    "F1"})},
         ops::resultTableOf(ComparisonKind::Intersection),
         "hash join"},
        {"table one's difference",
         {ops::kTableOne, ops::kTableTwo},
         {ops::comparisonStatement({ComparisonKind::TableOneDifference,
                                    {{Side::One, "F1"}, {Side::One, "F2"}, {Side::One, "F3"}},
                                    "F1",
                                    "F1"})},
         ops::resultTableOf(ComparisonKind::TableOneDifference),
         "anti-join"},
        {"distinct rows",
         {ops::kExactDedupTable},
         {std::string("select distinct * into 去重结果 from ") + ops::kExactDedupTable},
         "去重结果",
         "distinct"},
        {"first row of every value",
         {ops::kChosenDedupTable},
         ops::chosenDedupStatements("F1"),
         ops::kChosenDedupResult,
         "group minimum"},
    };
}

// Tables spilled once read in whole.
TEST_F(HeldSpillTest, SpilledTablesGiveTheRowsOfMemoryAndOfSqlite) {
    std::ofstream(one, std::ios::binary) << csvText(1, 6000, 700);
    std::ofstream(two, std::ios::binary) << csvText(2, 3000, 700);
    expectSameRows(true);
}

// A table passes the limit while it is read in: its rows move to the file
// part way and it grows on there.
TEST_F(HeldSpillTest, TablesSpilledWhileReadInGrowOnInTheirFile) {
    std::ofstream(one, std::ios::binary) << csvText(3, 150000, 60000);
    std::ofstream(two, std::ios::binary) << csvText(4, 5000, 60000);
    room = 700 * 1024;  // where 155,000 rows start, not 65,536 rows nor all of table two
    // SQLite's difference of tables this size (no index) takes minutes;
    // the test above compares its rows.
    expectSameRows(false);
}

}  // namespace
}  // namespace varnel::engine::test
