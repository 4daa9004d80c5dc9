// ReportWorkbook: a new workbook of several sheets to hand over, written as
// .xlsx or .xls (by the path's extension).
//
// Every sheet starts with a title row, in bold and frozen (it stays in view
// while scrolling); its columns are sized to their content (a CJK character
// counts two widths, a column at most 60); cells marked as differing are
// filled in light yellow. Texts stay texts, numbers numbers, dates dates
// (yyyy-mm-dd, with a time yyyy-mm-dd hh:mm:ss), booleans booleans. Columns
// declared as text columns are formatted as text ("@"), so that keys with
// leading zeros and 18-digit ID numbers stay texts when a user edits them.
//
// Rows stream through: memory holds one row and each column's width (the
// .xls workbook also its distinct texts, which its format keeps in one
// table); the sheets' cells wait in temporary files until finish() puts the
// whole workbook at the path at once. A sheet that reaches the format's row
// limit goes on in a new sheet "NAME (2)", "NAME (3)" ... under the same
// title row.
//
// Every refusal comes with a Chinese message and leaves the path as it was:
// an extension other than .xlsx / .xls, a sheet name Excel cannot take or
// that the workbook already has, more columns than the format has, a text
// longer than a cell holds, a folder that takes no new file, a full disk. A
// failure is final: later calls, and finish(), give the same message.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/Status.h"
#include "formats/xls/Cell.h"

namespace varnel::report {

struct ReportCell {
    xls::Cell value;      // Empty, Text, Number, Date (1900 serial), Boolean
    bool marked = false;  // filled in the marking colour (a cell that differs)
};

struct ReportOptions {
    // The most rows of a sheet, the title row counted, before it goes on in
    // the next sheet; 0: the format's own limit (65,536 for .xls, 1,048,576
    // for .xlsx). A smaller one serves tests.
    uint32_t rowLimit = 0;
    // false: an .xlsx workbook is put in place without waiting for the disk,
    // for a file of the program's own that a crash may as well lose (an .xls
    // workbook is synced all the same).
    bool sync = true;
};

class ReportWorkbook {
  public:
    // The workbook at `path`, .xlsx or .xls by its extension (compared
    // without case; anything else is refused). Nothing appears at `path`
    // until finish(). Refuses a folder that takes no new file and a
    // read-only file at `path`.
    static Result<std::unique_ptr<ReportWorkbook>> create(const std::string& path);
    static Result<std::unique_ptr<ReportWorkbook>> create(const std::string& path,
                                                          const ReportOptions& options);
    ~ReportWorkbook();  // without finish(): nothing written, temporaries gone
    ReportWorkbook(const ReportWorkbook&) = delete;
    ReportWorkbook& operator=(const ReportWorkbook&) = delete;

    // Starts the next sheet (sheets keep the order they are begun in) with
    // its title row. `textColumns[i]`: column i holds texts that must stay
    // texts when a user edits them: text number format "@".
    Status beginSheet(const std::string& name, const std::vector<std::string>& titles,
                      const std::vector<bool>& textColumns = {});
    // One row of the current sheet. Past the format's row limit the sheet
    // continues on a new sheet "NAME (2)", "NAME (3)" ... with the title row
    // repeated (a name shortened where the number would pass 31 characters).
    Status writeRow(const std::vector<ReportCell>& cells);
    Status finish();  // the whole workbook put in place atomically

    // The sheets begun so far, spilled ones included, in order.
    std::vector<std::string> sheetNames() const;

  private:
    struct Impl;
    explicit ReportWorkbook(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace varnel::report
