// The comparisons of two work tables by one key column, run by the engine
// itself: a hash table over the second table's keys and one pass over the
// first, instead of an index lookup (two B-tree descents) for every row.
//
// Recognised, with names bare or bracketed and '.' or '!' between table and
// column:
//   SELECT a.x, b.y, ... INTO t FROM a, b WHERE (a.k = b.k)
//       every pair of rows whose keys are equal: a's rows in stored order,
//       and for each the matching rows of b in stored order
//   SELECT a.x, ... INTO t FROM a
//       WHERE (a.k NOT IN (SELECT b.k FROM b WHERE (a.k = b.k)))
//       a's rows, in stored order, whose key no row of b has (or is empty)
// Keys are equal as the work databases' collation says (case and trailing
// blanks aside); an empty key equals nothing. The rows are exactly those the
// statement gives when SQLite runs it; the engine only takes this road when
// both key columns are text columns under that collation, and SQLite runs
// everything else.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/Status.h"

struct sqlite3;

namespace varnel::engine {

struct KeyJoin {
    enum class Kind { Pairs, Missing };
    Kind kind = Kind::Pairs;
    std::string target;
    std::string outer, outerKey;  // a, a.k: read in stored order
    std::string inner, innerKey;  // b, b.k: held in the hash table
    struct Output {
        bool inner;
        std::string column;
    };
    std::vector<Output> columns;  // the select list, in order
};

// The statement's key join, or nothing when it is not one of the two forms.
std::optional<KeyJoin> recogniseKeyJoin(std::string_view statement);

// Whether the key columns allow the engine's road (both text columns under
// the work databases' collation, the tables distinct and present).
bool keyJoinApplies(sqlite3* db, const KeyJoin& join);

// Fills `join.target`, already created with one column per output column.
// Runs inside the caller's transaction.
Status runKeyJoin(sqlite3* db, const KeyJoin& join);

}  // namespace varnel::engine
