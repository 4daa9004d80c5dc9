// Work database files: paths, the template, create-when-missing, compaction
// and table rename.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "../engine/EngineTestSupport.h"
#include "engine/Recordset.h"
#include "engine/WorkDatabaseFile.h"
#include "workdb/Compaction.h"
#include "workdb/TableRename.h"
#include "workdb/WorkDatabase.h"

namespace varnel::workdb {
namespace {

using engine::test::Rows;
using engine::test::ScratchDir;
using Lines = std::vector<std::string>;

// Binary mode keeps the bytes exact for before-and-after comparisons. A file that cannot be opened
// reads as "".
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    // directory_iterator gives names in no set order, so they are sorted before tests compare the
    // whole list. That comparison is how the tests notice a temporary file left beside the
    // database.
    std::sort(names.begin(), names.end());
    return names;
}

// Uses a connection of its own that is gone on return, so the result reflects what another user of
// the file would see. Open and query errors both become one line starting with "ERROR: ", which
// tests look for as a prefix.
Lines query(const std::string& path, const std::string& select) {
    engine::Connection c;
    if (!c.open(shortConnectionString(path))) return {"ERROR: " + c.lastError()};
    Rows rows;
    if (!c.execute(select, &rows)) return {"ERROR: " + c.lastError()};
    return rows.lines;
}

// A work database holding two tables, an index and some rows.
std::string filledDatabase(const ScratchDir& dir) {
    std::string path = databasePath(dir.path(), WorkDatabase::Result);
    EXPECT_TRUE(createWhenMissing(path));
    engine::Connection c;
    EXPECT_TRUE(c.open(connectionString(dir.path(), WorkDatabase::Result))) << c.lastError();
    EXPECT_TRUE(c.execute("CREATE TABLE 表一 (F1 text, F2 double)"));
    EXPECT_TRUE(c.execute("CREATE TABLE 表二 (F1 text)"));
    EXPECT_TRUE(c.execute("CREATE TABLE big (F1 text)"));
    // The capital letter and trailing space in 'B ' are deliberate: they let a later test check
    // that comparing with 'b' still matches after compaction.
    EXPECT_TRUE(c.execute("INSERT INTO 表一 VALUES ('a', 1), ('B ', 2.5)"));
    EXPECT_TRUE(c.execute("INSERT INTO 表二 VALUES ('b')"));
    EXPECT_TRUE(c.execute("INSERT INTO big VALUES ('" + std::string(3000, 'x') + "')"));
    // Each pass doubles the table, so six passes turn 1 row into 64, about 192,000 bytes of text.
    // Dropping the table then frees enough pages for the shrinking to show in the file size.
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(c.execute("INSERT INTO big SELECT F1 FROM big"));
    EXPECT_TRUE(c.execute("create index idx1 on 表一(F1)"));
    EXPECT_TRUE(c.execute("DROP TABLE big"));  // leaves free pages for the compaction
    return path;
}

// The database and its lock file share folder and base name and differ in the extension alone. The
// short connection string takes a complete path and leaves out the security setting, while the
// long one builds the path from the run directory.
TEST(Paths, NamesInTheRunDirectory) {
    EXPECT_EQ(databasePath("/opt/varnel", WorkDatabase::Result), "/opt/varnel/结果表.mdb");
    EXPECT_EQ(databasePath("/opt/varnel", WorkDatabase::Dedup), "/opt/varnel/去重复.mdb");
    EXPECT_EQ(lockFilePath("/opt/varnel", WorkDatabase::Result), "/opt/varnel/结果表.ldb");
    EXPECT_EQ(lockFilePath("/opt/varnel", WorkDatabase::Dedup), "/opt/varnel/去重复.ldb");
    EXPECT_EQ(connectionString("/opt/varnel", WorkDatabase::Result),
              "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/opt/varnel/结果表.mdb;Persist "
              "Security Info=False");
    EXPECT_EQ(shortConnectionString("/x/去重复.mdb"),
              "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/x/去重复.mdb");
}

TEST(Template, IsAnEmptyVarnelDatabase) {
    auto bytes = templateBytes();
    // A SQLite file header is 100 bytes long; the checks below read into it up to byte 71.
    ASSERT_GE(bytes.size(), 100u);
    // The explicit length of 16 takes in the zero byte that ends the 15 visible characters, which
    // is part of the file signature.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), 16),
              std::string("SQLite format 3", 16));
    // SQLite stores the application id big-endian at offset 68, so the bytes are put together by
    // hand and the result does not depend on the machine's byte order.
    std::uint32_t id = (bytes[68] << 24) | (bytes[69] << 16) | (bytes[70] << 8) | bytes[71];
    EXPECT_EQ(id, engine::kVarnelApplicationId);
    ScratchDir dir;
    std::string path = dir.file("结果表.mdb");
    ASSERT_TRUE(createWhenMissing(path));
    // An empty schema table means no tables and no indexes, and the query also proves that the
    // engine accepts the written file.
    EXPECT_EQ(query(path, "select count(*) as n from sqlite_schema"), (Lines{"n", "0"}));
}

TEST(CreateWhenMissing, WritesAnExactCopyOfTheTemplate) {
    ScratchDir dir;
    std::string path = databasePath(dir.path(), WorkDatabase::Dedup);
    ASSERT_TRUE(createWhenMissing(path));
    auto bytes = templateBytes();
    EXPECT_EQ(readFile(path),
              std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

TEST(CreateWhenMissing, LeavesAnExistingFileAsItIs) {
    ScratchDir dir;
    std::string path = filledDatabase(dir);
    std::string before = readFile(path);
    EXPECT_TRUE(createWhenMissing(path));
    EXPECT_EQ(readFile(path), before);

    std::string foreign = dir.file("去重复.mdb");
    std::ofstream(foreign) << "someone else's file";
    // Presence alone decides: the content is not examined, so a file that is no database still
    // counts as success. The fault shows up when a connection tries to use it.
    EXPECT_TRUE(createWhenMissing(foreign));
    EXPECT_EQ(readFile(foreign), "someone else's file");
    EXPECT_EQ(query(foreign, "select 1").at(0).rfind("ERROR: ", 0), 0u);
    // Read again because the failed query has touched the file in between; it must not have
    // written to it.
    EXPECT_EQ(readFile(foreign), "someone else's file");
}

// The parent folder is not created on the way; its absence comes back as an I/O error with a
// message.
TEST(CreateWhenMissing, ReportsAFolderThatIsNotThere) {
    Status s = createWhenMissing("/nonexistent-varnel-dir/结果表.mdb");
    EXPECT_EQ(s.kind(), ErrorKind::IoError);
    EXPECT_FALSE(s.message().empty());
}

TEST(Compaction, KeepsEveryTableAndRowAndShrinksTheFile) {
    ScratchDir dir;
    std::string path = filledDatabase(dir);
    auto sizeBefore = std::filesystem::file_size(path);
    EXPECT_EQ(compactDatabase(path), 0);
    EXPECT_LT(std::filesystem::file_size(path), sizeBefore);
    // No temporary copy or lock file may remain next to the database.
    EXPECT_EQ(filesIn(dir.path()), (Lines{"结果表.mdb"}));
    EXPECT_EQ(engine::checkWorkDatabaseFile(path).kind(), ErrorKind::None);
    EXPECT_EQ(query(path, "select * from 表一"), (Lines{"F1|F2", "a|1", "B |2.5"}));
    EXPECT_EQ(query(path, "select * from 表二"), (Lines{"F1", "b"}));
    // The index must be carried over too, not just the tables and their rows.
    EXPECT_EQ(query(path, "select name from sqlite_schema where type = 'index'"),
              (Lines{"name", "idx1"}));
    // the compacted copy still compares text by the same rule
    EXPECT_EQ(query(path, "select F1 from 表一 where F1 = 'b'"), (Lines{"F1", "B "}));
}

// With nothing to reclaim, compaction reports success without swapping files. The test checks this
// three ways: the replace step is not called, the inode stays the same, and so do the bytes.
TEST(Compaction, DatabaseWithoutFreePagesIsLeftInPlace) {
    ScratchDir dir;
    std::string path = databasePath(dir.path(), WorkDatabase::Result);
    ASSERT_TRUE(createWhenMissing(path));
    {
        // The inner scope closes the connection before the file's state is recorded, so closing it
        // cannot change the bytes between the two readings.
        engine::Connection c;
        ASSERT_TRUE(c.open(connectionString(dir.path(), WorkDatabase::Result)));
        ASSERT_TRUE(c.execute("CREATE TABLE 表一 (F1 text)"));
        ASSERT_TRUE(c.execute("INSERT INTO 表一 VALUES ('a'), ('b')"));
    }
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    const std::string bytes = readFile(path);
    CompactionSteps steps;
    bool swapped = false;
    // The assignment both notes the call and returns true, so an unexpected swap would look
    // successful to the caller and be caught by the flag.
    steps.replace = [&](const std::string&, const std::string&) { return swapped = true; };
    EXPECT_EQ(compactDatabase(path, steps), 0);
    EXPECT_FALSE(swapped);
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    // A file renamed over the path would bring another inode, even with identical content.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(readFile(path), bytes);
    EXPECT_EQ(filesIn(dir.path()), (Lines{"结果表.mdb"}));
}

TEST(Compaction, ConnectionStillOpenSeesTheCompactedFile) {
    ScratchDir dir;
    std::string path = filledDatabase(dir);
    engine::Connection c;
    ASSERT_TRUE(c.open(shortConnectionString(path)));
    ASSERT_EQ(compactDatabase(path), 0);
    // If the connection still held the file that was swapped out, this table would go into a file
    // no longer reachable by its path. The fresh connection below would then count 0 instead of 1.
    ASSERT_TRUE(c.execute("CREATE TABLE after (x text)")) << c.lastError();
    c.close();
    EXPECT_EQ(query(path, "select count(*) as n from sqlite_schema where name = 'after'"),
              (Lines{"n", "1"}));
}

// Result codes tell how far compaction got: 1 when the engine cannot be set up, 2 when the
// database cannot be read, 3 when the swap fails, 0 on success. In the failure cases an existing
// database must keep its bytes.
TEST(Compaction, EngineThatCannotBeSetUpGivesOneAndLeavesTheFile) {
    ScratchDir dir;
    std::string path = filledDatabase(dir);
    std::string before = readFile(path);
    CompactionSteps steps;
    steps.setUpEngine = [] { return false; };
    EXPECT_EQ(compactDatabase(path, steps), 1);
    EXPECT_EQ(filesIn(dir.path()), (Lines{"结果表.mdb"}));
    EXPECT_EQ(readFile(path), before);
}

TEST(Compaction, FileTheEngineRefusesGivesTwoAndStaysUnchanged) {
    ScratchDir dir;
    std::string path = dir.file("结果表.mdb");
    std::ofstream(path) << "not a work database";
    EXPECT_EQ(compactDatabase(path), 2);
    EXPECT_EQ(readFile(path), "not a work database");
    EXPECT_EQ(filesIn(dir.path()), (Lines{"结果表.mdb"}));
    // An absent file gives the same code as an unreadable one.
    EXPECT_EQ(compactDatabase(dir.file("absent.mdb")), 2);
}

TEST(Compaction, SwapThatFailsGivesThreeKeepsTheFileAndDeletesTheCopy) {
    ScratchDir dir;
    std::string path = filledDatabase(dir);
    std::string before = readFile(path);
    CompactionSteps steps;
    std::string seenTemp;
    // Stands in for the swap: it notes where the copy was written, checks that the target is the
    // database itself, and returns false to force the failure.
    steps.replace = [&](const std::string& from, const std::string& to) {
        seenTemp = from;
        EXPECT_EQ(to, path);
        EXPECT_TRUE(std::filesystem::exists(from));  // the copy was written
        return false;
    };
    EXPECT_EQ(compactDatabase(path, steps), 3);
    EXPECT_EQ(readFile(path), before);
    EXPECT_FALSE(seenTemp.empty());
    // The copy has to lie in the database's own folder, since a plain rename cannot cross file
    // systems.
    EXPECT_EQ(std::filesystem::path(seenTemp).parent_path(),
              std::filesystem::path(path).parent_path());
    EXPECT_EQ(filesIn(dir.path()), (Lines{"结果表.mdb"}));
}

TEST(TableRename, RenamesAndKeepsRowsColumnsAndIndexes) {
    ScratchDir dir;
    std::string path = filledDatabase(dir);
    // Success is 1 here, unlike compaction, where it is 0.
    EXPECT_EQ(renameTable(path, "表一", "去所选重复"), 1);
    EXPECT_EQ(query(path, "select * from 去所选重复"), (Lines{"F1|F2", "a|1", "B |2.5"}));
    EXPECT_EQ(query(path, "select * from 表一").at(0).rfind("ERROR: ", 0), 0u);
    // The index keeps its own name, but its entry must point to the new table name.
    EXPECT_EQ(query(path, "select tbl_name from sqlite_schema where name = 'idx1'"),
              (Lines{"tbl_name", "去所选重复"}));
    engine::Connection c;  // a connection right after the call works
    EXPECT_TRUE(c.open(shortConnectionString(path)));
    EXPECT_TRUE(c.execute("alter table 去所选重复 add id int identity(1,1)")) << c.lastError();
}

// A table that is not there has its own code, -1, so a caller can tell it from the other failures,
// which give -2. The byte comparison shows that the attempt wrote nothing.
TEST(TableRename, MissingTableGivesMinusOneAndChangesNothing) {
    ScratchDir dir;
    std::string path = filledDatabase(dir);
    std::string before = readFile(path);
    EXPECT_EQ(renameTable(path, "表九", "去所选重复"), -1);
    EXPECT_EQ(readFile(path), before);
}

TEST(TableRename, UnreachableDatabaseGivesMinusTwo) {
    ScratchDir dir;
    EXPECT_EQ(renameTable(dir.file("absent.mdb"), "表一", "x"), -2);
    // Opening for a rename must not create the database as a side effect, as SQLite does by
    // default when a file is absent.
    EXPECT_FALSE(std::filesystem::exists(dir.file("absent.mdb")));
    std::string foreign = dir.file("foreign.mdb");
    std::ofstream(foreign) << "other";
    EXPECT_EQ(renameTable(foreign, "表一", "x"), -2);
    EXPECT_EQ(readFile(foreign), "other");
}

// A name already in use gives -2, the same code as a database that cannot be opened, so the number
// alone does not tell the two apart. 表一 must still answer under its old name with its rows intact.
TEST(TableRename, TakenNameGivesMinusTwoAndChangesNothing) {
    ScratchDir dir;
    std::string path = filledDatabase(dir);
    EXPECT_EQ(renameTable(path, "表一", "表二"), -2);
    EXPECT_EQ(query(path, "select * from 表一"), (Lines{"F1|F2", "a|1", "B |2.5"}));
}

}  // namespace
}  // namespace varnel::workdb
