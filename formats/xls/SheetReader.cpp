#include "formats/xls/SheetReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/SpreadsheetNumber.h"
#include "formats/xls/BiffRecords.h"
#include "formats/xls/ByteOrder.h"
#include "formats/xls/DateSerial.h"
#include "formats/xls/SharedStrings.h"

namespace varnel::xls {

const char* errorCodeText(uint8_t code) {
    switch (code) {
        case 0x00:
            return "#NULL!";
        case 0x07:
            return "#DIV/0!";
        case 0x0F:
            return "#VALUE!";
        case 0x17:
            return "#REF!";
        case 0x1D:
            return "#NAME?";
        case 0x24:
            return "#NUM!";
        case 0x2A:
            return "#N/A";
        default:
            return "#N/A";
    }
}

namespace {

// Copies a decoded value into a row's cell, reusing the cell's text buffer.
void store(Cell& cell, const SheetReader::Value& value) {
    cell.kind = value.kind;
    cell.number = value.number;
    cell.text.assign(value.text.data(), value.text.size());
}

double rkValue(uint32_t rk) {
    double value;
    if (rk & 0x02) {
        value = static_cast<double>(static_cast<int32_t>(rk) >> 2);
    } else {
        const uint64_t bits = static_cast<uint64_t>(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&value, &bits, sizeof value);
    }
    if (rk & 0x01) value /= 100;
    return value;
}

constexpr double kLastSerial = 2958466.0;

// Decodes the characters of a LABEL/RSTRING/STRING record's string (BIFF8:
// count, flags, characters; BIFF5: count, code page bytes). The string may go
// on in CONTINUE records (STRING only), given in `more`.
bool labelText(Workbook& book, const uint8_t* p, size_t size, std::string& out) {
    if (size < 2) return false;
    const size_t count = getU16(p);
    if (book.biffVersion() == 5) {
        if (count > size - 2) return false;
        book.appendCodePageText(out, p + 2, count);
        return true;
    }
    if (count == 0) return true;
    if (size < 3) return false;
    const bool wide = p[2] & 0x01;
    const size_t bytes = count * (wide ? 2 : 1);
    if (bytes > size - 3) return false;
    if (wide) {
        appendUtf16leAsUtf8(out, p + 3, count);
    } else {
        appendLatin1AsUtf8(out, p + 3, count);
    }
    return true;
}

}  // namespace

SheetReader::SheetReader(Workbook& book, size_t sheetIndex)
    : book_(book), sheetIndex_(sheetIndex), reader_(book.stream()) {}

Result<std::unique_ptr<SheetReader>> SheetReader::open(Workbook& book, size_t sheetIndex) {
    if (sheetIndex >= book.sheets().size()) return book.damagedAt(0);
    std::unique_ptr<SheetReader> reader(new SheetReader(book, sheetIndex));
    Status status = reader->scan();
    if (!status) return status;
    return reader;
}

void SheetReader::setArea(const Area& area) {
    area_ = area;
}

SheetReader::Value SheetReader::numberCell(double value, uint16_t xf) const {
    if (!std::isfinite(value)) return {Cell::Kind::Error, 0, "#NUM!"};
    if (book_.isDateXf(xf)) {
        const double serial = value + (book_.uses1904() ? k1904Offset : 0.0);
        if (serial >= 0 && serial < kLastSerial) return {Cell::Kind::Date, serial, {}};
    }
    return {Cell::Kind::Number, spreadsheetNumber(value), {}};
}

template <typename Sink>
Status SheetReader::decode(const Record& r, Sink&& sink) {
    const uint8_t* d = r.data;
    switch (r.id) {
        case biff::kLabelSst: {
            if (r.size < 10) return book_.damagedAt(r.position);
            const uint32_t index = getU32(d + 6);
            if (index >= book_.sharedStringCount()) return book_.damagedAt(r.position);
            const std::string_view text = book_.sharedString(index);
            if (!text.empty()) sink(getU16(d), getU16(d + 2), Value{Cell::Kind::Text, 0, text});
            break;
        }
        case biff::kLabel:
        case biff::kRString: {
            if (r.size < 8) return book_.damagedAt(r.position);
            std::string text;
            if (!labelText(book_, d + 6, r.size - 6, text)) return book_.damagedAt(r.position);
            if (!text.empty()) sink(getU16(d), getU16(d + 2), Value{Cell::Kind::Text, 0, text});
            break;
        }
        case biff::kNumber:
            if (r.size < 14) return book_.damagedAt(r.position);
            sink(getU16(d), getU16(d + 2), numberCell(getF64(d + 6), getU16(d + 4)));
            break;
        case biff::kRk:
            if (r.size < 10) return book_.damagedAt(r.position);
            sink(getU16(d), getU16(d + 2), numberCell(rkValue(getU32(d + 6)), getU16(d + 4)));
            break;
        case biff::kMulRk: {
            if (r.size < 12) return book_.damagedAt(r.position);
            const uint16_t row = getU16(d);
            const uint16_t first = getU16(d + 2);
            const size_t count = (r.size - 6) / 6;
            for (size_t i = 0; i < count; ++i) {
                const uint8_t* e = d + 4 + 6 * i;
                const uint32_t column = first + static_cast<uint32_t>(i);
                if (column > 0xFFFF) break;
                sink(row, static_cast<uint16_t>(column),
                     numberCell(rkValue(getU32(e + 2)), getU16(e)));
            }
            break;
        }
        case biff::kBoolErr:
            if (r.size < 8) return book_.damagedAt(r.position);
            if (d[7]) {
                sink(getU16(d), getU16(d + 2), Value{Cell::Kind::Error, 0, errorCodeText(d[6])});
            } else {
                sink(getU16(d), getU16(d + 2),
                     Value{Cell::Kind::Boolean, d[6] != 0 ? 1.0 : 0.0, {}});
            }
            break;
        case biff::kFormula:
        case biff::kFormulaBiff4: {
            if (r.size < 16) return book_.damagedAt(r.position);
            const uint16_t row = getU16(d);
            const uint16_t column = getU16(d + 2);
            const uint8_t* result = d + 6;
            pendingString_ = false;
            if (getU16(result + 6) != 0xFFFF) {
                sink(row, column, numberCell(getF64(result), getU16(d + 4)));
            } else if (result[0] == 0) {
                pendingString_ = true;
                pendingRow_ = row;
                pendingColumn_ = column;
            } else if (result[0] == 1) {
                sink(row, column, Value{Cell::Kind::Boolean, result[2] != 0 ? 1.0 : 0.0, {}});
            } else if (result[0] == 2) {
                sink(row, column, Value{Cell::Kind::Error, 0, errorCodeText(result[2])});
            }
            return Status::ok();  // keeps pendingString_
        }
        case biff::kString: {
            if (!pendingString_) break;
            pendingString_ = false;
            std::string text;
            if (book_.biffVersion() == 8 && r.size >= 3 &&
                static_cast<size_t>(getU16(d)) * ((d[2] & 0x01) ? 2 : 1) > r.size - 3u) {
                // A long result goes on in CONTINUE records.
                ContinuedData data;
                data.append(d, r.size);
                Record more;
                while (reader_.next(more) == ReadOutcome::Record) {
                    if (more.id != biff::kContinue) {
                        reader_.unread();
                        break;
                    }
                    data.append(more.data, more.size);
                }
                ContinuedCursor cursor;
                if (!readContinuedString(data, cursor, text, 2)) return book_.damagedAt(r.position);
            } else if (!labelText(book_, d, r.size, text)) {
                return book_.damagedAt(r.position);
            }
            if (!text.empty()) sink(pendingRow_, pendingColumn_, Value{Cell::Kind::Text, 0, text});
            break;
        }
        default:
            break;
    }
    // Any record but the formula's own (shared formula, array, table) ends
    // the wait for its STRING when it is a cell.
    if (r.id == biff::kLabelSst || r.id == biff::kLabel || r.id == biff::kNumber ||
        r.id == biff::kRk || r.id == biff::kMulRk || r.id == biff::kBoolErr ||
        r.id == biff::kBlank || r.id == biff::kMulBlank || r.id == biff::kRString) {
        pendingString_ = false;
    }
    return Status::ok();
}

Status SheetReader::scan() {
    const SheetInfo& sheet = book_.sheets()[sheetIndex_];
    if (sheet.offset >= book_.stream().size()) return book_.damagedAt(sheet.offset);
    reader_.seek(sheet.offset);
    Record r;
    ReadOutcome outcome = reader_.next(r);
    if (outcome == ReadOutcome::IoError) return book_.unreadableAt(sheet.offset);
    if (outcome != ReadOutcome::Record) return book_.truncatedAt(sheet.offset);
    if (r.id != biff::kBof) return book_.damagedAt(sheet.offset);

    int depth = 1;
    bool any = false;
    uint32_t previousRow = 0;
    Area used;
    auto note = [&](uint32_t row, uint16_t column, const Value&) {
        if (column >= biff::kMaxColumns) return;
        if (!any) {
            used = Area{row, row, column, column};
            any = true;
        } else {
            if (row < previousRow) inRowOrder_ = false;
            used.firstRow = std::min(used.firstRow, row);
            used.lastRow = std::max(used.lastRow, row);
            used.firstColumn = std::min(used.firstColumn, column);
            used.lastColumn = std::max(used.lastColumn, column);
        }
        previousRow = row;
    };
    for (;;) {
        outcome = reader_.next(r);
        if (outcome == ReadOutcome::IoError) return book_.unreadableAt(reader_.position());
        if (outcome != ReadOutcome::Record) return book_.truncatedAt(reader_.position());
        if (r.id == biff::kBof) {
            ++depth;
            continue;
        }
        if (r.id == biff::kEof) {
            if (--depth == 0) break;
            continue;
        }
        if (depth > 1) continue;
        Status status = decode(r, note);
        if (!status) return status;
    }
    if (any) used_ = used;
    pendingString_ = false;
    return Status::ok();
}

Status SheetReader::loadAll() {
    const Area& area = *area_;
    for (;;) {
        Record r;
        const ReadOutcome outcome = reader_.next(r);
        if (outcome == ReadOutcome::IoError) return book_.unreadableAt(reader_.position());
        if (outcome != ReadOutcome::Record) break;
        if (r.id == biff::kBof) {
            ++depth_;
            continue;
        }
        if (r.id == biff::kEof) {
            if (--depth_ == 0) break;
            continue;
        }
        if (depth_ > 1) continue;
        Status status = decode(r, [&](uint32_t row, uint16_t column, const Value& value) {
            if (row < area.firstRow || row > area.lastRow || column < area.firstColumn ||
                column > area.lastColumn) {
                return;
            }
            // Kept sparse: memory grows with the cells, not with the area.
            auto& cells = allRows_[row];
            cells.emplace_back(static_cast<uint16_t>(column - area.firstColumn), Cell());
            store(cells.back().second, value);
        });
        if (!status) return status;
    }
    ended_ = true;
    return Status::ok();
}

Status SheetReader::assemble() {
    const Area& area = *area_;
    while (!rowComplete_) {
        if (ended_) {
            rowComplete_ = true;
            break;
        }
        Record r;
        const ReadOutcome outcome = reader_.next(r);
        if (outcome == ReadOutcome::IoError) return book_.unreadableAt(reader_.position());
        if (outcome != ReadOutcome::Record) {
            ended_ = true;
            continue;
        }
        if (r.id == biff::kBof) {
            ++depth_;
            continue;
        }
        if (r.id == biff::kEof) {
            if (--depth_ == 0) ended_ = true;
            continue;
        }
        if (depth_ > 1) continue;
        const uint64_t recordPosition = r.position;
        const bool wasPending = pendingString_;
        const uint32_t wasPendingRow = pendingRow_;
        const uint16_t wasPendingColumn = pendingColumn_;
        bool later = false;
        Status status = decode(r, [&](uint32_t row, uint16_t column, const Value& value) {
            if (later || row < nextRow_ || row > area.lastRow || column < area.firstColumn ||
                column > area.lastColumn) {
                return;
            }
            if (!haveRow_) {
                haveRow_ = true;
                rowNumber_ = row;
            }
            if (row > rowNumber_) {
                later = true;
                return;
            }
            if (row == rowNumber_) store(cells_[column - area.firstColumn], value);
        });
        if (!status) return status;
        if (later) {
            // This record starts a later row: read it again for that row.
            reader_.seek(recordPosition);
            pendingString_ = wasPending;
            pendingRow_ = wasPendingRow;
            pendingColumn_ = wasPendingColumn;
            rowComplete_ = true;
        }
    }
    return Status::ok();
}

Result<bool> SheetReader::next(std::vector<Cell>& row) {
    if (!area_) {
        if (!used_) return false;
        area_ = used_;
    }
    const Area& area = *area_;
    const size_t width = area.columnCount();
    if (!started_) {
        started_ = true;
        nextRow_ = area.firstRow;
        // Position after the sheet's BOF again.
        reader_.seek(book_.sheets()[sheetIndex_].offset);
        Record bof;
        if (reader_.next(bof) != ReadOutcome::Record) return book_.truncatedAt(reader_.position());
        depth_ = 1;
        pendingString_ = false;
        cells_.assign(width, Cell());
        if (!inRowOrder_) {
            Status status = loadAll();
            if (!status) return status;
        }
    }
    if (nextRow_ > area.lastRow || nextRow_ < area.firstRow) return false;

    row.resize(width);
    for (auto& cell : row) {
        cell.kind = Cell::Kind::Empty;
        cell.text.clear();
    }
    if (!inRowOrder_) {
        auto it = allRows_.find(nextRow_);
        if (it != allRows_.end()) {
            for (auto& [column, cell] : it->second) row[column] = std::move(cell);
            allRows_.erase(it);
        }
        ++nextRow_;
        return true;
    }
    Status status = assemble();
    if (!status) return status;
    if (haveRow_ && rowNumber_ == nextRow_) {
        row.swap(cells_);
        // `row` held empty cells: they become the next row's start.
        cells_.resize(width);
        haveRow_ = false;
        rowComplete_ = false;
    }
    ++nextRow_;
    if (nextRow_ == 0) nextRow_ = area.lastRow + 1;  // guards a wrap past row 2^32-1
    return true;
}

}  // namespace varnel::xls
