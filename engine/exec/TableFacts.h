// What the executor and the planner ask SQLite about the tables of a work
// database. Not for use outside engine/.
#pragma once

#include <memory>
#include <string>
#include <unordered_set>

#include "engine/plan/StatementForm.h"

struct sqlite3;

namespace varnel::engine {

// Whether the database has a table (or view) `name`; table names are
// compared as SQLite does (ASCII without regard to case). `storedName`: the
// name as the table was made.
bool tableExists(sqlite3* db, const std::string& name, std::string* storedName = nullptr);

// `table`'s rowid as "table".rowid, under the first of its three names that
// no column of the table takes; "" when its columns take all three.
std::string rowidOf(sqlite3* db, const std::string& table);

// The ORDER BY under which SQLite gives a recognised form's rows in the order
// the in-memory operators give them: the outer table's rows in stored order
// and, for the hash join, each one's matches in the inner table's stored
// order. "" for the forms whose order the translator keeps already
// (DISTINCT, GROUP BY) or that have none.
std::string storedOrderOf(sqlite3* db, const StatementForm& form);

// The identities a table's integer column holds (for the semi-join); null
// when the column is no integer column or holds anything but integers and
// NULLs.
std::shared_ptr<const std::unordered_set<long long>> identitiesIn(sqlite3* db,
                                                                  const std::string& table,
                                                                  const std::string& column);

}  // namespace varnel::engine
