// Compaction of a work database in place.
//
// compactDatabase(path, busy) writes a compacted copy of the database to a
// new temporary name beside it (the engine's VACUUM INTO) and then puts the
// copy in the database's place with one rename, so the path always holds a
// whole database. Result:
//   0  compacted and swapped in; busy window shown, then closed
//   1  the engine could not be set up; nothing named, nothing shown
//   2  the engine failed to compact (not a work database, unreadable ...);
//      the file is unchanged, no temporary file is left; shown, then closed
//   3  the copy could not be put in place; the file is unchanged, the
//      temporary file deleted; shown, then closed
// A Connection of this process still open on the database reopens the new
// file before its next statement (Connection::fileReplaced).
#pragma once

#include <functional>
#include <string>

#include "common/BusyWindow.h"

namespace varnel::workdb {

// The steps compaction takes outside the engine; tests replace them to
// provoke each outcome. Empty functions mean the real ones.
struct CompactionSteps {
    std::function<bool()> setUpEngine;  // false -> result 1
    std::function<bool(const std::string& from, const std::string& to)>
        replace;  // false -> result 3
};

int compactDatabase(const std::string& databasePath, BusyWindow& busy);
int compactDatabase(const std::string& databasePath, BusyWindow& busy,
                    const CompactionSteps& steps);

}  // namespace varnel::workdb
