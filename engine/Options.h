// What a test, a benchmark or a run of the program may set for the engine of
// the whole process.
//
// heldRoads: whether tables read in are held in memory and the statements the
// engine recognises over them run on its in-memory operators. Off, SQLite runs
// every statement and nothing new is held (what is already held stays as
// long as it matches the file, and rows only held are still stored when a
// statement needs them).
//
// holdLimit: the most bytes of held rows the process keeps at once. Past it
// the oldest tables are let go (their statements run in SQLite), rows that
// would be held only are stored in the database instead, and a result that
// would be held only is written to its table.
//
// Both start from the environment the first time they are asked for:
// VARNEL_HELD_ROADS=0 (or "off") turns held roads off, VARNEL_HOLD_LIMIT=N
// sets the limit to N bytes. setEngineOptions() overrides them.
#pragma once

#include <cstddef>

namespace varnel::engine {

struct EngineOptions {
    bool heldRoads = true;
    std::size_t holdLimit = std::size_t(2) << 30;
};

EngineOptions engineOptions();
void setEngineOptions(const EngineOptions& options);

}  // namespace varnel::engine
