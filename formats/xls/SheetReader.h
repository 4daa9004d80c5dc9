// SheetReader: the rows of one sheet, read straight from the workbook stream.
//
// open() scans the sheet once to find its used range: the rectangle from the
// first to the last row and column holding a value (blank cells, empty text
// and formulas with an empty result hold none). next() then gives the rows of
// that range (or of the area set with setArea()) in order, one row per sheet
// row, blank rows included, each with one Cell per column.
//
// Cells come in row order in every workbook seen in practice, and then only
// one row is held in memory. A sheet whose cells are stored out of row order
// is still read correctly, holding its cells in memory.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "common/Status.h"
#include "formats/xls/Cell.h"
#include "formats/xls/RecordReader.h"
#include "formats/xls/Workbook.h"

namespace varnel::xls {

class SheetReader {
  public:
    // The workbook must outlive the reader.
    static Result<std::unique_ptr<SheetReader>> open(Workbook& book, size_t sheetIndex);

    // Nothing when the sheet holds no value.
    const std::optional<Area>& usedRange() const { return used_; }
    // Restricts the rows to `area`; call before the first next().
    void setArea(const Area& area);
    const std::optional<Area>& area() const { return area_; }

    // The next row: true with `row` holding area().columnCount() cells,
    // false after the last row. A read error is a failed Result naming the
    // file and the problem.
    Result<bool> next(std::vector<Cell>& row);
    // Sheet row number (zero-based) of the row next() returned last.
    uint32_t rowIndex() const { return nextRow_ - 1; }

    // A decoded cell value; the text lives until the next record is read.
    struct Value {
        Cell::Kind kind;
        double number;
        std::string_view text;
    };

  private:
    SheetReader(Workbook& book, size_t sheetIndex);
    Status scan();
    Status loadAll();
    // Reads records until the row being assembled is complete (or the sheet
    // ends).
    Status assemble();
    // Decodes one record's value cells into `sink(row, column, cell)`.
    template <typename Sink>
    Status decode(const Record& record, Sink&& sink);
    Value numberCell(double value, uint16_t xf) const;

    Workbook& book_;
    size_t sheetIndex_;
    RecordReader reader_;
    std::optional<Area> used_;
    std::optional<Area> area_;
    bool inRowOrder_ = true;
    bool started_ = false;
    bool ended_ = false;
    int depth_ = 0;
    uint32_t nextRow_ = 0;
    // Row being assembled.
    bool haveRow_ = false;
    bool rowComplete_ = false;
    uint32_t rowNumber_ = 0;
    std::vector<Cell> cells_;
    // A formula whose text result follows in a STRING record.
    bool pendingString_ = false;
    uint32_t pendingRow_ = 0;
    uint16_t pendingColumn_ = 0;
    // Sheets stored out of row order.
    std::map<uint32_t, std::vector<std::pair<uint16_t, Cell>>> allRows_;
};

// The text of an error code of a BOOLERR or FORMULA cell.
const char* errorCodeText(uint8_t code);

}  // namespace varnel::xls
