// A file-system layer for the tests: a file fails to be read or replaced as
// its permission bits say, for root too (whom the kernel lets through), so the
// "no permission" paths run under every user.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "common/FileFaults.h"

namespace varnel::test {

inline int permissionBitsFault(const std::string& path, FileUse use) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    if (use == FileUse::Read && !(info.st_mode & S_IRUSR)) return EACCES;
    if (use == FileUse::Replace && !(info.st_mode & S_IWUSR)) return EACCES;
    return 0;
}

// Installs permissionBitsFault for the life of the object.
class PermissionBitsApply : public ScopedFileFault {
  public:
    PermissionBitsApply() : ScopedFileFault(permissionBitsFault) {}
};

}  // namespace varnel::test
