// The whole road of the Excel comparison page on two large sheets, with the
// statements the page sends: read both sheets into the result database,
// index the keys, run each comparison, export to .xls and .csv. Prints the
// seconds of each step and of the whole road.
//
//   excel-road-bench ONE.xls TWO.xls OUTDIR
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/Connection.h"
#include "operations/Drivers.h"
#include "operations/Statements.h"
#include "workdb/WorkDatabase.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Sum of the seconds of the executed statements alone; setup, opening and closing the database are
// not in it.
double total = 0;

// Times one statement and reports it on its own line. A failed statement still adds its time to
// the total and prints the connection's last error; the caller learns of it from the return value.
bool step(varnel::engine::Connection& c, const char* name, const std::string& sql) {
    auto start = Clock::now();
    bool ok = c.execute(sql).isOk();
    double s = std::chrono::duration<double>(Clock::now() - start).count();
    total += s;
    std::printf("%-28s %8.3f s%s%s\n", name, s,
                ok ? "" : "  FAILED: ", ok ? "" : c.lastError().c_str());
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: excel-road-bench ONE.xls TWO.xls OUTDIR\n");
        return 2;
    }
    varnel::ops::registerDrivers();
    const std::string one = argv[1], two = argv[2], out = argv[3];
    fs::create_directories(out);
    const std::string run = out + "/run";
    // Clearing the folder makes the import start from a new result database instead of the tables
    // of an earlier run.
    fs::remove_all(run);
    fs::create_directories(run);
    // These are the six names the export loop below builds, removed so that no export meets a file
    // of an earlier run.
    for (const char* f : {"/r.xls", "/r1.xls", "/r2.xls", "/r.csv", "/r1.csv", "/r2.csv"})
        fs::remove(out + f);

    using varnel::workdb::WorkDatabase;
    const std::string db = varnel::workdb::databasePath(run, WorkDatabase::Result);
    varnel::workdb::createWhenMissing(db);
    varnel::engine::Connection c;
    if (!c.open(varnel::workdb::connectionString(run, WorkDatabase::Result))) {
        std::fprintf(stderr, "%s\n", c.lastError().c_str());
        return 1;
    }
    using namespace varnel::ops;
    // Every comparison here matches F1 of table one with F1 of table two, the two columns indexed
    // below.
    auto spec = [](ComparisonKind kind, std::vector<ResultColumn> columns) {
        return ComparisonSpec{kind, std::move(columns), "F1", "F1"};
    };
    // The trailing underscores keep these apart from `one` and `two`, which already hold the sheet
    // paths.
    const Side one_ = Side::One, two_ = Side::Two;
    // `ok &= step(...)` calls step even after a failure, where && would skip it. So each step gets
    // its line in the output, and one failure is enough to make the exit code 1.
    bool ok = true;
    ok &= step(c, "read sheet one", sheetImportStatement(kTableOne, one, "Sheet1"));
    ok &= step(c, "read sheet two", sheetImportStatement(kTableTwo, two, "Sheet1"));
    // The indexes come after the imports that make the tables and before the comparisons that look
    // up the keys, and are timed apart from both.
    ok &= step(c, "index key one", keyIndexStatement(Side::One, "F1"));
    ok &= step(c, "index key two", keyIndexStatement(Side::Two, "F1"));
    // The intersection can take columns from both tables, as each result row has a partner; the
    // differences below name columns of their own side only.
    ok &= step(c, "intersection",
               comparisonStatement(
                   spec(ComparisonKind::Intersection,
                        {{one_, "F1"}, {one_, "F2"}, {one_, "F3"}, {two_, "F4"}, {two_, "F5"}})));
    ok &= step(c, "table-one difference",
               comparisonStatement(spec(ComparisonKind::TableOneDifference,
                                        {{one_, "F1"}, {one_, "F2"}, {one_, "F3"}})));
    ok &= step(c, "table-two difference",
               comparisonStatement(spec(ComparisonKind::TableTwoDifference,
                                        {{two_, "F1"}, {two_, "F4"}, {two_, "F5"}})));
    struct Export {
        ComparisonKind kind;
        const char* file;
    };
    // Three result tables times two extensions give six timed exports: "r1" with ".csv" writes the
    // table-one difference to OUTDIR/r1.csv.
    for (Export e : {Export{ComparisonKind::Intersection, "r"},
                     Export{ComparisonKind::TableOneDifference, "r1"},
                     Export{ComparisonKind::TableTwoDifference, "r2"}}) {
        const std::string t = resultTableOf(e.kind);
        for (const char* ext : {".xls", ".csv"})
            ok &= step(c, ("export " + std::string(e.file) + ext).c_str(),
                       exportStatement(t, out + "/" + e.file + ext));
    }
    c.close();
    std::printf("%-28s %8.3f s\n", "whole road", total);
    return ok ? 0 : 1;
}
