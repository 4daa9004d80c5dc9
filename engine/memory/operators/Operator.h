// The in-memory operators. Each makes the rows of one statement form the
// planner recognises (plan/StatementForm.h) over held tables (HeldTables.h)
// instead of SQLite over its B-trees, and gives exactly the rows SQLite gives
// for the statement, in the same order. The planner (plan/Planner.h) binds a
// form to the held tables of a database and returns its operator, or nothing
// (then SQLite runs the statement); the executor (exec/Executor.h) sends the
// operator's rows to the statement's destination.
//
// What every operator has in common (each header adds its own input, output
// order, memory and threads):
// - Input: held tables, whose rows are in stored (rowid) order; they stay
//   unchanged while the operator runs (the statement's turn, StatementTurn.h).
// - Comparison rule: texts are equal as the work databases' collation says
//   (Collation.h: case and trailing blanks aside); an empty key (NULL) equals
//   nothing, except where an operator says otherwise.
// - Output: rows of HeldValue cells (texts, identity numbers, NULLs) that
//   point into the held tables' bytes: valid only during the call that sends
//   them. No cell is copied.
// - Failure: the first failure of the receiver stops the operator and is its
//   result; running out of memory is outOfMemory().
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "common/Status.h"
#include "engine/Driver.h"
#include "engine/memory/HeldTables.h"

namespace varnel::engine {

using HeldCells = std::vector<HeldValue>;
// A result row, and the row of the operator's first input it comes from.
using HeldEmit = std::function<Status(const HeldCells&, std::size_t outerRow)>;

// One output column: a column of the first input (outer) or the second (inner).
struct OutputColumn {
    bool fromInner = false;
    int column = 0;
    bool operator==(const OutputColumn&) const = default;
};

class Operator {
  public:
    virtual ~Operator() = default;
    // What the operator is: "hash join", "anti-join", "semi-join",
    // "distinct", "group minimum", "scan" or "count".
    virtual const char* name() const = 0;
    // The number of cells of every output row.
    virtual std::size_t width() const = 0;
    // Whether output column `i` carries identity numbers (the others texts).
    virtual bool isIdentity(std::size_t i) const = 0;
    // The held table of which every output row is a whole row (all its
    // stored columns in order and nothing else), or null.
    virtual const HeldTable* wholeRowsOf() const { return nullptr; }
    // The output's columns while SQLite cannot describe the statement (the
    // identity column the operator reads is still only held); otherwise
    // nothing, and SQLite describes them.
    virtual std::optional<std::vector<Column>> columnsWhileIdentityWaits() const {
        return std::nullopt;
    }
    // Sends every output row to `emit` in order; stops at the first failure.
    virtual Status run(const HeldEmit& emit) const = 0;
};

// Whether `columns` of `table` are its stored columns, all and in order.
bool wholeRows(const HeldTable& table, const std::vector<OutputColumn>& columns);

}  // namespace varnel::engine
