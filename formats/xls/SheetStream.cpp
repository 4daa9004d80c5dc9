/*
 * Turns rows of cells into BIFF8 worksheet records, spools them block by block, and at the end
 * frames the spooled blocks with header and tail records. addRow() collects a row's cell records
 * in blockCells_ and its extent in blockRows_; flushBlock() joins the two into one block in the
 * temporary file and notes where its DBCELL lies. The calls go addRow() per row, close(), size(),
 * writeTo(), with the layout set before size(). Positions in INDEX are computed from record sizes
 * before the records are written, so the size constants and the writing code must change together.
 */
#include "formats/xls/SheetStream.h"

#include <cerrno>
#include <cmath>

#include "formats/xls/BiffRecords.h"
#include "formats/xls/DateSerial.h"
#include "formats/xls/TextCodec.h"
#include "formats/xls/XlsErrors.h"

namespace varnel::xls {

namespace {

constexpr uint16_t kDefaultRowHeight = 270;  // twips: 13.5 points, for the 11-point default font

// The length field has 16 bits, so `data` must stay below 65,536 bytes; nothing here splits a
// longer record.
void appendRecord(Bytes& out, uint16_t id, const Bytes& data) {
    appendU16(out, id);
    appendU16(out, static_cast<uint16_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
}

void appendRecordU16(Bytes& out, uint16_t id, uint16_t value) {
    appendU16(out, id);
    appendU16(out, 2);
    appendU16(out, value);
}

// A text that matches none of the codes, an empty one included, becomes #N/A, so an error cell
// stays an error cell.
uint8_t errorCode(const std::string& text) {
    if (text == "#NULL!") return 0x00;
    if (text == "#DIV/0!") return 0x07;
    if (text == "#VALUE!") return 0x0F;
    if (text == "#REF!") return 0x17;
    if (text == "#NAME?") return 0x1D;
    if (text == "#NUM!") return 0x24;
    return 0x2A;  // #N/A
}

// Records between INDEX and DIMENSIONS; DEFCOLWIDTH comes last so that its
// position (which INDEX records) is this block's end minus its size.
Bytes sheetSettings() {
    // Takes no input and so gives the same bytes on each call; kSettingsSize relies on that to
    // stand for the block written later by writeTo().
    Bytes out;
    appendRecordU16(out, biff::kCalcMode, 1);
    appendRecordU16(out, biff::kCalcCount, 100);
    appendRecordU16(out, biff::kRefMode, 1);
    appendRecordU16(out, biff::kIteration, 0);
    {
        Bytes delta;
        appendF64(delta, 0.001);
        appendRecord(out, biff::kDelta, delta);
    }
    appendRecordU16(out, biff::kSaveRecalc, 1);
    appendRecordU16(out, biff::kPrintHeaders, 0);
    appendRecordU16(out, biff::kPrintGridLines, 0);
    appendRecordU16(out, biff::kGridSet, 1);
    {
        Bytes guts(8, 0);
        appendRecord(out, biff::kGuts, guts);
    }
    {
        Bytes height;
        appendU16(height, 0);
        appendU16(height, kDefaultRowHeight);
        appendRecord(out, biff::kDefaultRowHeight, height);
    }
    appendRecordU16(out, biff::kWsBool, 0x04C1);
    appendRecordU16(out, biff::kDefColWidth, 8);
    return out;
}

// Measured from the real bytes: a record added to sheetSettings() moves the INDEX positions along
// by itself. The sizes below are kept by hand, as 4 header bytes plus the data that writeTo() and
// layoutRecords() append.
const size_t kSettingsSize = sheetSettings().size();
constexpr size_t kDefColWidthRecordSize = 6;
constexpr size_t kBofRecordSize = 4 + 16;
constexpr size_t kDimensionsRecordSize = 4 + 14;
constexpr size_t kWindow2RecordSize = 4 + 18;
constexpr size_t kEofRecordSize = 4;
constexpr size_t kColInfoRecordSize = 4 + 12;
constexpr size_t kPaneRecordSize = 4 + 10;
constexpr size_t kSelectionRecordSize = 4 + 15;
constexpr uint16_t kColInfo = 0x007D;
constexpr uint16_t kPane = 0x0041;
constexpr uint16_t kSelection = 0x001D;

}  // namespace

SheetStream::SheetStream(NewStrings& strings, uint32_t sstBase, CellFormats formats,
                         double dateOffset)
    : strings_(strings), sstBase_(sstBase), formats_(formats), dateOffset_(dateOffset) {
    // The temporary file vanishes when it is closed. A constructor has no Status to return, so a
    // failure is kept in spoolFailed_ and comes out of the first flushBlock() that has rows, or of
    // writeTo().
    spool_ = std::tmpfile();
    if (!spool_) spoolFailed_ = true;
}

SheetStream::~SheetStream() {
    if (spool_) std::fclose(spool_);
}

// Encodes one row onto the end of blockCells_. rows_ and blockRows_ change only after the whole
// row is encoded, so a refused row needs just its bytes cut off again and does not use up a row
// number.
Status SheetStream::addRow(const std::vector<Cell>& cells, const std::vector<uint16_t>* xfs) {
    if (rows_ >= biff::kMaxRows) {
        return Status::error(ErrorKind::Invalid, "工作表最多只能有 65,536 行。");
    }
    const uint16_t row = static_cast<uint16_t>(rows_);
    RowInBlock info{rows_, 0, 0, 0};
    const size_t before = blockCells_.size();
    bool any = false;
    for (size_t i = 0; i < cells.size(); ++i) {
        const Cell& cell = cells[i];
        // `xfs` may be shorter than `cells`; the cells past its end count as 0, the formats'
        // choice.
        const uint16_t givenXf = xfs && i < xfs->size() ? (*xfs)[i] : 0;
        // An empty text holds no value: it is written as no cell at all, or
        // as a blank cell when it has a format of its own.
        const bool empty = cell.isEmpty() || (cell.kind == Cell::Kind::Text && cell.text.empty());
        // Comes before the column check so that a row with trailing empty cells past the 256th is
        // accepted. An empty cell out there with a format of its own is still refused.
        if (empty && givenXf == 0) continue;
        if (i >= biff::kMaxColumns) {
            blockCells_.resize(before);
            return Status::error(ErrorKind::Invalid, "工作表最多只能有 256 列。");
        }
        const uint16_t column = static_cast<uint16_t>(i);
        Bytes& out = blockCells_;
        if (empty) {
            appendU16(out, biff::kBlank);
            appendU16(out, 6);
            appendU16(out, row);
            appendU16(out, column);
            appendU16(out, givenXf);
            if (!any) info.firstColumn = column;
            info.endColumn = static_cast<uint16_t>(column + 1);
            any = true;
            continue;
        }
        // A date the workbook's date system cannot count (before 1904 in the
        // 1904 system) is kept as its text.
        const bool dateAsText = cell.kind == Cell::Kind::Date && cell.number - dateOffset_ < 0;
        // With dateOffset_ 1,462, serial 1,000 would become -462 and takes the Text branch; serial
        // 1,462 becomes 0 and stays a date. The text is made from the serial before the offset is
        // subtracted.
        switch (dateAsText ? Cell::Kind::Text : cell.kind) {
            case Cell::Kind::Text: {
                // A longer text would be cut by every reader: refused, never
                // shortened without a word. (UTF-8 takes at least as many
                // bytes as UTF-16 takes units, so short texts skip the count.)
                if (!dateAsText && cell.text.size() > biff::kMaxCellChars) {
                    // The byte count alone refuses nothing: 20,000 Chinese characters take 60,000
                    // bytes in UTF-8 but only 20,000 units, and pass.
                    const size_t units = utf16Length(cell.text);
                    if (units > biff::kMaxCellChars) {
                        blockCells_.resize(before);
                        return Status::error(
                            ErrorKind::Invalid,
                            "第 " + std::to_string(rows_ + 1) + " 行第 " + std::to_string(i + 1) +
                                " 列的文字有 " + std::to_string(units) +
                                " 个字符，超过了 Excel 单元格最多能放的 32,767 个字符。"
                                "为了不丢失文字，没有写入。请改存为 .csv 或 .txt 文件。");
                    }
                }
                // add() counts among the new strings only; sstBase_ shifts that number past the
                // strings already in the table.
                const uint32_t index =
                    sstBase_ + strings_.add(dateAsText ? serialToDateText(cell.number) : cell.text);
                appendU16(out, biff::kLabelSst);
                appendU16(out, 10);
                appendU16(out, row);
                appendU16(out, column);
                appendU16(out, givenXf ? givenXf : formats_.general);
                appendU32(out, index);
                break;
            }
            case Cell::Kind::Number:
            case Cell::Kind::Date: {
                double value = cell.number;
                uint16_t xf = formats_.general;
                if (cell.kind == Cell::Kind::Date) {
                    value -= dateOffset_;
                    // The tolerance is about 0.09 milliseconds in days, so rounding noise just
                    // above a whole day does not show a time. 45000.5 gets the date and time
                    // format, 45000 the plain date format.
                    const bool hasTime = std::fabs(value - std::floor(value)) > 1e-9;
                    xf = hasTime ? formats_.dateTime : formats_.date;
                    usesDates_ = true;
                }
                appendU16(out, biff::kNumber);
                appendU16(out, 14);
                appendU16(out, row);
                appendU16(out, column);
                appendU16(out, givenXf ? givenXf : xf);
                appendF64(out, value);
                break;
            }
            case Cell::Kind::Boolean:
            case Cell::Kind::Error:
                appendU16(out, biff::kBoolErr);
                appendU16(out, 8);
                appendU16(out, row);
                appendU16(out, column);
                appendU16(out, givenXf ? givenXf : formats_.general);
                if (cell.kind == Cell::Kind::Boolean) {
                    // The second byte tells the two kinds apart: value 0 with flag 0 is FALSE,
                    // value 0 with flag 1 is #NULL!.
                    appendU8(out, cell.number != 0 ? 1 : 0);
                    appendU8(out, 0);
                } else {
                    appendU8(out, errorCode(cell.text));
                    appendU8(out, 1);
                }
                break;
            case Cell::Kind::Empty:
                break;
        }
        // The range is half open and may span gaps: values in B and D alone give firstColumn 1 and
        // endColumn 4. A row without cells keeps 0 and 0.
        if (!any) info.firstColumn = column;
        info.endColumn = static_cast<uint16_t>(column + 1);
        any = true;
    }
    // flushBlock() needs this length for the DBCELL offsets. It is 0 for a blank row, which still
    // gets its entry in blockRows_ and thus its ROW record.
    info.cellBytes = blockCells_.size() - before;
    if (info.endColumn > columns_) columns_ = info.endColumn;
    blockRows_.push_back(info);
    ++rows_;
    if (blockRows_.size() == biff::kDbCellRowsPerBlock) return flushBlock();
    return Status::ok();
}

// Writes all ROW records of the block, then all its cells, then the DBCELL that lets a reader jump
// to a row.
Status SheetStream::flushBlock() {
    // After exactly 64 rows both blocks are already out, and close() must not add a third one with
    // no rows.
    if (blockRows_.empty()) return Status::ok();
    Bytes& out = blockOut_;
    out.clear();
    const size_t rowRecordSize = biff::kRecordHeaderSize + biff::kRowDataSize;
    for (const RowInBlock& r : blockRows_) {
        appendU16(out, biff::kRow);
        appendU16(out, static_cast<uint16_t>(biff::kRowDataSize));
        appendU16(out, static_cast<uint16_t>(r.row));
        appendU16(out, r.firstColumn);
        appendU16(out, r.endColumn);
        appendU16(out, kDefaultRowHeight);
        appendU16(out, 0);
        appendU16(out, 0);
        appendU32(out, 0x00000100);
    }
    out.insert(out.end(), blockCells_.begin(), blockCells_.end());
    // DBCELL: back to the first ROW record, then where each row's cells start.
    const uint64_t dbCellAt = spooled_ + out.size();
    appendU16(out, biff::kDbCell);
    appendU16(out, static_cast<uint16_t>(4 + 2 * blockRows_.size()));
    // The header just appended is taken off again, which leaves the distance from the start of the
    // DBCELL record back to the first ROW record at offset 0 of the block.
    appendU32(out, static_cast<uint32_t>(out.size() - biff::kRecordHeaderSize));
    // The first offset counts from the start of the second ROW record, hence one record less: 32
    // rows of 20 bytes give 620. Each later offset is the length of the previous row's cells, so
    // two rows with 14 and 28 bytes of cells give 20 and 14.
    size_t step = rowRecordSize * (blockRows_.size() - 1);
    for (const RowInBlock& r : blockRows_) {
        appendU16(out, static_cast<uint16_t>(step));
        step = r.cellBytes;
    }
    dbCells_.push_back(dbCellAt);
    // The failure flag is never reset: a block missing from the file would shift the ones after
    // it, so later flushes skip the write and fail too.
    if (!spoolFailed_ && std::fwrite(out.data(), 1, out.size(), spool_) != out.size())
        spoolFailed_ = true;
    spooled_ += out.size();
    blockRows_.clear();
    blockCells_.clear();
    if (spoolFailed_) {
        return Status::error(ErrorKind::IoError,
                             "临时文件写入失败：" + problem::fromErrno(errno ? errno : ENOSPC));
    }
    return Status::ok();
}

Status SheetStream::close() {
    return flushBlock();
}

// Must equal the length of `head` in writeTo(), because the block positions in INDEX start from
// it. It grows with the DBCELL count and the COLINFO records, so it is final only after close()
// and setLayout().
size_t SheetStream::headerSize() const {
    const size_t indexSize = biff::kRecordHeaderSize + 16 + 4 * dbCells_.size();
    return kBofRecordSize + indexSize + kSettingsSize + layoutRecords().size() +
           kDimensionsRecordSize;
}

size_t SheetStream::tailSize() const {
    // PANE and SELECTION are written under the same frozenRows condition in writeTo().
    return kWindow2RecordSize + (layout_.frozenRows ? kPaneRecordSize + kSelectionRecordSize : 0) +
           kEofRecordSize;
}

uint64_t SheetStream::size() const {
    return headerSize() + spooled_ + tailSize();
}

// COLINFO records (after DEFCOLWIDTH, before DIMENSIONS): one per column
// with a width or a format of its own.
Bytes SheetStream::layoutRecords() const {
    Bytes out;
    for (size_t i = 0; i < layout_.columns.size() && i < biff::kMaxColumns; ++i) {
        const SheetLayout::Column& c = layout_.columns[i];
        // Skipped columns fall back to DEFCOLWIDTH and the default format.
        if (c.width == 0 && c.xf == 0) continue;
        appendU16(out, kColInfo);
        appendU16(out, 12);
        appendU16(out, static_cast<uint16_t>(i));
        appendU16(out, static_cast<uint16_t>(i));
        // The record always carries a width, so a column that has only a format gets 2,230 here,
        // and the flag below leaves it unmarked as user-set.
        appendU16(out, c.width ? c.width : 8 * 256 + 182);
        appendU16(out, c.xf ? c.xf : formats_.general);
        appendU16(out, c.width ? 0x0002 : 0x0000);  // user-set width
        appendU16(out, 0);
    }
    return out;
}

// Rows still waiting in the block are not written here though rows_ counts them, so close() must
// come first. `position` must be the true start in the workbook stream, as INDEX holds absolute
// positions.
Status SheetStream::writeTo(StreamSink& sink, uint64_t position, bool selected) {
    const auto failed = [] {
        return Status::error(ErrorKind::IoError, "写入失败：" + problem::fromErrno(ENOSPC));
    };
    Bytes head;
    {
        Bytes bof;
        appendU16(bof, biff::kVersionBiff8);
        appendU16(bof, biff::kSubstreamWorksheet);
        appendU16(bof, 0x0DBB);
        appendU16(bof, 0x07CC);
        appendU32(bof, 0);
        appendU32(bof, 6);
        appendRecord(head, biff::kBof, bof);
    }
    const uint64_t blocksAt = position + headerSize();
    const size_t indexAt = head.size();
    {
        Bytes index;
        appendU32(index, 0);
        appendU32(index, 0);
        appendU32(index, rows_);
        // DEFCOLWIDTH is the last 6 bytes of the settings. With position 1,000 and two blocks: 20
        // bytes of BOF, 28 of INDEX and 92 of settings end at 1,140, so it lies at 1,134.
        const uint64_t defColWidthAt = position + indexAt + biff::kRecordHeaderSize + 16 +
                                       4 * dbCells_.size() + kSettingsSize - kDefColWidthRecordSize;
        appendU32(index, static_cast<uint32_t>(defColWidthAt));
        // One entry per block of 32 rows: 65,536 rows make 2,048 entries, 8,208 bytes of data with
        // the fixed part, which still fits one BIFF8 record without CONTINUE.
        for (uint64_t at : dbCells_) appendU32(index, static_cast<uint32_t>(blocksAt + at));
        appendRecord(head, biff::kIndex, index);
    }
    const Bytes settings = sheetSettings();
    head.insert(head.end(), settings.begin(), settings.end());
    const Bytes columns = layoutRecords();
    head.insert(head.end(), columns.begin(), columns.end());
    {
        Bytes dimensions;
        appendU32(dimensions, 0);
        // Rows and columns are given as first used and last used plus one. The range is taken from
        // A1 on, even when the first columns hold nothing.
        appendU32(dimensions, rows_);
        appendU16(dimensions, 0);
        appendU16(dimensions, columns_);
        appendU16(dimensions, 0);
        appendRecord(head, biff::kDimensions, dimensions);
    }
    if (!sink.write(head.data(), head.size())) return failed();

    // The flag is tested first because spool_ is null when the temporary file could not be made.
    // Flushing brings out write errors still held in the buffer, and the seek allows the change
    // from writing to reading.
    if (spoolFailed_ || std::fflush(spool_) != 0 || std::fseek(spool_, 0, SEEK_SET) != 0) {
        return Status::error(ErrorKind::IoError, "临时文件读取失败。");
    }
    std::vector<uint8_t> chunk(256 * 1024);
    uint64_t left = spooled_;
    while (left > 0) {
        // Copies exactly spooled_ bytes, the count that size() reports: 600,000 bytes go as
        // 262,144, 262,144 and 75,712. A short read is an error, since the tail would otherwise
        // land at the wrong place.
        const size_t count = static_cast<size_t>(std::min<uint64_t>(left, chunk.size()));
        if (std::fread(chunk.data(), 1, count, spool_) != count) {
            return Status::error(ErrorKind::IoError, "临时文件读取失败。");
        }
        if (!sink.write(chunk.data(), count)) return failed();
        left -= count;
    }

    Bytes tail;
    {
        Bytes window;
        // Grid lines, headers, zeros, automatic grid colour, outline symbols;
        // selected and shown when it is the active sheet; frozen panes
        // without a split bar.
        const uint16_t frozen = layout_.frozenRows ? 0x0108 : 0;
        // A selected sheet with frozen rows gets 0x00B6, 0x0108 and 0x0600 together, 0x07BE.
        appendU16(window, static_cast<uint16_t>(0x00B6 | frozen | (selected ? 0x0600 : 0)));
        appendU16(window, 0);
        appendU16(window, 0);
        appendU16(window, 0x0040);
        appendU16(window, 0);
        appendU16(window, 0);
        appendU16(window, 0);
        appendU32(window, 0);
        appendRecord(tail, biff::kWindow2, window);
    }
    if (layout_.frozenRows) {
        // The rows above the split stay; the lower pane (2: bottom left)
        // scrolls and is the active one.
        Bytes pane;
        appendU16(pane, 0);
        // The count serves twice: as the height of the split in rows, and below as the zero-based
        // first row of the lower pane. One frozen row makes that pane start at row index 1, the
        // sheet's second row.
        appendU16(pane, layout_.frozenRows);
        appendU16(pane, layout_.frozenRows);
        appendU16(pane, 0);
        appendU8(pane, 2);
        appendU8(pane, 0);
        appendRecord(tail, kPane, pane);
        Bytes selection;
        // Puts the cursor in the lower pane, on column A of its first row: A2 with one frozen row.
        // The single selected range is that same cell.
        appendU8(selection, 2);
        appendU16(selection, layout_.frozenRows);
        appendU16(selection, 0);
        appendU16(selection, 0);
        appendU16(selection, 1);
        appendU16(selection, layout_.frozenRows);
        appendU16(selection, layout_.frozenRows);
        appendU8(selection, 0);
        appendU8(selection, 0);
        appendRecord(tail, kSelection, selection);
    }
    appendU16(tail, biff::kEof);
    appendU16(tail, 0);
    if (!sink.write(tail.data(), tail.size())) return failed();
    return Status::ok();
}

}  // namespace varnel::xls
