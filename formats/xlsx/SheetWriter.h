// SheetWriter: writes one new sheet into an .xlsx workbook.
//
// The workbook is created with that one sheet when the file does not exist.
// When it exists, the sheet is added after its last sheet and every other part
// of the package is kept: the other sheets, styles, shared strings, charts,
// pictures, defined names, macros, document properties. Untouched parts are
// copied byte for byte, still compressed; the workbook part, its
// relationships and the content types gain one element each, the styles at
// most one number format and cell style for dates. Existing indexes (sheet
// positions, style numbers, relationship ids) never change.
//
// create() refuses, writing nothing, a name Excel cannot take, a sheet name
// the workbook already has (compared without regard to case), a read-only
// file, a file that is not an .xlsx workbook (messages as the reader's).
// Rows then stream in: texts as inline strings, numbers, booleans, dates as
// numbers with a date style (yyyy-mm-dd, or yyyy-mm-dd hh:mm:ss with a time);
// memory holds one row. Everything goes into a temporary file in the same
// folder, renamed into place by finish(), so a failure at any point leaves
// the file as it was. A writer destroyed without finish() writes nothing.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/Status.h"
#include "formats/xlsx/Workbook.h"

namespace varnel::xlsx {

// The most characters (UTF-16 units, as Excel counts them) a cell takes.
constexpr size_t kMaxTextLength = 32767;

class SheetWriter {
  public:
    static Result<std::unique_ptr<SheetWriter>> create(const std::string& path,
                                                       const std::string& sheetName);
    ~SheetWriter();
    SheetWriter(const SheetWriter&) = delete;
    SheetWriter& operator=(const SheetWriter&) = delete;

    // Appends a row (the first one is usually the field names). At most
    // 1,048,576 rows and 16,384 cells a row; a text longer than 32,767
    // characters is refused (Excel would cut it), naming its row and column.
    // After a failure the writer takes no more rows and finish() fails.
    Status writeRow(const std::vector<Cell>& cells);
    uint32_t rowCount() const;
    Status finish();
    void abort();

  private:
    struct Impl;
    explicit SheetWriter(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace varnel::xlsx
