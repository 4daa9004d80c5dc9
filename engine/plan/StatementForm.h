// The statement forms an in-memory operator can run (memory/operators/),
// recognised from the translator's tokens of a statement. Names bare or
// bracketed, '.' or '!' between table and column, the target a table or an
// outside file:
//   hash join      SELECT a.x, b.y, ... INTO t FROM a, b WHERE (a.k = b.k)
//   anti-join      SELECT a.x, ... INTO t FROM a
//                  WHERE (a.k NOT IN (SELECT b.k FROM b WHERE (a.k = b.k)))
//   distinct       SELECT DISTINCT * INTO t FROM a
//   scan           SELECT * INTO t FROM a
//   group minimum  SELECT MIN(id) AS n INTO t FROM a GROUP BY g
//   semi-join      SELECT * INTO t FROM a WHERE id IN (SELECT n FROM s)
// and the plain queries
//   scan           SELECT a.x, ... FROM a      SELECT * FROM a [LIMIT n]
//   count          SELECT COUNT(*) FROM a
// A form says nothing of whether its tables are held: the planner decides
// that (Planner.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sql/Tokenizer.h"

namespace varnel::engine {

struct StatementForm {
    enum class Kind { HashJoin, AntiJoin, Distinct, Scan, Count, GroupMinimum, SemiJoin };
    Kind kind = Kind::HashJoin;
    std::string outer, outerKey;  // a, a.k (group minimum: g; semi-join: id)
    std::string inner, innerKey;  // b, b.k (group minimum: "", id; semi-join: s, n)
    struct Output {
        bool inner;
        std::string column;
    };
    std::vector<Output> columns;  // the select list, in order (empty: every column)
    std::string alias;            // group minimum: the name given to MIN(...)
    long long limit = -1;         // scan: at most this many rows (-1: every one)

    // Whether the operator reads an identity column from memory (group
    // minimum, semi-join).
    bool readsIdentity() const { return kind == Kind::GroupMinimum || kind == Kind::SemiJoin; }
};

// The make-table statement's form, or nothing when it is none of these,
// from the statement's tokens (sql::Plan::tokens) or its text.
std::optional<StatementForm> recogniseMakeTable(const std::vector<sql::Token>& tokens);
std::optional<StatementForm> recogniseMakeTable(std::string_view statement);
// The query's form (scan or count), or nothing.
std::optional<StatementForm> recogniseQuery(const std::vector<sql::Token>& tokens);
std::optional<StatementForm> recogniseQuery(std::string_view statement);

}  // namespace varnel::engine
