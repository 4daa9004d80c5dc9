// SheetWriter: writes one new sheet into an Excel 97-2003 workbook.
//
// The workbook is created with that one sheet when the file does not exist.
// When it exists, the sheet is added after its last sheet and everything
// else keeps its meaning: the other sheets, formats, formulas, names and
// every other stream of the file (summary information, VBA ...). Stream
// positions that move are fixed (BOUNDSHEET, EXTSST, each sheet's INDEX),
// TABID and the workbook's own SUPBOOK learn of the new sheet.
//
// create() refuses, writing nothing, a name Excel cannot take, a sheet name
// the workbook already has (compared without regard to case), and a file
// that is not a BIFF8 workbook, is encrypted or has a protected structure.
// Rows then stream in (memory holds one block of 32 rows plus the distinct
// texts); finish() writes the workbook to a temporary file in the same
// folder and renames it into place, so a failure at any point leaves the
// file as it was. A writer destroyed without finish() writes nothing.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/Status.h"
#include "formats/xls/Cell.h"
#include "formats/xls/SheetName.h"

namespace varnel::xls {

class SheetWriter {
  public:
    static Result<std::unique_ptr<SheetWriter>> create(const std::string& path,
                                                       const std::string& sheetName);
    ~SheetWriter();
    SheetWriter(const SheetWriter&) = delete;
    SheetWriter& operator=(const SheetWriter&) = delete;

    // Appends a row (the first one is usually the field names). At most
    // 65,536 rows and 256 cells a row; a text longer than 32,767 characters
    // (what a cell holds) is refused, naming its row and column. Date cells are written as numbers
    // with a date format (yyyy-mm-dd, or yyyy-mm-dd hh:mm:ss with a time).
    Status writeRow(const std::vector<Cell>& cells);
    uint32_t rowCount() const;
    Status finish();
    void abort();

  private:
    struct Impl;
    explicit SheetWriter(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace varnel::xls
