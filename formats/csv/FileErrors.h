// FileErrors: the Chinese messages for failed file-system calls.
//
// Every message names the file or folder the user chose, so the user can tell
// which of several files is at fault, and says what to do next. The helpers
// only build Status values; they touch nothing on disk.
#pragma once

#include <string>

#include "common/Status.h"

namespace varnel::csv {

// Opening or reading `path` failed with `errorNumber` (an errno value).
Status readError(const std::string& path, int errorNumber);

// Creating a file in `directory` failed with `errorNumber`.
Status createError(const std::string& directory, int errorNumber);

// Writing, flushing or renaming into `path` failed with `errorNumber`. The
// message promises that no partial file was left: callers clean up first.
Status writeError(const std::string& path, int errorNumber);

// How a directory is named in messages ("当前文件夹" for the empty directory).
std::string directoryForMessage(const std::string& directory);

}  // namespace varnel::csv
