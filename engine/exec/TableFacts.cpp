/*
 * Answers questions about a work database's tables with small queries on the connection it is
 * given, and keeps nothing between calls. Failures are not reported as a Status: a query that
 * cannot run gives false, an empty string or null, the same as a plain no. storedOrderOf builds
 * its ORDER BY from rowidOf, and identitiesIn reads a whole column into a set.
 */
#include "engine/exec/TableFacts.h"

#include <algorithm>
#include <vector>

#include "common/Text.h"
#include "engine/exec/Sqlite.h"
#include "engine/sql/Translator.h"

namespace varnel::engine {

using sql::quoteIdentifier;

bool tableExists(sqlite3* db, const std::string& name, std::string* storedName) {
    Stmt st;
    if (st.prepare(db,
                   "SELECT name FROM sqlite_schema WHERE type IN ('table','view') AND name = ?1 "
                   "COLLATE NOCASE") != SQLITE_OK)
        return false;
    sqlite3_bind_text(st.get(), 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(st.get()) != SQLITE_ROW) return false;
    // Set only when a table is found; otherwise the caller's string is untouched.
    if (storedName) *storedName = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0));
    return true;
}

// Column names are put in upper case before comparing, as SQLite ignores ASCII case in them. A
// table t with a column "rowid" gives "t"._ROWID_.
std::string rowidOf(sqlite3* db, const std::string& table) {
    std::vector<std::string> names;
    Stmt st;
    if (st.prepare(db, "SELECT name FROM pragma_table_info(?1)") != SQLITE_OK) return {};
    sqlite3_bind_text(st.get(), 1, table.data(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
    while (sqlite3_step(st.get()) == SQLITE_ROW)
        names.push_back(
            asciiUpper(reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0))));
    for (const char* rowid : {"ROWID", "_ROWID_", "OID"})
        if (std::find(names.begin(), names.end(), rowid) == names.end())
            return quoteIdentifier(table) + "." + rowid;
    return {};
}

std::string storedOrderOf(sqlite3* db, const StatementForm& form) {
    using Kind = StatementForm::Kind;
    std::vector<std::string> tables;
    switch (form.kind) {
        case Kind::HashJoin:
            tables = {form.outer, form.inner};
            break;
        case Kind::AntiJoin:
        case Kind::SemiJoin:
            tables = {form.outer};
            break;
        case Kind::Scan:
            // A negative limit means the scan has none; a scan with a limit gets no ORDER BY.
            if (form.limit < 0) tables = {form.outer};
            break;
        case Kind::Distinct:
        case Kind::GroupMinimum:
        case Kind::Count:
            break;
    }
    std::string order;
    for (const std::string& table : tables) {
        const std::string rowid = rowidOf(db, table);
        // One table without a usable rowid drops the whole order, not just its part.
        if (rowid.empty()) return {};
        // A hash join of a and b gives ORDER BY "a".ROWID, "b".ROWID: the outer table leads, the
        // inner one orders its matches.
        order += (order.empty() ? "ORDER BY " : ", ") + rowid;
    }
    return order;
}

std::shared_ptr<const std::unordered_set<long long>> identitiesIn(sqlite3* db,
                                                                  const std::string& table,
                                                                  const std::string& column) {
    const char *type = nullptr, *collation = nullptr;
    int notNull = 0, primaryKey = 0, autoIncrement = 0;
    // The declared type is tested without regard to case, so "bigint" passes. Naming "main" here
    // and in the scan keeps a temporary table of the same name out.
    if (sqlite3_table_column_metadata(db, "main", table.c_str(), column.c_str(), &type, &collation,
                                      &notNull, &primaryKey, &autoIncrement) != SQLITE_OK ||
        !type || asciiUpper(type).find("INT") == std::string::npos)
        return nullptr;
    Stmt scan;
    if (scan.prepare(db, "SELECT " + quoteIdentifier(column) + " FROM main." +
                             quoteIdentifier(table)) != SQLITE_OK)
        return nullptr;
    auto ids = std::make_shared<std::unordered_set<long long>>();
    int rc;
    while ((rc = sqlite3_step(scan.get())) == SQLITE_ROW) {
        const int kind = sqlite3_column_type(scan.get(), 0);
        if (kind == SQLITE_NULL) continue;
        // The declared type does not bind what SQLite stores, so each value is checked; a single
        // text or real rejects the column.
        if (kind != SQLITE_INTEGER) return nullptr;
        ids->insert(sqlite3_column_int64(scan.get(), 0));
    }
    // A scan cut short by an error must not pass for the full set. An empty table gives an empty
    // set, not null.
    return rc == SQLITE_DONE ? ids : nullptr;
}

}  // namespace varnel::engine
