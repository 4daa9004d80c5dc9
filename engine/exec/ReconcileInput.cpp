/*
 * Prepares one side of a reconciliation from the work database. readForReconcile copies a table's
 * rows into a HeldTable as texts, beside its column names and declared types; resolveColumns then
 * turns the key and compared names into positions in that column list. The columns must therefore
 * be filled before names are resolved.
 */
#include "engine/exec/ReconcileInput.h"

#include "common/Text.h"
#include "engine/Values.h"
#include "engine/exec/Sqlite.h"
#include "engine/exec/TableFacts.h"
#include "engine/memory/HeldTables.h"
#include "engine/sql/Translator.h"

namespace varnel::engine {

using sql::quoteIdentifier;

// A table's rows read from the database in stored order, held for the
// reconciliation's own use, with its columns and their types.
Result<std::shared_ptr<ReconcileRows::Table>> readForReconcile(sqlite3* db,
                                                               const std::string& name) {
    std::string stored;
    if (!tableExists(db, name, &stored))
        return Status::error(ErrorKind::NotFound, "找不到表“" + name + "”。请先读入这个表再核对。");
    // When `order` comes back empty there is no column to sort by, so the ORDER BY is left out and
    // rows come in whatever order SQLite scans them.
    const std::string order = rowidOf(db, stored);
    Stmt st;
    if (int rc = st.prepare(db, "SELECT * FROM main." + quoteIdentifier(stored) +
                                    (order.empty() ? "" : " ORDER BY " + order));
        rc != SQLITE_OK)
        return sqliteError(db, rc);
    auto table = std::make_shared<ReconcileRows::Table>();
    const int width = sqlite3_column_count(st.get());
    for (int i = 0; i < width; ++i) {
        // SQLite gives a null pointer for a column declared without a type; it is passed on as an
        // empty declaration.
        const char* declared = sqlite3_column_decltype(st.get(), i);
        table->columns.push_back(
            {sqlite3_column_name(st.get(), i), columnTypeOfDeclared(declared ? declared : "")});
    }
    std::vector<Column> plain = table->columns;  // held as texts
    auto rows = std::make_shared<HeldTable>(plain);
    int rc;
    // One buffer for each column keeps a number's spelling alive after the lambda returns, since
    // the lambda hands back only a view. A string local to the lambda would leave that view
    // dangling. The next row overwrites the buffers.
    std::vector<std::string> spelled(static_cast<std::size_t>(width));
    while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
        const bool added = rows->addRow([&](std::size_t c) -> std::optional<std::string_view> {
            const int i = static_cast<int>(c);
            // The switch goes by the type of the stored value, not the column's declared type,
            // because SQLite lets them differ from row to row. NULL becomes nullopt and so stays
            // distinct from an empty text.
            switch (sqlite3_column_type(st.get(), i)) {
                case SQLITE_NULL:
                    return std::nullopt;
                case SQLITE_INTEGER:
                    spelled[c] = std::to_string(sqlite3_column_int64(st.get(), i));
                    return std::string_view(spelled[c]);
                case SQLITE_FLOAT:
                    spelled[c] = formatNumber(sqlite3_column_double(st.get(), i));
                    return std::string_view(spelled[c]);
                default: {
                    // The text is fetched before its byte count, because sqlite3_column_text may
                    // convert the value (a blob, for instance) and the count must describe the
                    // converted bytes. Taking the length from SQLite also keeps texts with
                    // embedded zero bytes whole.
                    const char* p = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), i));
                    return std::string_view(
                        p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(st.get(), i)));
                }
            }
        });
        if (!added) return outOfMemory();
    }
    // The loop ends on any code but SQLITE_ROW, so only SQLITE_DONE proves the scan was complete;
    // a failure halfway must not pass for a shorter table.
    if (rc != SQLITE_DONE) return sqliteError(db, rc);
    table->rows = std::move(rows);
    return table;
}

Status resolveColumns(ReconcileRows::Table& table, const char* which,
                      const std::vector<std::string>& keys,
                      const std::vector<std::string>& compared) {
    // The first column whose name matches without regard to ASCII case wins: with columns ID and
    // Amount, "amount" sets `at` to 1. Without a match `at` stays -1 and the error lists the
    // columns there are.
    auto indexOf = [&](const std::string& name, int& at) -> Status {
        at = -1;
        for (std::size_t i = 0; i < table.columns.size(); ++i)
            if (asciiEqualNoCase(table.columns[i].name, name)) {
                at = static_cast<int>(i);
                break;
            }
        if (at >= 0) return Status::ok();
        std::string names;
        for (const Column& c : table.columns) names += (names.empty() ? "" : "、") + c.name;
        return Status::error(ErrorKind::NotFound, std::string(which) + "没有字段“" + name +
                                                      "”。可用的有：" + names + "。");
    };
    // Emptying both lists lets a table be resolved again with other names. After an error they
    // hold only the positions found before the missing name, so they are usable only when the
    // status is ok.
    table.key.clear();
    table.compared.clear();
    for (const std::string& k : keys) {
        int at;
        if (Status s = indexOf(k, at); !s) return s;
        table.key.push_back(at);
    }
    for (const std::string& c : compared) {
        int at;
        if (Status s = indexOf(c, at); !s) return s;
        table.compared.push_back(at);
    }
    return Status::ok();
}

}  // namespace varnel::engine
