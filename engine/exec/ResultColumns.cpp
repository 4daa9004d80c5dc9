/*
 * Works out the names and types of a new table's columns, from an external table or from a
 * prepared SELECT. Both paths end in uniqueNames, so no two columns differ only in ASCII case,
 * which SQLite would refuse in CREATE TABLE. For a SELECT, names and origins come from the
 * statement's metadata, and the plan fills in what SQLite cannot tell; no row is read.
 */
#include "engine/exec/ResultColumns.h"

#include <set>

#include "common/Text.h"
#include "engine/Values.h"
#include "engine/exec/Sqlite.h"

namespace varnel::engine {

std::vector<std::string> uniqueNames(const std::vector<std::string>& names) {
    std::set<std::string> used;
    std::vector<std::string> out;
    for (const std::string& n : names) {
        std::string name = n;
        if (used.count(asciiLower(name))) {
            // Candidates are tested against the names already given out, so a suffix never
            // collides with an earlier column: a, A, a_2 become a, A_2, a_2_2, because A_2 has
            // already taken a_2.
            for (int k = 2;; ++k) {
                std::string candidate = n + "_" + std::to_string(k);
                if (!used.count(asciiLower(candidate))) {
                    name = candidate;
                    break;
                }
            }
        }
        used.insert(asciiLower(name));
        out.push_back(name);
    }
    return out;
}

std::vector<Column> sourceColumns(const SourceTable& source) {
    std::vector<Column> cols = source.columns();
    std::vector<std::string> names;
    for (auto& c : cols) names.push_back(c.name);
    names = uniqueNames(names);
    for (std::size_t i = 0; i < cols.size(); ++i) cols[i].name = names[i];
    return cols;
}

Result<std::vector<Column>> resultColumns(sqlite3* db, sqlite3_stmt* st, const sql::Plan& plan) {
    const sql::SelectParts& sel = plan.select;
    const int n = sqlite3_column_count(st);
    struct Info {
        std::string base, table;
    };
    std::vector<Info> info(static_cast<std::size_t>(n));
    std::vector<Column> cols(static_cast<std::size_t>(n));
    int expressions = 0;
    for (int i = 0; i < n; ++i) {
        const char* name = sqlite3_column_name(st, i);
        const char* table = sqlite3_column_table_name(st, i);
        info[i].base = name ? name : "";
        info[i].table = table ? table : "";
        // An expression without a name of its own: Expr1000, Expr1001, ...
        if (!sqlite3_column_origin_name(st, i) &&
            sel.itemText.size() == static_cast<std::size_t>(n) && info[i].base == sel.itemText[i])
            info[i].base = "Expr" + std::to_string(1000 + expressions++);
        // SQLite knows an outside source by its temporary copy's name; the outside table's own
        // name is put back so that a qualified column name shows it.
        for (const auto& src : plan.sources)
            if (info[i].table == src.tempName) info[i].table = src.table.table;
        const char* decl = sqlite3_column_decltype(st, i);
        ColumnType type = ColumnType::Text;
        // Only a result column taken directly from a table column has a declared type; for
        // expressions `decl` is null and Text stands unless the aggregate branch finds better.
        if (decl) {
            type = columnTypeOfDeclared(decl);
        } else if (sel.aggregateArgument.size() == static_cast<std::size_t>(n)) {
            if (sel.isCount[i]) {
                type = ColumnType::Integer;
            } else if (!sel.aggregateArgument[i].empty()) {
                // Other aggregates take the type of their argument. It is selected alone over the
                // same rest of the query, so Sum(x) over FROM t is probed as SELECT x FROM t. The
                // probe is prepared but never stepped; if it fails, or the argument is itself an
                // expression, the type stays Text.
                Stmt probe;
                std::string text =
                    "SELECT " + sel.aggregateArgument[i] + (sel.rest.empty() ? "" : " " + sel.rest);
                if (probe.prepare(db, text) == SQLITE_OK && sqlite3_column_decltype(probe.get(), 0))
                    type = columnTypeOfDeclared(sqlite3_column_decltype(probe.get(), 0));
            }
        }
        cols[i].type = type;
    }
    // Names that two columns of different tables share take the table's name.
    std::vector<std::string> names(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        // Gathers the distinct tables behind this name. With id from both a and b the set has two
        // entries, giving a.id and b.id; id taken twice from a gives one entry, and both stay id
        // for now.
        std::set<std::string> tables;
        for (int j = 0; j < n; ++j)
            if (asciiLower(info[j].base) == asciiLower(info[i].base) && !info[j].table.empty())
                tables.insert(asciiLower(info[j].table));
        names[i] = (tables.size() > 1 && !info[i].table.empty())
                       ? info[i].table + "." + info[i].base
                       : info[i].base;
    }
    // Runs after the qualifying, which can still leave repeats: the two id columns from a become
    // id and id_2 here.
    names = uniqueNames(names);
    for (int i = 0; i < n; ++i) cols[i].name = names[i];
    return cols;
}

}  // namespace varnel::engine
