// Reading a job's source file into a work table, whatever its kind: a sheet
// of an .xls / .xlsx workbook, or a .csv / .txt text file. The command line
// reads its inputs this way; the sheet is found as a clerk expects (the first
// visible one by default, a name with or without the "$" the catalogue
// shows).
#pragma once

#include <optional>
#include <string>

#include "common/Status.h"
#include "operations/Import.h"
#include "workdb/WorkDatabase.h"

namespace varnel::ops {

// One source file of a job.
struct TableSource {
    std::string path;
    std::optional<std::string> sheet;  // a workbook's sheet; default: the first visible one
    std::string columnCount = "0";     // a text file's columns; 0: as many as the file has
    char delimiter = ',';              // a text file's field delimiter
    bool titleRow = false;             // the first row names the columns
    Existing existing =
        Existing::Fail;  // a table of that name in the database: refused or replaced
};

// What reading a source found.
struct TableRead {
    long long rows = 0;
    std::string sheet;     // the sheet read (workbooks)
    std::string encoding;  // the encoding the text was read in (text files)
    // The sheet read holds at most one row and another visible sheet holds
    // more: that sheet's name and rows, so the user can be told.
    std::string fullerSheet;
    long long fullerSheetRows = 0;
};

// The sheet of the workbook at `path` that `requested` names (compared as
// Excel compares sheet names; a trailing "$" may be given or left off), or
// without a request the first sheet that is not hidden. NotFound with the
// available names when there is no such sheet.
Result<std::string> chooseSheet(const std::string& path,
                                const std::optional<std::string>& requested);

// Reads `source` into `table` of work database `which` in `runDir`.
Result<TableRead> readTable(const std::string& runDir, workdb::WorkDatabase which,
                            const std::string& table, const TableSource& source);

}  // namespace varnel::ops
