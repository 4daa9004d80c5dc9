// The work files: the two work databases and the lock files beside them,
// deleted at start-up, at every page button, at shut-down and by the
// clearing buttons.
#pragma once

#include <string>
#include <vector>

namespace varnel::workdb {

// The four work files, in the order they are deleted.
std::vector<std::string> workFilePaths(const std::string& runDirectory);

// Deletes those of the four work files that exist. A file that cannot be
// deleted (held by another program, a read-only folder) is skipped
// silently and the others are still tried.
void deleteWorkFiles(const std::string& runDirectory);

// True when at least one of the four work files is there.
bool anyWorkFileExists(const std::string& runDirectory);

}  // namespace varnel::workdb
