// Inside of Connection, shared with Recordset. Not for use outside engine/.
#pragma once

#include <cstdint>
#include <string>

#include "common/Status.h"
#include "engine/Connection.h"
#include "engine/ConnectionString.h"
#include "engine/Driver.h"

struct sqlite3;

namespace varnel::engine {

struct Connection::Impl {
    sqlite3* db = nullptr;
    bool open = false;
    bool external = false;       // a workbook / text-folder connection
    ExternalTable externalBase;  // its driver and options (DATABASE = the path)
    std::string path;
    std::string key;  // the path as the replacement registry knows it
    std::uint64_t generation = 0;
    Status last;
    long long rowsWritten = -1;  // by the last make-table statement
    std::string_view inMemory;   // the last statement's in-memory operator, or ""

    Status openDatabase();
    void closeDatabase();
    Status ensureCurrent();  // reopens after the file was replaced
    // SQLite's data_version of the file: it moves when any other connection
    // (of this process or another) commits a change, never for this one's
    // own writes; -1 when it cannot be read.
    long long dataVersion() const;
};

}  // namespace varnel::engine
