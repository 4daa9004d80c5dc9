// The comparisons and the de-duplication of the pages, run by the engine over
// held tables (HeldTables.h) instead of by SQLite over its B-trees.
//
// Recognised, with names bare or bracketed and '.' or '!' between table and
// column, the target a table or an outside file:
//   SELECT a.x, b.y, ... INTO t FROM a, b WHERE (a.k = b.k)
//       every pair of rows whose keys are equal: a's rows in stored order,
//       and for each the matching rows of b in stored order
//   SELECT a.x, ... INTO t FROM a
//       WHERE (a.k NOT IN (SELECT b.k FROM b WHERE (a.k = b.k)))
//       a's rows, in stored order, whose key no row of b has (or is empty)
//   SELECT DISTINCT * INTO t FROM a
//       a's rows in stored order, each only the first time it occurs
//   SELECT * INTO t FROM a
//       a's rows in stored order
// and, over a table given an identity column (HeldTables.h), the two steps of
// keeping the first row of every value of a column:
//   SELECT MIN(id) AS n INTO t FROM a GROUP BY g
//       per value of g (by the collation; NULLs one value), in the order of
//       each value's first row, the least identity of the rows holding it
//   SELECT * INTO t FROM a WHERE id IN (SELECT n FROM s)
//       a's rows in stored order whose identity s holds (s: a table in the
//       database whose column n is an integer column)
// and these plain queries:
//   SELECT a.x, ... FROM a      a's rows in stored order
//   SELECT * FROM a [LIMIT n]   a's rows (the first n) in stored order
//   SELECT COUNT(*) FROM a      how many rows a has
// Texts are equal as the work databases' collation says (case and trailing
// blanks aside); an empty key equals nothing, and for DISTINCT two empty
// cells are the same. The rows and their order are exactly those SQLite
// gives for the statement; any other statement, or one over a table that is
// not held, is SQLite's.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/Status.h"
#include "engine/HeldTables.h"
#include "engine/Tokenizer.h"

namespace varnel::engine {

struct HeldJoin {
    enum class Kind { Pairs, Missing, Distinct, Scan, Count, FirstOfGroups, InIds };
    Kind kind = Kind::Pairs;
    std::string outer, outerKey;  // a, a.k: read in stored order
    std::string inner, innerKey;  // b, b.k: looked up by key
    struct Output {
        bool inner;
        std::string column;
    };
    std::vector<Output> columns;  // the select list, in order (empty: every column)
    std::string alias;            // FirstOfGroups: the name given to MIN(...)
    long long limit = -1;         // Scan: at most this many rows (-1: every one)
};

// What the operator of each form is called: "hash join" (Pairs), "anti-join"
// (Missing), "distinct", "scan", "count", "group minimum" (FirstOfGroups),
// "semi-join" (InIds).
const char* heldOperatorName(HeldJoin::Kind kind);

// The make-table statement's form, or nothing when it is none of these,
// from the statement's tokens (sql::Plan::tokens) or its text.
std::optional<HeldJoin> recogniseHeldJoin(const std::vector<sql::Token>& tokens);
std::optional<HeldJoin> recogniseHeldJoin(std::string_view statement);
// The query's form (Scan or Count), or nothing.
std::optional<HeldJoin> recogniseHeldQuery(const std::vector<sql::Token>& tokens);
std::optional<HeldJoin> recogniseHeldQuery(std::string_view statement);

// A recognised statement bound to the held tables of one database.
struct HeldRoad {
    HeldJoin::Kind kind = HeldJoin::Kind::Pairs;
    std::shared_ptr<const HeldTable> outer, inner;
    int outerKey = -1, innerKey = -1;
    std::vector<std::pair<bool, int>> columns;  // (from inner, column) per output column
    // InIds: the identities to keep, read from the database by the caller.
    std::string idTable, idColumn;
    // FirstOfGroups: the result column's name. Both: whether the identity
    // column is still only held (not yet in the database).
    std::string alias;
    bool identityWaits = false;
    std::shared_ptr<const std::unordered_set<long long>> ids;
    long long limit = -1;  // Scan: at most this many rows (-1: every one)

    // Whether output column `i` carries identity numbers (the others texts).
    bool isIdentity(std::size_t i) const;
    // Whether every result row is one whole outer row: all its stored
    // columns, in order, and nothing else.
    bool wholeOuterRows() const;
};

// The road for `join` when every table it reads is held and has the columns
// it names.
std::optional<HeldRoad> heldRoad(const HeldJoin& join, const std::string& databaseKey);

using HeldCells = std::vector<HeldValue>;
// A result row, and the row of the outer table it comes from.
using HeldEmit = std::function<Status(const HeldCells&, std::size_t outerRow)>;

// Sends every result row to `emit` in order; stops at the first failure.
// (Count has no rows to send: its answer is outer->rows().)
Status runHeldRoad(const HeldRoad& road, const HeldEmit& emit);

}  // namespace varnel::engine
