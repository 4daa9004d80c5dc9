/*
 * Reads the cells of one worksheet row by row, in two passes over its part. scan() runs when the
 * reader is opened and learns the used area, whether rows come in order and which tokenizer can
 * take the part. The first next() starts the second pass, which reads chunks until a row is
 * complete, or loads everything when rows are out of order. In both, SheetParser turns XML events
 * into values for SheetReader::cellValue, where scanning_ and loadingAll_ decide whether a value
 * widens the area, joins the row being built or is stored by row number.
 */
#include "formats/xlsx/SheetReader.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "common/SpreadsheetNumber.h"
#include "formats/sheet/DateSerial.h"
#include "formats/xlsx/CellAddress.h"
#include "formats/xlsx/FastXml.h"
#include "formats/xlsx/XlsxErrors.h"
#include "formats/xlsx/Xml.h"

namespace varnel::xlsx {

namespace {

constexpr size_t kChunk = 1 << 16;
constexpr double kLastSerial = 2958466.0;  // 10000-01-01

enum class CellType : uint8_t {
    Number,
    SharedString,
    FormulaString,
    InlineString,
    Boolean,
    Error,
    Date
};

// Goes by the first letter, with the length telling "s" from "str". A missing type, or one with
// another first letter, counts as Number, whose branch in endCell still keeps text that is no
// number.
CellType cellTypeOf(const char* t) {
    if (!t) return CellType::Number;
    switch (t[0]) {
        case 's':
            return t[1] == 0 ? CellType::SharedString : CellType::FormulaString;  // "s" / "str"
        case 'i':
            return CellType::InlineString;
        case 'b':
            return CellType::Boolean;
        case 'e':
            return CellType::Error;
        case 'd':
            return CellType::Date;
        default:
            return CellType::Number;
    }
}

// Returns a view into `s`, so the text behind it must outlive the result.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() &&
           (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

}  // namespace

// The sheet part's XML: cells of <sheetData>, decoded into values and handed
// to the reader.
class SheetParser final : public XmlHandler {
  public:
    SheetParser(SheetReader& reader, const std::string& part, bool fast)
        : reader_(reader),
          book_(reader.book_),
          xml_(*this, reader.book_.path(), part),
          fast_(*this),
          useFast_(fast) {}

    // Parses the next bytes of the part. With the fast tokenizer,
    // `unsupported` is set when it cannot take the part (then expat must).
    Status feed(const char* data, size_t size, bool last, bool& unsupported) {
        if (!useFast_) return xml_.feed(data, size, last);
        // fail() does not stop the fast tokenizer, so it may go on to the end of the chunk before
        // the failure is returned.
        if (fast_.feed(data, size, last) == FastXmlParser::Outcome::Unsupported) unsupported = true;
        return failure_;
    }

    void start(std::string_view name, const char** attributes) override {
        if (!inData_) {
            if (name == "sheetData") inData_ = true;
            return;
        }
        switch (name.size()) {
            case 1:
                if (name[0] == 'c') {
                    startCell(attributes);
                } else if (name[0] == 'v') {
                    if (inCell_) {
                        inValue_ = true;
                        value_.clear();
                        haveValue_ = true;
                    }
                } else if (name[0] == 't') {
                    // Base text of an inline string only: text inside rPh is a phonetic reading
                    // and would otherwise be joined to the cell's words.
                    if (inInline_ && phonetic_ == 0) inText_ = true;
                }
                break;
            case 2:
                if (name == "is" && inCell_) {
                    inInline_ = true;
                    haveInline_ = true;
                    inline_.clear();
                }
                break;
            case 3:
                if (name == "row")
                    startRow(attributes);
                else if (name == "rPh")
                    ++phonetic_;
                break;
            default:
                break;
        }
    }

    void end(std::string_view name) override {
        if (!inData_) return;
        switch (name.size()) {
            case 1:
                if (name[0] == 'c') {
                    if (inCell_) endCell();
                } else if (name[0] == 'v') {
                    inValue_ = false;
                } else if (name[0] == 't') {
                    inText_ = false;
                }
                break;
            case 2:
                if (name == "is") inInline_ = false;
                break;
            case 3:
                if (name == "rPh" && phonetic_ > 0) --phonetic_;
                break;
            default:
                if (name == "sheetData") inData_ = false;
                break;
        }
    }

    void text(const char* s, int length) override {
        // One value can arrive in several calls, at a chunk border for example, so the pieces are
        // appended. Formula text matches neither flag and is dropped; the cached result in "v" is
        // what the cell yields.
        if (inValue_) {
            value_.append(s, static_cast<size_t>(length));
        } else if (inText_) {
            inline_.append(s, static_cast<size_t>(length));
        }
    }

  private:
    void startRow(const char** attributes) {
        uint32_t row = haveRow_ ? row_ + 1 : 0;
        if (const char* r = attribute(attributes, "r")) {
            // Digits are read until the value passes kMaxRows, so a long number cannot overflow.
            // "12" becomes row 11, counted from 0; "0", "12a" and an empty number are refused.
            uint64_t value = 0;
            const char* p = r;
            while (*p >= '0' && *p <= '9' && value <= kMaxRows)
                value = value * 10 + static_cast<uint64_t>(*p++ - '0');
            if (*p != 0 || p == r || value < 1 || value > kMaxRows) {
                outsideTheSheet("第 " + std::string(r) + " 行");
                return;
            }
            row = static_cast<uint32_t>(value - 1);
        }
        row_ = row;
        haveRow_ = true;
        column_ = -1;
    }

    // Resets what the previous cell left behind. value_ and inline_ keep their old text, which is
    // why endCell asks haveValue_ and haveInline_ before using them.
    void startCell(const char** attributes) {
        inCell_ = true;
        haveValue_ = haveInline_ = false;
        type_ = CellType::Number;
        style_ = 0;
        skip_ = false;
        const char* r = nullptr;
        for (const char** a = attributes; *a; a += 2) {
            const char* n = a[0];
            if (n[1] != 0) continue;
            if (n[0] == 'r')
                r = a[1];
            else if (n[0] == 't')
                type_ = cellTypeOf(a[1]);
            else if (n[0] == 's')
                style_ = static_cast<uint32_t>(std::strtoul(a[1], nullptr, 10));
        }
        // A cell outside any row counts as in row 0; a row without "r" after it then becomes row
        // 1.
        if (!haveRow_) {
            haveRow_ = true;
            row_ = 0;
        }
        if (r) {
            uint32_t row, column;
            // The cell's own address decides, even if it names another row than the enclosing one.
            // Later cells without an address continue from this column, but in the enclosing row.
            if (parseCellAddress(r, row, column)) {
                cellRow_ = row;
                column_ = static_cast<int64_t>(column);
            } else {
                skip_ = true;
                outsideTheSheet("单元格“" + std::string(r) + "”");
            }
        } else {
            ++column_;
            cellRow_ = row_;
            if (column_ >= kMaxColumns) {
                skip_ = true;
                outsideTheSheet("第 " + std::to_string(row_ + 1) + " 行第 " +
                                std::to_string(column_ + 1) + " 列的单元格");
            }
        }
    }

    // Emits at most one value per cell. Cells without content return early, so they neither widen
    // the used area nor appear in a row.
    void endCell() {
        inCell_ = false;
        inValue_ = inText_ = inInline_ = false;
        if (skip_) return;
        const uint32_t column = static_cast<uint32_t>(column_);
        switch (type_) {
            case CellType::SharedString: {
                if (!haveValue_) return;
                uint64_t index = 0;
                const std::string_view v = trimmed(value_);
                // The whole trimmed text must be an index below the string count; "7x", "-1" and
                // an empty value are refused as damage.
                const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), index);
                if (ec != std::errc() || end != v.data() + v.size() ||
                    index >= book_.sharedStringCount()) {
                    fail(readError(book_.path(), ErrorKind::Corrupt,
                                   "文件已损坏（“" + xml_.part() +
                                       "”中的单元格引用了不存在的共享字符串 " + std::string(v) +
                                       "）。"));
                    return;
                }
                const std::string_view text = book_.sharedString(index);
                if (!text.empty()) emit(column, Cell::Kind::Text, 0, text);
                return;
            }
            case CellType::InlineString:
            case CellType::FormulaString: {
                const std::string& raw = haveInline_ ? inline_ : value_;
                if (!haveInline_ && !haveValue_) return;
                if (raw.empty()) return;
                // Only text with "_x" can hold an escape such as "_x000D_"; the rest is emitted
                // without a copy into decoded_.
                if (raw.find("_x") != std::string::npos) {
                    decoded_.clear();
                    appendDecoded(decoded_, raw);
                    emit(column, Cell::Kind::Text, 0, decoded_);
                } else {
                    emit(column, Cell::Kind::Text, 0, raw);
                }
                return;
            }
            case CellType::Boolean: {
                if (!haveValue_) return;
                const std::string_view v = trimmed(value_);
                if (v.empty()) return;
                emit(column, Cell::Kind::Boolean, (v == "1" || v == "true") ? 1.0 : 0.0, {});
                return;
            }
            case CellType::Error: {
                if (!haveValue_) return;
                const std::string_view v = trimmed(value_);
                if (!v.empty()) emit(column, Cell::Kind::Error, 0, v);
                return;
            }
            case CellType::Date: {
                if (!haveValue_) return;
                std::string_view v = trimmed(value_);
                if (v.empty()) return;
                std::string text(v);
                if (!text.empty() && text.back() == 'Z') text.pop_back();
                // The time-only branch borrows 1900-01-01, which is serial 1, and takes 1 off
                // again: 12:30:00 gives about 0.5208.
                if (auto serial = sheet::dateTextToSerial(text)) {
                    emit(column, Cell::Kind::Date, *serial, {});
                } else if (text.size() >= 8 && text[0] == 'T') {
                    // A time alone: "T12:30:00" falls on day 0.
                    if (auto t = sheet::dateTextToSerial("1900-01-01 " + text.substr(1)))
                        emit(column, Cell::Kind::Date, *t - 1.0, {});
                    else
                        emit(column, Cell::Kind::Text, 0, v);
                } else {
                    emit(column, Cell::Kind::Text, 0, v);
                }
                return;
            }
            case CellType::Number: {
                if (!haveValue_) return;
                const std::string_view v = trimmed(value_);
                if (v.empty()) return;
                double number = 0;
                const char* begin = v.data();
                // from_chars takes no leading '+'.
                if (*begin == '+') ++begin;
                const auto [end, ec] = std::from_chars(begin, v.data() + v.size(), number);
                // Also taken for a number too large for a double, such as "1e999", which stays
                // text.
                if (ec != std::errc() || end != v.data() + v.size()) {
                    emit(column, Cell::Kind::Text, 0, v);  // kept as it is written
                    return;
                }
                // from_chars accepts "inf" and "nan"; both become an error value.
                if (!std::isfinite(number)) {
                    emit(column, Cell::Kind::Error, 0, "#NUM!");
                    return;
                }
                if (book_.isDateStyle(style_)) {
                    // Books that count from 1904 are shifted to the 1900 count, so callers see one
                    // date system. A date-styled number outside the range, such as -1 in a 1900
                    // book, is emitted below as the unshifted number.
                    const double serial = number + (book_.uses1904() ? sheet::k1904Offset : 0.0);
                    if (serial >= 0 && serial < kLastSerial) {
                        emit(column, Cell::Kind::Date, serial, {});
                        return;
                    }
                }
                emit(column, Cell::Kind::Number, spreadsheetNumber(number), {});
                return;
            }
        }
    }

    // A cell or row the sheet cannot have: its values would be dropped, so
    // the sheet is refused instead, naming `what`.
    void outsideTheSheet(const std::string& what) {
        fail(readError(book_.path(), ErrorKind::Corrupt,
                       "工作表“" + book_.sheets()[reader_.sheetIndex_].name + "”中的" + what +
                           "超出了 Excel 工作表的范围（第 1 至 1,048,576 行，A 至 XFD 列），"
                           "文件可能已损坏或不是 Excel 保存的，无法读取这个工作表。"));
    }

    void fail(Status why) {
        // A Status is true while it holds no error, so only the first failure is kept. Expat can
        // also be stopped at once.
        if (failure_) failure_ = why;
        if (!useFast_) xml_.stop(std::move(why));
    }

    void emit(uint32_t column, Cell::Kind kind, double number, std::string_view text) {
        reader_.cellValue(cellRow_, column, kind, number, text);
    }

    SheetReader& reader_;
    Workbook& book_;
    XmlParser xml_;
    FastXmlParser fast_;
    bool useFast_;
    Status failure_;
    bool inData_ = false;
    bool haveRow_ = false;
    uint32_t row_ = 0;
    uint32_t cellRow_ = 0;
    // Signed and wider than a column number, so that -1 can stand for no cell yet in this row.
    int64_t column_ = -1;
    bool inCell_ = false, inValue_ = false, inInline_ = false, inText_ = false;
    bool haveValue_ = false, haveInline_ = false, skip_ = false;
    int phonetic_ = 0;
    CellType type_ = CellType::Number;
    uint32_t style_ = 0;
    std::string value_, inline_, decoded_;
};

SheetReader::SheetReader(Workbook& book, size_t sheetIndex)
    : book_(book), sheetIndex_(sheetIndex) {}
// Defined here because destroying parser_ needs the complete SheetParser.
SheetReader::~SheetReader() = default;

// Scans before returning, so a damaged part or a cell outside the sheet is reported here and not
// halfway through the rows.
Result<std::unique_ptr<SheetReader>> SheetReader::open(Workbook& book, size_t sheetIndex) {
    if (sheetIndex >= book.sheets().size())
        return readError(book.path(), ErrorKind::Internal, "没有这个工作表。");
    std::unique_ptr<SheetReader> reader(new SheetReader(book, sheetIndex));
    Status status = reader->scan();
    if (!status) return status;
    return reader;
}

void SheetReader::cellValue(uint32_t row, uint32_t column, Cell::Kind kind, double number,
                            std::string_view text) {
    if (scanning_) {
        // The area spans only cells that hold a value: values at row 1, column 3 and row 4, column
        // 1 give rows 1 to 4 and columns 1 to 3.
        if (!used_) {
            used_ = Area{row, row, static_cast<uint16_t>(column), static_cast<uint16_t>(column)};
        } else {
            used_->firstRow = std::min(used_->firstRow, row);
            used_->lastRow = std::max(used_->lastRow, row);
            used_->firstColumn =
                std::min<uint16_t>(used_->firstColumn, static_cast<uint16_t>(column));
            used_->lastColumn =
                std::max<uint16_t>(used_->lastColumn, static_cast<uint16_t>(column));
        }
        // Equal rows are fine; row 3 after row 5 is not, and makes the second pass load everything
        // first.
        if (anyValue_ && row < lastValueRow_) inRowOrder_ = false;
        lastValueRow_ = row;
        anyValue_ = true;
        return;
    }
    const Area& a = *area_;
    if (row < a.firstRow || column < a.firstColumn || column > a.lastColumn) return;
    if (row > a.lastRow) {
        if (!loadingAll_) ended_ = true;  // rows come in order: nothing more to read
        return;
    }
    Cell* cell;
    if (loadingAll_) {
        // Kept in arrival order with the sheet's own column number; next() places them, and a
        // later value for the same column replaces an earlier one.
        auto& cells = allRows_[row];
        cells.emplace_back(column, Cell());
        cell = &cells.back().second;
    } else {
        if (!building_ || row != buildingRow_) {
            // Rows come in order here, so the first value of a new row proves the previous one
            // complete.
            completeRowsBefore(row);
            building_ = true;
            buildingRow_ = row;
            // Reuses a vector that next() handed back, so the cells' strings can keep their
            // memory. It still holds old values, hence the reset below.
            if (!spare_.empty()) {
                buildingCells_ = std::move(spare_.back());
                spare_.pop_back();
            }
            buildingCells_.resize(a.columnCount());
            for (Cell& c : buildingCells_) {
                c.kind = Cell::Kind::Empty;
                c.number = 0;
                c.text.clear();
            }
        }
        cell = &buildingCells_[column - a.firstColumn];
    }
    cell->kind = kind;
    cell->number = number;
    cell->text.assign(text.data(), text.size());
}

// Moves the row being built to ready_ when its number is below `row`. pump() passes UINT32_MAX to
// close the last row at the end of the data.
void SheetReader::completeRowsBefore(uint32_t row) {
    if (building_ && buildingRow_ < row) {
        ready_.emplace_back(buildingRow_, std::move(buildingCells_));
        buildingCells_ = {};
        building_ = false;
    }
}

Status SheetReader::scan() {
    const SheetInfo& sheet = book_.sheets()[sheetIndex_];
    if (sheet.type != SheetType::Worksheet) return Status::ok();  // no cells
    const auto entry = book_.zip().find(sheet.part);
    if (!entry)
        return book_.zip().damaged(
            problem::missingPart(sheet.part.empty() ? sheet.name : sheet.part));
    // The fast tokenizer first; expat for a part it does not take.
    for (const bool fast : {true, false}) {
        // Each try starts from nothing, with a new parser and stream, since the fast one may have
        // counted cells before it gave up.
        scanning_ = true;
        used_.reset();
        inRowOrder_ = true;
        anyValue_ = false;
        lastValueRow_ = 0;
        SheetParser parser(*this, book_.zip().entries()[*entry].name, fast);
        auto stream = book_.zip().openEntry(*entry);
        if (!stream) return stream.status();
        std::vector<char> buffer(kChunk);
        bool unsupported = false;
        for (;;) {
            auto got = (*stream)->read(buffer.data(), buffer.size());
            if (!got) return got.status();
            // A read of 0 bytes marks the end and is fed too, so that the tokenizer can refuse a
            // part that stops early.
            Status status = parser.feed(buffer.data(), *got, *got == 0, unsupported);
            if (!status) return status;
            if (unsupported || *got == 0) break;
        }
        scanning_ = false;
        if (!unsupported) {
            // The second pass must use the tokenizer that got through; feed() treats a refusal
            // there as damage.
            fast_ = fast;
            return Status::ok();
        }
    }
    return Status::ok();
}

Status SheetReader::feed(const char* data, size_t size, bool last) {
    bool unsupported = false;
    Status status = parser_->feed(data, size, last, unsupported);
    if (!status) return status;
    if (unsupported) {
        // The bytes the first pass took are taken again; anything else means
        // the file changed under the reader.
        return book_.zip().damaged(problem::brokenEntry(book_.sheets()[sheetIndex_].part));
    }
    return Status::ok();
}

Status SheetReader::startReading() {
    started_ = true;
    if (!area_) area_ = used_;
    if (!area_ || area_->firstRow > area_->lastRow) {
        ended_ = true;
        nextRow_ = 1;
        // Row 1 to row 0 is an empty range: next() compares nextRow_ 1 with lastRow 0 and returns
        // false, without opening the part.
        area_ = Area{1, 0, 0, 0};
        return Status::ok();
    }
    nextRow_ = area_->firstRow;
    const SheetInfo& sheet = book_.sheets()[sheetIndex_];
    const auto entry = book_.zip().find(sheet.part);
    if (!entry) return book_.zip().damaged(problem::missingPart(sheet.part));
    auto stream = book_.zip().openEntry(*entry);
    if (!stream) return stream.status();
    stream_ = std::move(*stream);
    parser_ = std::make_unique<SheetParser>(*this, book_.zip().entries()[*entry].name, fast_);
    chunk_.resize(kChunk);
    if (!inRowOrder_) return loadAll();
    return Status::ok();
}

// Reads until one row is complete or the data ends. One chunk can complete many rows, which later
// calls take from ready_ without reading.
Status SheetReader::pump() {
    while (ready_.empty() && !ended_) {
        auto got = stream_->read(chunk_.data(), chunk_.size());
        if (!got) return got.status();
        Status status = feed(chunk_.data(), *got, *got == 0);
        if (!status) return status;
        if (*got == 0) ended_ = true;
    }
    // No later row will come to close the last one. Calling this again does nothing, as building_
    // is then false.
    if (ended_) completeRowsBefore(UINT32_MAX);
    return Status::ok();
}

// ended_ is set only at the end of the stream here, because a row past the area may still be
// followed by one inside it.
Status SheetReader::loadAll() {
    loadingAll_ = true;
    while (!ended_) {
        auto got = stream_->read(chunk_.data(), chunk_.size());
        if (!got) return got.status();
        Status status = feed(chunk_.data(), *got, *got == 0);
        if (!status) return status;
        if (*got == 0) ended_ = true;
    }
    stream_.reset();
    return Status::ok();
}

// Fills `row` to the area's full width, with firstColumn at index 0, and returns false after the
// last row. Rows without values come out as empty cells, so each successful call moves down
// exactly one row.
Result<bool> SheetReader::next(std::vector<Cell>& row) {
    if (!started_) {
        Status status = startReading();
        if (!status) return status;
    }
    const Area& a = *area_;
    if (nextRow_ > a.lastRow || nextRow_ < a.firstRow) return false;
    const size_t width = a.columnCount();
    if (loadingAll_) {
        row.resize(width);
        for (Cell& c : row) c = Cell();
        auto it = allRows_.find(nextRow_);
        if (it != allRows_.end()) {
            for (auto& [column, cell] : it->second) row[column - a.firstColumn] = std::move(cell);
            allRows_.erase(it);
        }
        ++nextRow_;
        return true;
    }
    Status status = pump();
    if (!status) return status;
    while (!ready_.empty() && ready_.front().first < nextRow_) ready_.pop_front();
    // A front row with a higher number stays queued: with row 10 ready and nextRow_ at 7, rows 7
    // to 9 are returned blank first.
    if (!ready_.empty() && ready_.front().first == nextRow_) {
        // The caller's old vector goes to spare_, where cellValue picks it up; passing the same
        // vector each time saves allocations.
        row.swap(ready_.front().second);
        spare_.push_back(std::move(ready_.front().second));
        ready_.pop_front();
        row.resize(width);
    } else {
        row.resize(width);
        for (Cell& c : row) {
            c.kind = Cell::Kind::Empty;
            c.number = 0;
            c.text.clear();
        }
    }
    ++nextRow_;
    return true;
}

}  // namespace varnel::xlsx
