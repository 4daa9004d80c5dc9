// A whole comparison on two cores: the two source files are read side by
// side, and the reconciliation summary is counted while the result is
// written out. The command line runs its comparisons this way; the
// comparison pages, which read their tables on separate clicks and show no
// summary, run their comparison and its export through compareWithSummary.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "common/Progress.h"
#include "common/Status.h"
#include "operations/Reconcile.h"
#include "operations/Sources.h"
#include "operations/Statements.h"

namespace varnel::ops {

// The outcome of reading both tables.
struct BothTablesRead {
    Result<TableRead> one = Status::ok();
    Result<TableRead> two = Status::ok();
};

// Reads `one` into 表一 and `two` into 表二 of the result database of
// `runDir`, each on its own thread (the work database takes the two in turns).
// `one` is read on the calling thread, whose progress listener hears it;
// `twoListener`, when given, hears table two's thread. Both reads always run
// to their end; each outcome is its own.
BothTablesRead readBothTables(const std::string& runDir, const TableSource& one,
                              const TableSource& two, ProgressListener* twoListener = nullptr);

// What a comparison job asks for besides the comparison itself.
struct ComparisonOutput {
    std::optional<std::string> path;  // the result file; none: the summary only
    std::string sheet;                // the result's sheet in a workbook; "": the table's name
    bool summary = true;              // count the reconciliation summary
};

// The steps of a comparison that writes its result, in their order.
enum class ComparisonStep {
    Checking,   // the keys and columns asked for (checkComparison)
    Opening,    // the result database, for the key index and the comparison
    Comparing,  // the result table
    Writing,    // the result file
    Done,
};

struct ComparisonOutcome {
    Result<long long> written = 0;  // rows written (0 for an empty result); 0 without a file
    std::optional<Result<Reconciliation>> summary;
    ComparisonStep failed = ComparisonStep::Done;  // the step `written` failed in; Done: none
    bool addedSheet = false;  // the workbook existed and gained the result's sheet
};

// Compares (and writes the result, when a path is given: the key index,
// the comparison and the export of compareAndExport) and counts the
// summary, when asked for. The summary is counted on a second thread while the result is
// written out: not while the comparison itself runs, whose lookup tables
// would be in memory beside the summary's. `written`, when given, is called on
// the calling thread with the rows written (or the failure) once the file is
// written, before waiting for the summary. No summary is counted when the
// comparison fails.
ComparisonOutcome compareWithSummary(
    const std::string& runDir, const ComparisonSpec& spec, const ComparisonOutput& output,
    const std::function<void(const Result<long long>& rows)>& written = {});

}  // namespace varnel::ops
