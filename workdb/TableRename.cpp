/*
 * Probes the old table through a recordset, then renames it with ALTER TABLE on the same
 * connection, mapping failures to result codes.
 */
#include "workdb/TableRename.h"

#include "engine/Connection.h"
#include "engine/Dialect.h"
#include "engine/Recordset.h"
#include "workdb/WorkDatabase.h"

namespace varnel::workdb {

int renameTable(const std::string& path, const std::string& oldName, const std::string& newName) {
    engine::Connection connection;
    if (!connection.open(shortConnectionString(path))) return -2;
    {
        // Opening the old table first tells a missing table (-1) from a refused rename (-2); the
        // recordset is destroyed before ALTER TABLE runs.
        engine::Recordset table;
        if (!table.attach(connection) || !table.open(engine::bracketName(oldName))) return -1;
    }
    const bool renamed = connection
                             .execute("ALTER TABLE " + engine::bracketName(oldName) +
                                      " RENAME TO " + engine::bracketName(newName))
                             .isOk();
    connection.close();
    return renamed ? 1 : -2;
}

}  // namespace varnel::workdb
