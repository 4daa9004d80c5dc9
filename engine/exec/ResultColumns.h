// Naming the columns of a new table: the columns of a SELECT's result and of
// an external table, named as a make-table query names them. Not for use
// outside engine/.
#pragma once

#include <string>
#include <vector>

#include "common/Status.h"
#include "engine/Driver.h"
#include "engine/sql/Translator.h"

struct sqlite3;
struct sqlite3_stmt;

namespace varnel::engine {

// Names made unique without regard to ASCII case: a repeat gets _2, _3, ...
std::vector<std::string> uniqueNames(const std::vector<std::string>& names);

// The columns of an external table, their names made unique.
std::vector<Column> sourceColumns(const SourceTable& source);

// The columns of a SELECT's result (`st`, prepared from `plan`): each named
// after its field (Expr1000 ... for an expression), a name that columns of
// two tables share qualified by the table, a repeat numbered; each typed as
// the column it comes from.
Result<std::vector<Column>> resultColumns(sqlite3* db, sqlite3_stmt* st, const sql::Plan& plan);

}  // namespace varnel::engine
