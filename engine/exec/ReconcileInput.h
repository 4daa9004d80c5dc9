// The reconciliation's input when its tables are not both held: a table's
// rows read from the work database in stored order, and the key and compared
// columns found by name. Not for use outside engine/.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/Status.h"
#include "engine/memory/Reconciliation.h"

struct sqlite3;

namespace varnel::engine {

// A table's rows read from the database in stored order, held for the
// reconciliation's own use, with its columns and their types. NotFound when
// there is no such table.
Result<std::shared_ptr<ReconcileRows::Table>> readForReconcile(sqlite3* db,
                                                               const std::string& name);

// Finds the key and compared columns of `table` (named `which` in messages);
// NotFound naming a column the table lacks and the columns it has.
Status resolveColumns(ReconcileRows::Table& table, const char* which,
                      const std::vector<std::string>& keys,
                      const std::vector<std::string>& compared);

}  // namespace varnel::engine
