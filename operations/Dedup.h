// Removing repeated rows: rows equal in every column, or rows whose value in
// one chosen field already occurred. The first row of each group stays, and
// the rows keep the order they had in the source.
#pragma once

#include <string>

#include "common/Status.h"

namespace varnel::ops {

// What a removal did.
struct DedupOutcome {
    long long rowsRead = 0;   // rows of the work table
    long long rowsKept = 0;   // rows written
    bool addedSheet = false;  // the target workbook existed and gained a sheet
};

// Writes the distinct rows of the de-duplication database's 去完全重复 (read
// there by the import) to `path`: a sheet 去完全重复 of an .xls workbook, or
// a .csv / .txt file, by the extension (any case). A workbook sheet takes the
// name `sheet` when given. An empty table is refused.
Result<DedupOutcome> removeExactDuplicates(const std::string& runDir, const std::string& path,
                                           const std::string& sheet = {});

// How a chosen-field removal writes its result.
enum class DedupTarget {
    ByExtension,  // .xls sheet 去所选重复结果, or a .csv / .txt file
    TextFile,     // always a text file, whatever the extension
};

// Keeps, of the de-duplication database's 去所选重复, the first row of each
// group equal in `field`, and writes them to `path` (a workbook sheet named
// `sheet` when given). The table's columns may be called anything, id and the
// work tables' names included. NotFound when the table is not there (it has
// not been read, or an earlier run used it up).
Result<DedupOutcome> removeRepeatsOfField(const std::string& runDir, const std::string& field,
                                          const std::string& path, DedupTarget target,
                                          const std::string& sheet = {});

// Prepares the chosen-field removal of the text comparison page: the result
// database is copied over the de-duplication database, and there 表一 is
// renamed 去所选重复. The result database itself is not changed.
Status copyTableOneForDedup(const std::string& runDir);

}  // namespace varnel::ops
