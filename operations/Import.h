// Reading tables into a work database: a workbook's sheet list, the check of
// a sheet's first row, the import of a sheet or a text file, the field list
// of an imported table, and the compaction that follows an import.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/Status.h"
#include "workdb/WorkDatabase.h"

namespace varnel::ops {

// Catalogue names as a sheet drop-down lists them: every name but the two
// reserved ones, each without its last character (the "$" of a sheet; for a
// defined name, its last character, as the drop-down has always shown it).
std::vector<std::string> sheetEntries(const std::vector<std::string>& catalogue);

// The sheet entries of the workbook at `path`, or why it cannot be read.
Result<std::vector<std::string>> listSheets(const std::string& path);

// A worksheet of a workbook and whether its tab is hidden.
struct WorksheetEntry {
    std::string name;
    bool hidden = false;  // hidden or very hidden
};

// The worksheets of the workbook at `path` in tab order (no chart, macro or
// module sheets, no defined names).
Result<std::vector<WorksheetEntry>> listWorksheets(const std::string& path);

// The rows of the used range of worksheet `name` of the workbook at `path`
// (0 for a sheet without a value).
Result<long long> worksheetRows(const std::string& path, const std::string& name);

// What the first rows of a sheet say about its columns.
enum class HeaderRow {
    AllText,      // every column is text: a title row, most likely
    NotAllText,   // a column holds numbers, dates or booleans (or the sheet has none)
    NotConnected  // the workbook could not be opened
};
HeaderRow checkHeaderRow(const std::string& workbookPath, const std::string& sheet);

// Whether an import may replace a table of that name left by an earlier run.
enum class Existing { Fail, Replace };

// Copies a sheet into `table` of a work database (made from the template when
// missing). Gives the rows read. A sheet without a single cell is refused
// (nothing to compare or clean) and leaves no table behind. With Existing::Fail a table already
// there makes the import fail, leaving it as it is. With `titleRow` the sheet's first row names the
// columns instead of being read as a row.
Result<long long> importSheet(const std::string& runDir, workdb::WorkDatabase which,
                              const std::string& table, const std::string& workbookPath,
                              const std::string& sheet, Existing existing = Existing::Fail,
                              bool titleRow = false);

// The outcome of a text file import.
struct TextImport {
    Status description;  // writing the file's description in the run folder
    // The description was written in the run folder (always, when it could
    // be), where the import read it.
    bool describedInRunDirectory = false;
    Status import;  // the import statement
    long long rows = 0;
    // The encoding the file was read in ("UTF-8", "GB18030" ...), when asked
    // for and the import succeeded.
    std::string encoding;
};

// The folder of the run directory whose schema.ini describes the text file
// read into `table` (one folder per table, so that two files of the same
// name in different folders are described apart).
std::string runDirectorySchemaFolder(const std::string& runDir, const std::string& table);

struct TextImportOptions {
    workdb::WorkDatabase database = workdb::WorkDatabase::Result;
    Existing existing = Existing::Fail;
    // The first line names the columns (the column count is then not used).
    bool titleLine = false;
    // The character between fields: ',' , '\t', ';', '|' ...
    char delimiter = ',';
    // Name the file's encoding in TextImport::encoding (reads the file once
    // more).
    bool nameEncoding = false;
};

// Describes the text file in a private schema.ini in the run directory
// (delimited by `options.delimiter`, no title line, `columnCountText`
// columns F1..Fn; 0 or no number: the columns the file has) and copies it
// into `table` of the work database. Nothing is written beside the file, and
// a schema.ini the file's folder holds is neither read nor changed. A column
// count the description refuses (too large) stops the import before anything
// is read.
TextImport importTextFile(const std::string& runDir, const std::string& table,
                          const std::string& textPath, std::string_view columnCountText,
                          const TextImportOptions& options = {});

// The field names of a table of a work database. A database or table that is
// not there is an error.
Result<std::vector<std::string>> listFields(const std::string& runDir, workdb::WorkDatabase which,
                                            const std::string& table);

// The values of a table's first row as text ("" for an empty cell), one per
// field: the titles of a sheet or file that has a title row.
Result<std::vector<std::string>> firstRowValues(const std::string& runDir,
                                                workdb::WorkDatabase which,
                                                const std::string& table);

// The rows of a table of a work database.
Result<long long> tableRows(const std::string& runDir, workdb::WorkDatabase which,
                            const std::string& table);

// Compacts a work database in place (0 .. 3, as workdb::compactDatabase).
int compactWorkDatabase(const std::string& runDir, workdb::WorkDatabase which);

}  // namespace varnel::ops
