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

// The outcome of a text file import: the description written beside the file
// may fail on its own (a read-only folder); the import is then still tried
// with whatever description the folder holds.
struct TextImport {
    Status description;  // writing schema.ini beside the file
    // The file's folder could not be written, and the description was kept
    // in the run directory instead, where the import read it.
    bool describedInRunDirectory = false;
    Status import;  // the import statement
    long long rows = 0;
};

// The folder of the run directory that holds descriptions of text files whose
// own folder cannot be written.
std::string runDirectorySchemaFolder(const std::string& runDir);

struct TextImportOptions {
    workdb::WorkDatabase database = workdb::WorkDatabase::Result;
    Existing existing = Existing::Fail;
    // The first line names the columns (the column count is then not used).
    bool titleLine = false;
    // Keep the description in the run directory from the start, writing
    // nothing beside the file (the command line does so).
    bool describeInRunDirectory = false;
};

// Describes the text file in its folder's schema.ini (comma-separated, no
// title line, `columnCountText` columns F1..Fn; 0 or no number: the columns
// the file has) and copies it into `table` of the result database. When the
// folder cannot be written the description goes to the run directory, and the
// file is read from where it is. A column count the description refuses (too
// large) stops the import before anything is read.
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
