// Translates one statement of the Jet dialect (Dialect.h) into a plan that
// Connection runs on SQLite. Names are re-quoted ("..."), [t]![c] becomes
// "t"."c", strings become '...'; constructs whose meaning differs between the
// two dialects are refused, never passed on.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/Status.h"
#include "engine/Driver.h"
#include "engine/Tokenizer.h"

namespace varnel::engine::sql {

// An external table that a statement reads: copied into a temporary table
// of this name before the statement runs.
struct ExternalSource {
    std::string tempName;
    ExternalTable table;
};

struct SelectParts {
    bool distinct = false;
    std::string list;  // the translated select list
    std::string rest;  // the translated text from FROM on ("" when none)
    // Per item of the list: for MIN(x)/MAX(x), the translated x; COUNT(...) flag.
    std::vector<std::string> aggregateArgument;
    std::vector<bool> isCount;
    std::vector<std::string> itemText;  // each item as translated
    bool hasGroupBy = false;
    bool hasOrderBy = false;
    bool hasSetOperator = false;  // UNION, INTERSECT, EXCEPT
    bool singleTable = false;     // FROM names exactly one table, no join
    // "ORDER BY ..." that keeps the stored order of a form whose rows the
    // engine promises in stored order (set by the engine, not the translator).
    std::string storedOrder;

    // The SELECT as written (for the names and types of its columns).
    std::string plainSql() const;
    // The SELECT to run: DISTINCT keeps each group's first row, in first
    // occurrence order; GROUP BY over one table orders groups by first occurrence.
    std::string runSql(int columnCount) const;
};

struct Plan {
    enum class Kind {
        Query,        // plain SELECT: rows to the caller
        MakeTable,    // SELECT ... INTO target
        Import,       // SELECT * INTO target FROM [external]: streamed straight in
        Statement,    // sql runs as it is (CREATE, INSERT, DROP, DROP COLUMN ...)
        AddIdentity,  // ALTER TABLE t ADD c int identity(seed, step)
    };
    Kind kind = Kind::Statement;
    SelectParts select;                   // Query, MakeTable
    std::vector<ExternalSource> sources;  // copied in before the statement runs

    std::string target;           // MakeTable, Import: the local table
    bool targetExternal = false;  // MakeTable: into an external table
    ExternalTable externalTarget;
    ExternalTable importSource;  // Import

    std::string sql;  // Statement

    std::string table, column;  // AddIdentity
    long long seed = 1, step = 1;

    // The statement's tokens as written (a closing ';' included): the one
    // tokenizing of the statement, read again by the engine's recogniser.
    std::vector<Token> tokens;
};

Result<Plan> translate(std::string_view statement);

// "name" quoted for SQLite.
std::string quoteIdentifier(std::string_view name);

}  // namespace varnel::engine::sql
