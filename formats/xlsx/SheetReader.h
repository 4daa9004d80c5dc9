// SheetReader: the rows of one .xlsx sheet, streamed out of its zip entry.
//
// open() reads the sheet's part once to find its used range: the rectangle
// from the first to the last row and column holding a value (cells without a
// value, empty texts and formulas with an empty cached result hold none).
// next() then reads the part again and gives the rows of that range (or of
// the area set with setArea()) in order, one row per sheet row, blank rows
// included, each with one Cell per column.
//
// Cell values: shared and inline strings as text, numbers, booleans, error
// codes ("#DIV/0!"), dates (a number whose style has a date format, in the
// 1900 or the 1904 system, given as a 1900 system serial; ISO 8601 date
// cells), formulas by their cached value. Rows and cells may be sparse and
// may lack their addresses. Rows are stored in order in every writer's files;
// then memory holds only the rows of one block of inflated XML. A sheet whose
// rows are out of order is still read correctly, holding its cells in memory.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "common/Status.h"
#include "formats/xlsx/Workbook.h"

namespace varnel::xlsx {

class SheetParser;

class SheetReader {
  public:
    // The workbook must outlive the reader.
    static Result<std::unique_ptr<SheetReader>> open(Workbook& book, size_t sheetIndex);
    ~SheetReader();

    // Nothing when the sheet holds no value.
    const std::optional<Area>& usedRange() const { return used_; }
    // Restricts the rows to `area`; call before the first next().
    void setArea(const Area& area) { area_ = area; }
    const std::optional<Area>& area() const { return area_; }

    // The next row: true with `row` holding area().columnCount() cells,
    // false after the last row. A read error is a failed Result naming the
    // file and the problem.
    Result<bool> next(std::vector<Cell>& row);
    // Sheet row number (zero-based) of the row next() returned last.
    uint32_t rowIndex() const { return nextRow_ - 1; }

  private:
    friend class SheetParser;
    SheetReader(Workbook& book, size_t sheetIndex);
    Status scan();
    Status startReading();
    Status feed(const char* data, size_t size, bool last);
    Status loadAll();
    // Feeds the parser until a row is complete or the part ends.
    Status pump();
    void cellValue(uint32_t row, uint32_t column, Cell::Kind kind, double number,
                   std::string_view text);
    void completeRowsBefore(uint32_t row);

    Workbook& book_;
    size_t sheetIndex_;
    std::optional<Area> used_;
    std::optional<Area> area_;
    bool inRowOrder_ = true;
    bool fast_ = true;  // the part is read with FastXmlParser (else expat)

    // Reading.
    bool started_ = false;
    bool ended_ = false;  // the parser has seen the whole part (or the area's end)
    uint32_t nextRow_ = 0;
    std::unique_ptr<ZipEntryStream> stream_;
    std::unique_ptr<SheetParser> parser_;
    std::vector<char> chunk_;
    // Rows complete and not yet given out, and the row being assembled.
    std::deque<std::pair<uint32_t, std::vector<Cell>>> ready_;
    std::vector<std::vector<Cell>> spare_;
    bool building_ = false;
    uint32_t buildingRow_ = 0;
    std::vector<Cell> buildingCells_;
    // Sheets stored out of row order.
    std::map<uint32_t, std::vector<std::pair<uint32_t, Cell>>> allRows_;
    // Scanning.
    bool scanning_ = false;
    bool loadingAll_ = false;
    uint32_t lastValueRow_ = 0;
    bool anyValue_ = false;
};

}  // namespace varnel::xlsx
