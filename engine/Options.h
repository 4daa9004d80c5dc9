// What a test, a benchmark or a run of the program may set for the engine of
// the whole process.
//
// heldRoads: whether tables read in are held in memory and the statements the
// engine recognises over them run on its in-memory operators. Off, SQLite runs
// every statement and nothing new is held (what is already held stays as
// long as it matches the file, and rows only held are still stored when a
// statement needs them).
//
// holdLimit: the most bytes of held rows the process keeps in its own memory
// at once. Past it the oldest tables are let go (their statements run in
// SQLite), a table being read in that would be held only keeps its rows in a
// temporary file the system maps in (HeldTable::spill; the same rows, read
// back through the page cache) and only what says where each row starts in
// memory, and a result that would be held only is written to its table. It
// starts at machineHoldLimit().
//
// Both start from the environment the first time they are asked for:
// VARNEL_HELD_ROADS=0 (or "off") turns held roads off, VARNEL_HOLD_LIMIT=N
// sets the limit to N bytes. setEngineOptions() overrides them.
#pragma once

#include <cstddef>

namespace varnel::engine {

// Half of the memory the process may use: the machine's physical memory, or
// the control group's limit when that is lower; 2 GiB when neither can be
// read.
std::size_t machineHoldLimit();

struct EngineOptions {
    bool heldRoads = true;
    std::size_t holdLimit = machineHoldLimit();
};

EngineOptions engineOptions();
void setEngineOptions(const EngineOptions& options);

}  // namespace varnel::engine
