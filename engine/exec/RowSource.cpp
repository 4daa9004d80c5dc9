/*
 * Carries the rows of a result from SQLite or an in-memory operator to whatever takes them, one
 * row of cells at a time through a callback. A cell's text is a view of bytes the source owns, so
 * a receiver that needs it after the callback must know how long those bytes last. Rows reach a
 * table by two roads: an operator's are gathered into blocks and bound to prepared INSERTs, while
 * SQLite's are moved by a single INSERT ... SELECT. RowValues turns a row into texts or typed
 * values and reuses its buffers from row to row.
 */
#include "engine/exec/RowSource.h"

#include <algorithm>
#include <new>

#include "engine/Values.h"
#include "engine/exec/BulkImport.h"

namespace varnel::engine {

// In a Boolean column every number but 0 is true, so 2 gives true. A Text column gets the spelling
// formatNumber makes, and other types keep the double itself.
Value numberValue(double d, ColumnType type) {
    if (type == ColumnType::Boolean) return Value::ofBoolean(d != 0);
    if (type == ColumnType::Text) return Value::ofText(formatNumber(d));
    return Value::ofNumber(d);
}

namespace {

// A cell as the same value read back from SQLite would be.
Value cellValue(const HeldValue& v, ColumnType type) {
    switch (v.kind) {
        case HeldValue::Kind::Text:
            return valueOfStored(v.text, type);
        case HeldValue::Kind::Integer:
            return numberValue(static_cast<double>(v.integer), type);
        case HeldValue::Kind::Real:
            return numberValue(v.real, type);
        case HeldValue::Kind::Null:
            break;
    }
    return Value::null();
}

}  // namespace

// Holds `columns` by reference, so the caller's vector must outlive this object. Both buffers get
// one slot per column here and are not resized later, so a row may not have more cells than there
// are columns.
RowValues::RowValues(const std::vector<Column>& columns)
    : columns_(columns),
      allText_(std::all_of(columns.begin(), columns.end(),
                           [](const Column& c) { return c.type == ColumnType::Text; })),
      values_(columns.size()),
      texts_(columns.size()) {}

// The views point at the cell's own bytes or at texts in values_, so they last only until the next
// call of texts() or values(), or until the source's bytes go.
const std::vector<std::optional<std::string_view>>& RowValues::texts(const HeldCells& cells) {
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (cells[i].kind == HeldValue::Kind::Text) {
            texts_[i] = cells[i].text;
            continue;
        }
        values_[i] = cellValue(cells[i], columns_[i].type);  // keeps the spelled number
        // NULL becomes nullopt, which keeps it apart from an empty text.
        texts_[i] =
            values_[i].isNull() ? std::nullopt : std::optional<std::string_view>(values_[i].text);
    }
    return texts_;
}

// Overwrites and gives back the same vector on each call, so a caller that wants to keep a row
// must copy it.
const std::vector<Value>& RowValues::values(const HeldCells& cells) {
    for (std::size_t i = 0; i < cells.size(); ++i)
        values_[i] = cellValue(cells[i], columns_[i].type);
    return values_;
}

Result<long long> RowSource::storeInto(sqlite3* db, const std::string& table,
                                       const std::vector<Column>& columns,
                                       std::shared_ptr<HeldTable>* kept) {
    std::shared_ptr<HeldTable> keep;
    if (kept && textsOnly(columns)) keep = std::make_shared<HeldTable>(columns);
    RowWriter writer(db, table, columns.size());
    if (Status s = writer.prepare(); !s) return s;
    // Rows are gathered a block at a time and stored several to a
    // statement. The cells stay good meanwhile: an operator's texts are the
    // held tables' bytes, its numbers are copied here.
    const std::size_t width = columns.size();
    // A block is a whole number of groups. With groups of 10 rows and 3 columns it holds 640 rows,
    // or 1920 cells, and is flushed as soon as it has that many.
    const std::size_t blockRows = writer.group() * 64;
    std::vector<HeldValue> block;
    block.reserve(blockRows * width);
    long long rows = 0;
    auto flush = [&]() -> Status {
        // The divisor is at least 1, so a result without columns does not divide by zero.
        const std::size_t count = block.size() / std::max<std::size_t>(width, 1);
        Status s =
            writer.write(count, [&](sqlite3_stmt* st, int param, std::size_t row, std::size_t c) {
                // Cells lie row after row: with 3 columns, row 2, column 1 is cell 7.
                const HeldValue& cell = block[row * width + c];
                switch (cell.kind) {
                    case HeldValue::Kind::Text:
                        // SQLITE_STATIC makes SQLite read the bytes in place instead of copying
                        // them, so they must stay put until the statement has run.
                        sqlite3_bind_text(st, param, cell.text.data(),
                                          static_cast<int>(cell.text.size()), SQLITE_STATIC);
                        break;
                    case HeldValue::Kind::Integer:
                        sqlite3_bind_int64(st, param, cell.integer);
                        break;
                    case HeldValue::Kind::Real:
                        sqlite3_bind_double(st, param, cell.real);
                        break;
                    case HeldValue::Kind::Null:
                        sqlite3_bind_null(st, param);
                }
            });
        // clear() keeps the capacity, so the next block fills without a new allocation.
        block.clear();
        return s;
    };
    Status s = each([&](const HeldCells& cells, std::size_t) -> Status {
        for (const HeldValue& cell : cells) {
            block.push_back(cell);
            if (!keep) continue;
            if (cell.kind == HeldValue::Kind::Real) {
                keep.reset();  // held rows are texts
                continue;
            }
            const bool added =
                cell.kind == HeldValue::Kind::Text ? keep->add(cell.text) : keep->add(std::nullopt);
            if (!added) keep.reset();  // too large to hold
        }
        ++rows;
        return block.size() >= blockRows * width ? flush() : Status::ok();
    });
    // Stores the rows left after the last full block; skipped when sending has already failed, so
    // the first error is the one returned.
    if (s) s = flush();
    if (!s) return s;
    // On success the caller's pointer is replaced even if nothing was kept, and is then null; on
    // failure it is left as it was.
    if (kept) *kept = std::move(keep);
    return rows;
}

Status SqliteRows::prepare() {
    if (int rc = st_.prepare(db_, select_); rc != SQLITE_OK) return sqliteError(db_, rc);
    return Status::ok();
}

Status SqliteRows::each(const HeldEmit& emit) {
    // Prepares on demand, so a caller that did not call prepare() first still gets its rows.
    if (!st_.get())
        if (Status s = prepare(); !s) return s;
    sqlite3_stmt* st = st_.get();
    const auto width = static_cast<std::size_t>(sqlite3_column_count(st));
    // One row buffer serves the whole loop. SQLite's text pointers are good only until the next
    // step, so the receiver must use or copy them within the callback.
    HeldCells cells(width);
    for (;;) {
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_DONE) return Status::ok();
        if (rc != SQLITE_ROW) return sqliteError(db_, rc);
        for (std::size_t i = 0; i < width; ++i) {
            const int c = static_cast<int>(i);
            HeldValue& cell = cells[i];
            switch (sqlite3_column_type(st, c)) {
                case SQLITE_NULL:
                    cell.kind = HeldValue::Kind::Null;
                    break;
                case SQLITE_INTEGER:
                    cell.kind = HeldValue::Kind::Integer;
                    cell.integer = sqlite3_column_int64(st, c);
                    break;
                case SQLITE_FLOAT:
                    cell.kind = HeldValue::Kind::Real;
                    cell.real = sqlite3_column_double(st, c);
                    break;
                // Text is fetched before its length because fetching may convert the cell to
                // UTF-8, and the length must be that of the converted bytes. BLOB cells come here
                // too and are read as text.
                default: {
                    const char* p = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
                    cell.kind = HeldValue::Kind::Text;
                    cell.text = std::string_view(
                        p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(st, c)));
                }
            }
        }
        if (Status s = emit(cells, 0); !s) return s;
    }
}

Result<long long> SqliteRows::storeInto(sqlite3* db, const std::string& table,
                                        const std::vector<Column>&, std::shared_ptr<HeldTable>*) {
    // `table` is joined into the SQL as it stands, so it must arrive already quoted where it needs
    // quotes. The prepared st_ plays no part here.
    if (Status s = exec(db, "INSERT INTO " + table + " " + select_); !s) return s;
    // Counts the rows of the latest INSERT on this connection, so it must be read before another
    // statement changes rows.
    return static_cast<long long>(sqlite3_changes64(db));
}

Status OperatorRows::each(const HeldEmit& emit) {
    // Operators report lack of memory by exception and callers expect a Status, so the change is
    // made here. It also covers a bad_alloc thrown by the callback while the operator runs.
    try {
        return op_.run(emit);
    } catch (const std::bad_alloc&) {
        return outOfMemory();
    }
}

}  // namespace varnel::engine
