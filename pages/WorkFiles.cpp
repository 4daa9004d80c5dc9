#include "pages/WorkFiles.h"

#include <filesystem>
#include <system_error>

namespace varnel::pages {

std::vector<std::string> workFilePaths(const std::string& runDirectory) {
    return {runDirectory + "/结果表.mdb", runDirectory + "/结果表.ldb",
            runDirectory + "/去重复.mdb", runDirectory + "/去重复.ldb"};
}

void deleteWorkFiles(const std::string& runDirectory) {
    for (const std::string& path : workFilePaths(runDirectory)) {
        std::error_code ec;
        // Only a plain file of that name is ours to delete.
        if (std::filesystem::is_regular_file(path, ec)) std::filesystem::remove(path, ec);
    }
}

}  // namespace varnel::pages
