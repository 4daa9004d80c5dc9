// The de-duplication page's two jobs on one sheet, through the operations the
// page calls: read the sheet into the de-duplication database, compact it,
// and write it without rows repeated in every column; then read it again and
// write it without rows repeating field F2. Prints seconds and peak memory.
//
//   dedup-road-bench SHEET.xls OUTDIR
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "operations/Dedup.h"
#include "operations/Drivers.h"
#include "operations/Import.h"
#include "operations/Statements.h"
#include "workdb/WorkFiles.h"

namespace fs = std::filesystem;
using namespace varnel;
using Clock = std::chrono::steady_clock;

namespace {

double since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

bool ok(const Status& s) {
    if (!s) std::fprintf(stderr, "failed: %s\n", s.message().c_str());
    return s.isOk();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: dedup-road-bench SHEET.xls OUTDIR\n");
        return 2;
    }
    ops::registerDrivers();
    const std::string sheet = argv[1], out = argv[2];
    const std::string run = out + "/run";
    fs::create_directories(run);
    for (const char* f : {"/exact.xls", "/chosen.xls"}) fs::remove(out + f);
    using workdb::WorkDatabase;

    auto start = Clock::now();
    Result<long long> read = ops::importSheet(run, WorkDatabase::Dedup, ops::kExactDedupTable,
                                              sheet, "Sheet1", ops::Existing::Replace);
    if (!ok(read.status())) return 1;
    ops::compactWorkDatabase(run, WorkDatabase::Dedup);
    Result<ops::DedupOutcome> exact = ops::removeExactDuplicates(run, out + "/exact.xls");
    if (!ok(exact.status())) return 1;
    const double exactSeconds = since(start);
    workdb::deleteWorkFiles(run);

    start = Clock::now();
    read = ops::importSheet(run, WorkDatabase::Dedup, ops::kChosenDedupTable, sheet, "Sheet1");
    if (!ok(read.status())) return 1;
    ops::compactWorkDatabase(run, WorkDatabase::Dedup);
    Result<ops::DedupOutcome> chosen =
        ops::removeRepeatsOfField(run, "F2", out + "/chosen.xls", ops::DedupTarget::ByExtension);
    if (!ok(chosen.status())) return 1;
    const double chosenSeconds = since(start);
    workdb::deleteWorkFiles(run);

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%-34s %8.3f s  (%lld rows, %lld kept)\n", "Varnel rows equal in every column",
                exactSeconds, exact->rowsRead, exact->rowsKept);
    std::printf("%-34s %8.3f s  (%lld rows, %lld kept)\n", "Varnel rows repeating F2",
                chosenSeconds, chosen->rowsRead, chosen->rowsKept);
    std::printf("%-34s %8.0f MiB\n", "Varnel peak memory", usage.ru_maxrss / 1024.0);
    return 0;
}
