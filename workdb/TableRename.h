// Renames a table of a work database, on a connection of its own that is
// closed again before the call returns. Result:
//    1  the table now carries the new name (rows, columns and indexes kept)
//   -1  the database has no table of the old name; unchanged
//   -2  the database could not be opened (no file, not a work database), or
//       the engine refused the rename (the new name is taken); unchanged
#pragma once

#include <string>

namespace varnel::workdb {

int renameTable(const std::string& databasePath, const std::string& oldName,
                const std::string& newName);

}  // namespace varnel::workdb
