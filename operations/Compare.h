// The comparisons of two imported tables and the export of a result table.
//
// A page (or varnel-cli) indexes the keys, runs one comparison into its
// result table, looks at the row count, and writes the table to the file the
// user named. Each step is its own call so that the caller can tell the user
// which one failed.
#pragma once

#include <functional>
#include <string>

#include "common/Status.h"
#include "operations/Statements.h"
#include "operations/WorkSession.h"

namespace varnel::ops {

// The message for a result column of the table a difference does not take
// its rows from.
const char* otherTableColumnMessage(ComparisonKind kind);

// The first result column that a difference cannot take (a column of the
// other table), or -1 when every column is allowed (always for the
// intersection).
int firstForbiddenColumn(const ComparisonSpec& spec);

// Checks a spec before any work: result columns present, keys named, no
// column of the other table for a difference. The message says what to do.
Status checkComparison(const ComparisonSpec& spec);

// Indexes the key column the comparison `kind` looks rows up by, in the
// result database: idx2 on 表二 for the intersection and table one's
// difference (both read 表一 in order and look each key up in 表二), idx1 on
// 表一 for table two's difference. The other index would never be read, and
// building it costs as much as a full pass over the table. An index that
// exists already, or one the engine cannot make, is not an error: indexes
// only make the comparison faster. Fails only when the result database
// cannot be opened.
Status indexKeys(const std::string& runDir, ComparisonKind kind, const std::string& keyOne,
                 const std::string& keyTwo);

// Whether both tables have been read into the result database.
bool bothTablesRead(const std::string& runDir);

// Runs the comparison into its result table on an open result-database
// session, replacing the table an earlier run left. Gives its row count.
Result<long long> compare(WorkSession& session, const ComparisonSpec& spec);

// What an export did.
struct ExportOutcome {
    long long rows = 0;
    bool addedSheet = false;  // the workbook existed and gained a sheet
};

// Writes `table` to `path`: a sheet named after the table (or `sheet`, when
// given) in the .xls / .xlsx workbook (created when missing), or the .csv /
// .txt file (replaced atomically when it exists). An empty table is written
// too: a title row and no rows. The extension is matched without regard to
// case; any other is Invalid and writes nothing.
Result<ExportOutcome> exportTable(WorkSession& session, const std::string& table,
                                  const std::string& path, const std::string& sheet = {});

// The whole job in one call, for the command line and tests: index, compare,
// export. Gives the result's row count; an empty result is written as a file
// with the title row only and gives 0. `compared`, when given, is called once
// the result table is made, before it is written out. `sheet` names the
// result's sheet in a workbook (default: the result table's name).
Result<long long> compareAndExport(const std::string& runDir, const ComparisonSpec& spec,
                                   const std::string& path,
                                   const std::function<void()>& compared = {},
                                   const std::string& sheet = {});

}  // namespace varnel::ops
