// Filling a new table from an external one: its definition, and every row
// copied through prepared statements, several rows to one. Not for use
// outside engine/.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/Status.h"
#include "engine/Driver.h"
#include "engine/exec/Sqlite.h"
#include "engine/memory/HeldTables.h"

namespace varnel::engine {

// "(name TYPE COLLATE ..., ...)": the columns with the engine's declared
// types; text, number, date and boolean columns take the engine's collation.
std::string tableDefinition(const std::vector<Column>& columns);

// Whether a table of these columns can be held (HeldTables.h): no integer
// column, every cell stored as text or NULL.
bool textsOnly(const std::vector<Column>& columns);

// Stores rows into one table through prepared INSERT statements, several
// rows to a statement (INSERT ... VALUES (...), (...), ...): running a
// statement once for a group of rows spares SQLite most of its work per
// statement (starting, halting and resetting the program, opening the
// table's cursor), which on narrow rows is as much as storing the row.
// The rows of a group are stored in their order, as one statement per row
// would store them.
class RowWriter {
  public:
    RowWriter(sqlite3* db, const std::string& table, std::size_t width)
        : db_(db), width_(std::max<std::size_t>(width, 1)), table_(table) {
        // As many rows as the statement may have parameters for.
        const int most = sqlite3_limit(db, SQLITE_LIMIT_VARIABLE_NUMBER, -1);
        group_ = std::clamp<std::size_t>(most > 0 ? static_cast<std::size_t>(most) / width_ : 1, 1,
                                         kMaxGroup);
    }

    Status prepare() {
        if (int rc = one_.prepare(db_, text(1)); rc != SQLITE_OK) return sqliteError(db_, rc);
        // A group SQLite will not take (its limits) is stored a row at a time.
        if (group_ > 1 && many_.prepare(db_, text(group_)) != SQLITE_OK) group_ = 1;
        return Status::ok();
    }

    // Stores rows 0 .. count-1 of a block whose cells stay where they are
    // until this returns: `bind(st, param, row, column)` binds one cell.
    template <typename Bind>
    Status write(std::size_t count, Bind&& bind) {
        std::size_t row = 0;
        for (; group_ > 1 && row + group_ <= count; row += group_) {
            sqlite3_stmt* st = many_.get();
            int param = 1;
            for (std::size_t r = row; r < row + group_; ++r)
                for (std::size_t c = 0; c < width_; ++c) bind(st, param++, r, c);
            if (Status s = run(st); !s) return s;
        }
        for (; row < count; ++row) {
            sqlite3_stmt* st = one_.get();
            for (std::size_t c = 0; c < width_; ++c) bind(st, static_cast<int>(c) + 1, row, c);
            if (Status s = run(st); !s) return s;
        }
        return Status::ok();
    }

    // How many rows go into one statement.
    std::size_t group() const { return group_; }

  private:
    static constexpr std::size_t kMaxGroup = 32;

    std::string text(std::size_t rows) const {
        std::string one = "(";
        for (std::size_t i = 0; i < width_; ++i) one += i ? ",?" : "?";
        one += ")";
        std::string text = "INSERT INTO " + table_ + " VALUES ";
        for (std::size_t r = 0; r < rows; ++r) {
            if (r) text += ",";
            text += one;
        }
        return text;
    }

    Status run(sqlite3_stmt* st) {
        const int rc = sqlite3_step(st);
        sqlite3_reset(st);
        if (rc != SQLITE_DONE) return sqliteError(db_, rc);
        return Status::ok();
    }

    sqlite3* db_;
    std::size_t width_;
    std::string table_;
    std::size_t group_ = 1;
    Stmt one_, many_;
};

// Copies every row of `source` into `table` (already created with these
// `columns`): prepared statements of several rows each, bound values, no
// per-row parsing; a text file's fields are bound as read.
// With `held`, also gives back the rows as stored, for holding (null when
// the table cannot be held: an integer column, or too large).
Status bulkInsert(sqlite3* db, const std::string& table, const std::vector<Column>& columns,
                  SourceTable& source, std::shared_ptr<HeldTable>* held = nullptr);

// Reads every row of `source` into a held table of these `columns` (texts
// only) without storing any: the rows as bulkInsert would store them. Null
// once the rows grow past what the process may hold only in memory.
Result<std::shared_ptr<HeldTable>> readHeld(const std::vector<Column>& columns,
                                            SourceTable& source);

// Stores the first `count` rows of `rows` into `table` (created with the
// held table's columns, all text).
Status storeHeldRows(sqlite3* db, const std::string& table, const HeldTable& rows,
                     std::size_t count);

}  // namespace varnel::engine
