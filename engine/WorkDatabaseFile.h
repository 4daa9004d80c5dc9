// The work database file format: a SQLite 3 database whose header carries
// Varnel's application_id. A file without it is never opened for writing.
#pragma once

#include <cstdint>
#include <string>

#include "common/Status.h"

namespace varnel::engine {

// Stored big-endian at byte 68 of the SQLite header: "VRNL".
inline constexpr std::uint32_t kVarnelApplicationId = 0x56524E4C;

// Ok when `path` is a Varnel work database; NotFound when there is no file;
// Corrupt (with a message that names the file) for anything else.
Status checkWorkDatabaseFile(const std::string& path);

}  // namespace varnel::engine
