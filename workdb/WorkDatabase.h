// The two work databases in the run directory, their connection strings, the
// empty template they are made from, and create-when-missing.
//
// Paths use '/': runDir + "/结果表.mdb" (result database) or
// runDir + "/去重复.mdb" (de-duplication database); the ".ldb" names are
// the lock files a Jet engine keeps beside such databases: Varnel never
// makes them, and deletes them with the work files. The files are SQLite databases made from
// templateBytes(); the engine opens nothing else (engine/WorkDatabaseFile.h).
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "common/Status.h"

namespace varnel::workdb {

enum class WorkDatabase {
    Result,  // 结果表.mdb: the comparison pages' tables
    Dedup,   // 去重复.mdb: the de-duplication tables
};

std::string databasePath(const std::string& runDir, WorkDatabase which);
std::string lockFilePath(const std::string& runDir, WorkDatabase which);

// "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=<path>;Persist Security Info=False"
std::string connectionString(const std::string& runDir, WorkDatabase which);
// "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=<path>" for any database file.
// A path holding ';' or quotes is written quoted, so it stays one value.
std::string shortConnectionString(const std::string& databasePath);

// The empty work database, byte for byte (an empty SQLite database whose
// header carries Varnel's application_id).
std::span<const unsigned char> templateBytes();

// Writes the template at `databasePath` when no file is there (created
// exclusively, one write); a file already there is left untouched, whatever
// it holds. Callers may ignore the result: a failure shows again when the
// statement that follows cannot open the database.
Status createWhenMissing(const std::string& databasePath);

}  // namespace varnel::workdb
