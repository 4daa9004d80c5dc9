#include "engine/exec/RowSource.h"

#include <algorithm>
#include <new>

#include "engine/Values.h"
#include "engine/exec/BulkImport.h"

namespace varnel::engine {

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

RowValues::RowValues(const std::vector<Column>& columns)
    : columns_(columns),
      allText_(std::all_of(columns.begin(), columns.end(),
                           [](const Column& c) { return c.type == ColumnType::Text; })),
      values_(columns.size()),
      texts_(columns.size()) {}

const std::vector<std::optional<std::string_view>>& RowValues::texts(const HeldCells& cells) {
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (cells[i].kind == HeldValue::Kind::Text) {
            texts_[i] = cells[i].text;
            continue;
        }
        values_[i] = cellValue(cells[i], columns_[i].type);  // keeps the spelled number
        texts_[i] =
            values_[i].isNull() ? std::nullopt : std::optional<std::string_view>(values_[i].text);
    }
    return texts_;
}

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
    std::string text = "INSERT INTO " + table + " VALUES (";
    for (std::size_t i = 0; i < columns.size(); ++i) text += i ? ",?" : "?";
    Stmt insert;
    if (int rc = insert.prepare(db, text + ")"); rc != SQLITE_OK) return sqliteError(db, rc);
    sqlite3_stmt* in = insert.get();
    long long rows = 0;
    Status s = each([&](const HeldCells& cells, std::size_t) -> Status {
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const int param = static_cast<int>(i) + 1;
            std::optional<std::string_view> stored;
            switch (cells[i].kind) {
                case HeldValue::Kind::Text:
                    sqlite3_bind_text(in, param, cells[i].text.data(),
                                      static_cast<int>(cells[i].text.size()), SQLITE_STATIC);
                    stored = cells[i].text;
                    break;
                case HeldValue::Kind::Integer:
                    sqlite3_bind_int64(in, param, cells[i].integer);
                    break;
                case HeldValue::Kind::Real:
                    sqlite3_bind_double(in, param, cells[i].real);
                    keep.reset();  // held rows are texts
                    break;
                case HeldValue::Kind::Null:
                    sqlite3_bind_null(in, param);
            }
            if (keep && !keep->add(stored)) keep.reset();  // too large to hold
        }
        const int rc = sqlite3_step(in);
        if (rc != SQLITE_DONE) return sqliteError(db, rc);
        sqlite3_reset(in);
        ++rows;
        return Status::ok();
    });
    if (!s) return s;
    if (kept) *kept = std::move(keep);
    return rows;
}

Status SqliteRows::prepare() {
    if (int rc = st_.prepare(db_, select_); rc != SQLITE_OK) return sqliteError(db_, rc);
    return Status::ok();
}

Status SqliteRows::each(const HeldEmit& emit) {
    if (!st_.get())
        if (Status s = prepare(); !s) return s;
    sqlite3_stmt* st = st_.get();
    const auto width = static_cast<std::size_t>(sqlite3_column_count(st));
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
    if (Status s = exec(db, "INSERT INTO " + table + " " + select_); !s) return s;
    return static_cast<long long>(sqlite3_changes64(db));
}

Status OperatorRows::each(const HeldEmit& emit) {
    try {
        return op_.run(emit);
    } catch (const std::bad_alloc&) {
        return outOfMemory();
    }
}

}  // namespace varnel::engine
