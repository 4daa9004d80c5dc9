// Work on held tables that waits (HeldTables.h): what a statement does to
// what is held, the index and identity column a statement asks for that may
// wait in memory, and making in the database what waits once a statement
// needs it. Not for use outside engine/.
#pragma once

#include <string>
#include <vector>

#include "common/Status.h"
#include "engine/ConnectionImpl.h"
#include "engine/memory/StatementTurn.h"
#include "engine/sql/Translator.h"

namespace varnel::engine {

// What the statement may do to the held tables: keep them (it makes a new
// table or only reads), forget the one table it changes, or forget all.
HeldEffect heldEffectOf(const sql::Plan& plan, const std::vector<sql::Token>& tokens);

// create index NAME on TABLE (COLUMN) on a held table whose rows may wait:
// accepted, and left to be built when a statement needs it. False when the
// statement is no such index (SQLite then runs it).
bool deferIndex(Connection::Impl& m, const std::vector<sql::Token>& tokens, const sql::Plan& plan);

// ALTER TABLE t ADD c int identity(...) on such a held table: the held table
// gains the column at once, the database when a statement needs it. False
// when the statement is no such column.
bool deferIdentity(Connection::Impl& m, const sql::Plan& plan);

// Makes in the database the work on held tables that waits: that on the
// tables or names in `names`, or with `all` all of it; with `identitiesOnly`
// only identity columns (and the rows of their tables). Fails when rows
// cannot be stored; they then still wait.
Status buildPending(Connection::Impl& m, const std::vector<std::string>& names, bool all,
                    bool identitiesOnly);

// The names a statement's tokens hold (tables, columns, indexes).
std::vector<std::string> namesIn(const std::vector<sql::Token>& tokens);

}  // namespace varnel::engine
