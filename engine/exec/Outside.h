// Outside tables (workbook sheets and text files) as the executor reads and
// writes them through the drivers, and the checks made on them. Not for use
// outside engine/.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "common/Status.h"
#include "engine/Driver.h"
#include "engine/sql/Translator.h"

namespace varnel::engine {

// SQLite's limit of columns a table (SQLITE_MAX_COLUMN's default).
inline constexpr std::size_t kMaxColumns = 2000;

Result<std::shared_ptr<Driver>> findDriver(const std::string& name);
Result<std::unique_ptr<SourceTable>> openExternal(const ExternalTable& where);

// A make-table query into an outside table must not write into a file the
// statement reads, nor into the work database: the source would be replaced
// (a text file) or changed (a workbook gains a sheet), whatever the caller
// asked for.
Status targetIsNoSource(const sql::Plan& plan, const std::string& workDatabase);

// The messages for an outside table of too many columns, or of none.
Status tooManyColumns(const ExternalTable& where, std::size_t count);
Status noColumns(const ExternalTable& where);

}  // namespace varnel::engine
