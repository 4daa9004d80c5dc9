/*
 * Derives the work file paths from the run directory on each call, then deletes or looks for them.
 * Deletion and check both walk workFilePaths, so a path added there reaches both.
 */
#include "workdb/WorkFiles.h"

#include <filesystem>
#include <system_error>

#include "engine/Connection.h"
#include "workdb/WorkDatabase.h"

namespace varnel::workdb {

std::vector<std::string> workFilePaths(const std::string& runDirectory) {
    return {databasePath(runDirectory, WorkDatabase::Result),
            lockFilePath(runDirectory, WorkDatabase::Result),
            databasePath(runDirectory, WorkDatabase::Dedup),
            lockFilePath(runDirectory, WorkDatabase::Dedup)};
}

void deleteWorkFiles(const std::string& runDirectory) {
    for (const std::string& path : workFilePaths(runDirectory)) {
        // With an error_code the check reports failure as false instead of throwing, so the loop
        // goes on to the next path.
        std::error_code ec;
        // Only a plain file of that name is ours to delete.
        if (!std::filesystem::is_regular_file(path, ec)) continue;
        engine::Connection::removeDatabase(path);
    }
}

bool anyWorkFileExists(const std::string& runDirectory) {
    for (const std::string& path : workFilePaths(runDirectory)) {
        std::error_code ec;
        if (std::filesystem::exists(path, ec)) return true;
    }
    return false;
}

}  // namespace varnel::workdb
