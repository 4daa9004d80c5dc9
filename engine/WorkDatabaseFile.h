// The work database file: its format (a SQLite 3 database whose header
// carries Varnel's application_id; a file without it is never opened for
// writing), opening it with the engine's settings, and the count of times
// each file was replaced (compaction's swap), for the connections open on a
// replaced file to reopen it.
#pragma once

#include <cstdint>
#include <string>

#include "common/Status.h"

struct sqlite3;

namespace varnel::engine {

// Stored big-endian at byte 68 of the SQLite header: "VRNL".
inline constexpr std::uint32_t kVarnelApplicationId = 0x56524E4C;

// Ok when `path` is a Varnel work database; NotFound when there is no file;
// Corrupt (with a message that names the file) for anything else.
Status checkWorkDatabaseFile(const std::string& path);

// The name the engine knows a database file by: its path made canonical
// (the held tables, the turns and the replacements are kept under it).
std::string databaseKey(const std::string& path);

// The file known as `key` was replaced: every connection open on it reopens
// it before its next statement. Connections live on several threads.
void markReplaced(const std::string& key);
// How often the file known as `key` was replaced.
std::uint64_t replacementsOf(const std::string& key);

// Opens the work database at `path` (checked first) with the engine's
// settings: the collation, a wait for other processes, no double-quoted
// texts, no sync and the journal in memory.
Status openWorkDatabase(const std::string& path, sqlite3** db);

}  // namespace varnel::engine
