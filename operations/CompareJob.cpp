#include "operations/CompareJob.h"

#include <system_error>
#include <thread>

#include "operations/Compare.h"
#include "operations/WorkSession.h"

namespace varnel::ops {
namespace {

// Runs `work` on a new thread, or on this one when no thread can be started.
bool startThread(std::thread& thread, const std::function<void()>& work) {
    try {
        thread = std::thread(work);
        return true;
    } catch (const std::system_error&) {
        work();
        return false;
    }
}

// Indexes, compares and writes the result to `output.path`, noting in
// `outcome` the step that failed. `compared` is called once the result
// table is made, before it is written out.
Result<long long> compareAndWrite(const std::string& runDir, const ComparisonSpec& spec,
                                  const ComparisonOutput& output, ComparisonOutcome& outcome,
                                  const std::function<void()>& compared) {
    outcome.failed = ComparisonStep::Checking;
    if (Status s = checkComparison(spec); !s) return s;
    outcome.failed = ComparisonStep::Opening;
    if (Status s = indexKeys(runDir, spec.kind, spec.keyOne, spec.keyTwo); !s) return s;
    WorkSession result;
    if (Status s = result.open(runDir, workdb::WorkDatabase::Result); !s) return s;
    outcome.failed = ComparisonStep::Comparing;
    Result<long long> rows = compare(result, spec);
    if (!rows) return rows;
    compared();
    outcome.failed = ComparisonStep::Writing;
    Result<ExportOutcome> written =
        exportTable(result, resultTableOf(spec.kind), *output.path, output.sheet);
    if (!written) return written.status();
    outcome.failed = ComparisonStep::Done;
    outcome.addedSheet = written->addedSheet;
    return rows;
}

}  // namespace

BothTablesRead readBothTables(const std::string& runDir, const TableSource& one,
                              const TableSource& two, ProgressListener* twoListener) {
    BothTablesRead read;
    // The database is made before the two threads start, so they do not both
    // make it.
    {
        WorkSession database;
        if (Status s = database.open(runDir, workdb::WorkDatabase::Result, WhenMissing::Create);
            !s) {
            read.one = s;
            read.two = s;
            return read;
        }
    }
    auto readTwo = [&] {
        std::optional<ProgressScope> listening;
        if (twoListener) listening.emplace(*twoListener);
        read.two = readTable(runDir, workdb::WorkDatabase::Result, kTableTwo, two);
    };
    // Text files are read side by side; a workbook's reader holds its shared
    // strings in memory, and is read on its own.
    const bool sideBySide =
        fileKindOf(one.path) == FileKind::Text && fileKindOf(two.path) == FileKind::Text;
    std::thread other;
    if (sideBySide) startThread(other, readTwo);
    read.one = readTable(runDir, workdb::WorkDatabase::Result, kTableOne, one);
    if (other.joinable())
        other.join();
    else if (!sideBySide)
        readTwo();
    return read;
}

ComparisonOutcome compareWithSummary(
    const std::string& runDir, const ComparisonSpec& spec, const ComparisonOutput& output,
    const std::function<void(const Result<long long>& rows)>& written) {
    ComparisonOutcome outcome;
    std::thread counting;
    auto count = [&] {
        if (output.summary) outcome.summary = reconcile(runDir, spec.keyOne, spec.keyTwo);
    };
    if (output.path) {
        outcome.written =
            compareAndWrite(runDir, spec, output, outcome, [&] { startThread(counting, count); });
        if (written) written(outcome.written);
        if (!outcome.written) {
            if (counting.joinable()) counting.join();
            outcome.summary.reset();
            return outcome;
        }
    }
    if (counting.joinable())
        counting.join();
    else if (!output.path)
        count();
    return outcome;
}

}  // namespace varnel::ops
