// Where the rows of a statement's result come from: SQLite running the
// translated statement, or an in-memory operator (memory/operators/). The
// executor (Executor.h) pairs one of these with the statement's destination
// (a new work table, a table held only, an outside file, the caller's
// RowSink); every destination takes rows from either the same way.
// Not for use outside engine/.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/Status.h"
#include "engine/Connection.h"
#include "engine/Driver.h"
#include "engine/exec/Sqlite.h"
#include "engine/memory/operators/Operator.h"

namespace varnel::engine {

class RowSource {
  public:
    virtual ~RowSource() = default;
    // The operator's name, or "" when SQLite makes the rows.
    virtual std::string_view operatorName() const = 0;
    // Makes ready to send rows; a statement SQLite cannot prepare fails
    // here, before the destination is made.
    virtual Status prepare() { return Status::ok(); }
    // Sends every row in order (cells valid during the call; SQLite's
    // numbers as Real, identities and SQLite's integers as Integer).
    virtual Status each(const HeldEmit& emit) = 0;
    // Stores every row into `table` (just made, of `columns`) and gives how
    // many: the rows bound to prepared INSERTs several to a statement
    // (RowWriter, BulkImport.h). With `kept` and columns all text, the rows
    // are also given back held (null when too large).
    virtual Result<long long> storeInto(sqlite3* db, const std::string& table,
                                        const std::vector<Column>& columns,
                                        std::shared_ptr<HeldTable>* kept);
};

// SQLite's rows of `select`.
class SqliteRows final : public RowSource {
  public:
    SqliteRows(sqlite3* db, std::string select) : db_(db), select_(std::move(select)) {}
    std::string_view operatorName() const override { return ""; }
    Status prepare() override;
    Status each(const HeldEmit& emit) override;
    // INSERT INTO table SELECT ...: SQLite moves the rows itself (never kept).
    Result<long long> storeInto(sqlite3* db, const std::string& table,
                                const std::vector<Column>& columns,
                                std::shared_ptr<HeldTable>* kept) override;

  private:
    sqlite3* db_;
    std::string select_;
    Stmt st_;
};

// An operator's rows.
class OperatorRows final : public RowSource {
  public:
    explicit OperatorRows(const Operator& op) : op_(op) {}
    std::string_view operatorName() const override { return op_.name(); }
    // Running out of memory is the statement's failure (outOfMemory()).
    Status each(const HeldEmit& emit) override;

  private:
    const Operator& op_;
};

// A row of cells as a destination takes it: texts where every column is
// text (numbers spelled as stored), else values of the columns' types (a
// cell as the same value read back from SQLite would be).
class RowValues {
  public:
    explicit RowValues(const std::vector<Column>& columns);
    bool allText() const { return allText_; }
    const std::vector<std::optional<std::string_view>>& texts(const HeldCells& cells);
    const std::vector<Value>& values(const HeldCells& cells);

  private:
    const std::vector<Column>& columns_;
    bool allText_;
    std::vector<Value> values_;
    std::vector<std::optional<std::string_view>> texts_;
};

// A number as a value of a column of `type` (a count, SQLite's number).
Value numberValue(double d, ColumnType type);

}  // namespace varnel::engine
