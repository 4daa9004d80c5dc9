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
#include "pages/Drivers.h"
#include "workdb/WorkDatabase.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double total = 0;

bool step(varnel::engine::Connection& c, const char* name, const std::string& sql) {
    auto start = Clock::now();
    bool ok = c.execute(sql);
    double s = std::chrono::duration<double>(Clock::now() - start).count();
    total += s;
    std::printf("%-28s %8.3f s%s%s\n", name, s, ok ? "" : "  FAILED: ", ok ? "" : c.lastError().c_str());
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: excel-road-bench ONE.xls TWO.xls OUTDIR\n");
        return 2;
    }
    varnel::pages::registerDrivers();
    const std::string one = argv[1], two = argv[2], out = argv[3];
    fs::create_directories(out);
    const std::string run = out + "/run";
    fs::remove_all(run);
    fs::create_directories(run);
    for (const char* f : {"/r.xls", "/r1.xls", "/r2.xls", "/r.csv", "/r1.csv", "/r2.csv"}) fs::remove(out + f);

    using varnel::workdb::WorkDatabase;
    const std::string db = varnel::workdb::databasePath(run, WorkDatabase::Result);
    varnel::workdb::createWhenMissing(db);
    varnel::engine::Connection c;
    if (!c.open(varnel::workdb::connectionString(run, WorkDatabase::Result))) {
        std::fprintf(stderr, "%s\n", c.lastError().c_str());
        return 1;
    }
    bool ok = true;
    ok &= step(c, "read sheet one", "SELECT * INTO 表一 FROM [Excel 8.0;HDR=NO;IMEX=1;DATABASE=" + one + "].[Sheet1$] ");
    ok &= step(c, "read sheet two", "SELECT * INTO 表二 FROM [Excel 8.0;HDR=NO;IMEX=1;DATABASE=" + two + "].[Sheet1$] ");
    ok &= step(c, "index key one", "create index idx1 on 表一(F1)");
    ok &= step(c, "index key two", "create index idx2 on 表二(F1)");
    const std::string cols12 = "表一.F1,表一.F2,表一.F3,表二.F4,表二.F5";
    ok &= step(c, "intersection",
               "select " + cols12 + " into 表一表二共有数 from 表一,表二 where ([表一]![F1]=[表二]![F1])");
    ok &= step(c, "table-one difference",
               "select 表一.F1,表一.F2,表一.F3 into 表一中不含表二数 from 表一 where ([表一]![F1] not in ( select "
               "[表二]![F1] from 表二 where ([表一]![F1]=[表二]![F1])))");
    ok &= step(c, "table-two difference",
               "select 表二.F1,表二.F4,表二.F5 into 表二中不含表一数 from 表二 where ([表二]![F1] not in ( select "
               "[表一]![F1] from 表一 where ([表一]![F1]=[表二]![F1])))");
    struct Export {
        const char* table;
        const char* file;
    };
    for (Export e : {Export{"表一表二共有数", "r"}, Export{"表一中不含表二数", "r1"}, Export{"表二中不含表一数", "r2"}}) {
        std::string t = e.table;
        ok &= step(c, ("export " + std::string(e.file) + ".xls").c_str(),
                   "SELECT * INTO   [Excel 8.0;DATABASE=" + out + "/" + e.file + ".xls].[" + t + "] FROM " + t);
        ok &= step(c, ("export " + std::string(e.file) + ".csv").c_str(),
                   "SELECT * INTO [Text;DATABASE=" + out + "/].[" + e.file + ".csv] FROM  " + t);
    }
    c.close();
    std::printf("%-28s %8.3f s\n", "whole road", total);
    return ok ? 0 : 1;
}
