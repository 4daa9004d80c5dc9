// SheetStream: the worksheet substream of a sheet being written.
//
// Rows arrive one at a time and are encoded into row blocks of 32 rows (ROW
// records, the cells, a DBCELL), which go to a temporary file; so memory
// holds one block whatever the sheet's size. Texts go to the shared string
// table (NewStrings). When all rows are in, writeTo() puts out the whole
// substream: BOF, INDEX (whose absolute positions need the substream's
// place in the workbook stream), settings, DIMENSIONS, the blocks, WINDOW2,
// EOF.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "common/Status.h"
#include "formats/xls/ByteOrder.h"
#include "formats/xls/Cell.h"
#include "formats/xls/CompoundFile.h"
#include "formats/xls/SharedStringsWriter.h"

namespace varnel::xls {

// The cell formats (XF indexes) the cells of a new sheet use.
struct CellFormats {
    uint16_t general = 15;
    uint16_t date = 16;      // yyyy-mm-dd
    uint16_t dateTime = 17;  // yyyy-mm-dd hh:mm:ss
};

// How a sheet shows its columns and rows, beyond its cells.
struct SheetLayout {
    struct Column {
        uint16_t width = 0;  // in 1/256 of a character; 0: the default width
        uint16_t xf = 0;     // the format of the column's empty cells; 0: the default
    };
    std::vector<Column> columns;  // from column A on (COLINFO records)
    uint16_t frozenRows = 0;      // rows kept in view when scrolling (WINDOW2, PANE)
};

class SheetStream {
  public:
    // `sstBase`: strings already in the table; new strings follow them.
    // `dateOffset`: subtracted from date serials (1,462 for a workbook in
    // the 1904 date system).
    SheetStream(NewStrings& strings, uint32_t sstBase, CellFormats formats, double dateOffset);
    ~SheetStream();
    SheetStream(const SheetStream&) = delete;
    SheetStream& operator=(const SheetStream&) = delete;

    // Appends the next row. Cells past the 256th must be empty. `xfs`, when
    // given, holds an XF index for each cell, used in place of the formats'
    // (0: the formats' choice); an empty cell with an XF there is written as
    // a blank cell of that format.
    Status addRow(const std::vector<Cell>& cells, const std::vector<uint16_t>* xfs = nullptr);
    // Writes the last block; no row may follow.
    Status close();

    uint32_t rowCount() const { return rows_; }
    bool usesDates() const { return usesDates_; }
    // Column widths and formats, frozen rows; set before size() and writeTo().
    void setLayout(SheetLayout layout) { layout_ = std::move(layout); }
    // Size of the whole substream; known after close().
    uint64_t size() const;
    // Puts out the substream, which starts at `position` of the workbook
    // stream. `selected`: the sheet is the one shown when the workbook opens.
    Status writeTo(StreamSink& sink, uint64_t position, bool selected);

  private:
    Status flushBlock();
    size_t headerSize() const;
    size_t tailSize() const;
    Bytes layoutRecords() const;

    NewStrings& strings_;
    uint32_t sstBase_;
    CellFormats formats_;
    double dateOffset_;
    std::FILE* spool_ = nullptr;
    bool spoolFailed_ = false;
    uint64_t spooled_ = 0;
    std::vector<uint64_t> dbCells_;  // DBCELL positions relative to the first block
    uint32_t rows_ = 0;
    uint16_t columns_ = 0;  // last used column + 1
    bool usesDates_ = false;
    SheetLayout layout_;

    // The block being built.
    struct RowInBlock {
        uint32_t row;
        uint16_t firstColumn;
        uint16_t endColumn;
        size_t cellBytes;
    };
    std::vector<RowInBlock> blockRows_;
    Bytes blockCells_;
    Bytes blockOut_;
};

}  // namespace varnel::xls
