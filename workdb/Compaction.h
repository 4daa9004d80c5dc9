// Compaction of a work database in place.
//
// compactDatabase(path) writes a compacted copy of the database to a
// new temporary name beside it (the engine's VACUUM INTO) and then puts the
// copy in the database's place with one rename, so the path always holds a
// whole database. A database without free pages is left as it is. Result:
//   0  compacted and swapped in, or there was nothing to reclaim
//   1  the engine could not be set up; nothing named
//   2  the engine failed to compact (not a work database, unreadable ...);
//      the file is unchanged, no temporary file is left
//   3  the copy could not be put in place; the file is unchanged, the
//      temporary file deleted
// It can take a while on a large database: the caller shows the busy window
// around it. The copy and the swap are made while no statement of the process
// runs on the database (Connection::compact); a Connection still open on it
// reopens the new file before its next statement.
#pragma once

#include <functional>
#include <string>

namespace varnel::workdb {

// The steps compaction takes outside the engine; tests replace them to
// provoke each outcome. Empty functions mean the real ones.
struct CompactionSteps {
    std::function<bool()> setUpEngine;  // false -> result 1
    std::function<bool(const std::string& from, const std::string& to)>
        replace;  // false -> result 3
};

int compactDatabase(const std::string& databasePath);
int compactDatabase(const std::string& databasePath, const CompactionSteps& steps);

}  // namespace varnel::workdb
