// Filling a new table from an external one: its definition, and every row
// copied through one prepared statement. Not for use outside engine/.
#pragma once

#include <string>
#include <vector>

#include "common/Status.h"
#include "engine/Driver.h"

struct sqlite3;

namespace varnel::engine {

// "(name TYPE COLLATE ..., ...)": the columns with the engine's declared
// types; text, number, date and boolean columns take the engine's collation.
std::string tableDefinition(const std::vector<Column>& columns);

// Copies every row of `source` into `table` (already created with these
// `columns`): one prepared statement, bound values, no per-row parsing.
Status bulkInsert(sqlite3* db, const std::string& table, const std::vector<Column>& columns,
                  SourceTable& source);

}  // namespace varnel::engine
