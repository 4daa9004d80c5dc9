// Filling a new table from an external one: its definition, and every row
// copied through prepared statements, several rows to one. Not for use
// outside engine/.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/Status.h"
#include "engine/Driver.h"
#include "engine/memory/HeldTables.h"

struct sqlite3;

namespace varnel::engine {

// "(name TYPE COLLATE ..., ...)": the columns with the engine's declared
// types; text, number, date and boolean columns take the engine's collation.
std::string tableDefinition(const std::vector<Column>& columns);

// Whether a table of these columns can be held (HeldTables.h): no integer
// column, every cell stored as text or NULL.
bool textsOnly(const std::vector<Column>& columns);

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
