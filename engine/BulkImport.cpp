/*
 * Writes the column list for a table definition and loads rows from a source through one prepared
 * INSERT. Rows are pulled, bound and stepped one at a time, and the first failure ends the load.
 * No transaction is opened here, so what becomes of the rows already inserted is up to the caller.
 */
#include "engine/BulkImport.h"

#include <cmath>

#include "common/Progress.h"
#include "engine/Collation.h"
#include "engine/Sqlite.h"
#include "engine/Translator.h"
#include "engine/Values.h"

namespace varnel::engine {

using sql::quoteIdentifier;

std::string tableDefinition(const std::vector<Column>& columns) {
    std::string def = "(";
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i) def += ", ";
        def += quoteIdentifier(columns[i].name) + " " + declaredType(columns[i].type);
        if (columns[i].type != ColumnType::Integer)
            def += std::string(" COLLATE ") + kCollationName;
    }
    return def + ")";
}

// The table name goes into the SQL as it stands, so it must arrive already quoted where it needs
// quotes.
Status bulkInsert(sqlite3* db, const std::string& table, const std::vector<Column>& columns,
                  SourceTable& source) {
    const std::size_t n = columns.size();
    std::string text = "INSERT INTO " + table + " VALUES (";
    for (std::size_t i = 0; i < n; ++i) text += i ? ",?" : "?";
    text += ")";
    Stmt ins;
    if (int rc = ins.prepare(db, text); rc != SQLITE_OK) return sqliteError(db, rc);
    sqlite3_stmt* st = ins.get();
    std::vector<Value> row(n);
    // SQLITE_STATIC makes SQLite keep the pointer without copying, so each column's converted text
    // needs its own buffer that lives until the step.
    std::vector<std::string> buffers(n);
    long long rows = 0;
    for (;;) {
        auto more = source.next(row);
        if (!more) return more.status();
        if (!*more) break;
        if (++rows % kProgressRows == 0) reportProgress(ProgressPhase::Reading, rows);
        // A short row is widened so that row[i] stays in range; cells beyond n are ignored.
        if (row.size() < n) row.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            const Value& v = row[i];
            int col = static_cast<int>(i) + 1;
            switch (v.kind) {
                case Value::Kind::Null:
                    sqlite3_bind_null(st, col);
                    break;
                case Value::Kind::Text:
                case Value::Kind::Date:
                    sqlite3_bind_text(st, col, v.text.data(), static_cast<int>(v.text.size()),
                                      SQLITE_STATIC);
                    break;
                case Value::Kind::Number:
                    // Below 9e15, under 2^53, a whole double converts exactly: 12.0 is bound as
                    // 12, while 12.5, NaN and infinity go on to storedText.
                    if (columns[i].type == ColumnType::Integer &&
                        std::floor(v.number) == v.number && std::fabs(v.number) < 9e15) {
                        sqlite3_bind_int64(st, col, static_cast<sqlite3_int64>(v.number));
                        break;
                    }
                    [[fallthrough]];
                case Value::Kind::Boolean: {
                    bool isNull = false;
                    buffers[i] = storedText(v, &isNull);
                    if (isNull)
                        sqlite3_bind_null(st, col);
                    else
                        sqlite3_bind_text(st, col, buffers[i].data(),
                                          static_cast<int>(buffers[i].size()), SQLITE_STATIC);
                    break;
                }
            }
        }
        int rc = sqlite3_step(st);
        if (rc != SQLITE_DONE) return sqliteError(db, rc);
        sqlite3_reset(st);
    }
    // Reports the rows since the last multiple: 10000 rows give 8192, then 10000.
    reportProgress(ProgressPhase::Reading, rows);
    return Status::ok();
}

}  // namespace varnel::engine
