// A seam between the readers and writers and the file system, for tests.
//
// Every file that comes from the user is checked here just before it is
// opened to read or replaced: a test can install a fault that makes chosen
// files fail with an errno value, as a test file system would. That is how the
// "no permission" paths are tried even when the tests run as root, for whom
// the kernel lets every open and every access() succeed. No fault is installed
// outside tests, and then the check costs one load and one comparison.
#pragma once

#include <string>

namespace varnel {

enum class FileUse {
    Read,     // a file opened to be read
    Replace,  // an existing file about to be replaced or changed
    // A folder about to get a file without a name (O_TMPFILE); a fault here
    // makes the writer use a named temporary file, as on FAT or a share.
    CreateUnnamed,
};

// Returns 0 to let the call go on, or the errno value it fails with.
using FileFault = int (*)(const std::string& path, FileUse use);

inline FileFault& installedFileFault() {
    static FileFault fault = nullptr;
    return fault;
}

// Installs `fault` (nullptr removes it). Tests only.
inline void setFileFault(FileFault fault) {
    installedFileFault() = fault;
}

// The errno value the installed fault gives `path`, or 0.
inline int fileFault(const std::string& path, FileUse use) {
    FileFault fault = installedFileFault();
    return fault ? fault(path, use) : 0;
}

// Installs a fault for the life of the object, then removes it.
class ScopedFileFault {
  public:
    explicit ScopedFileFault(FileFault fault) { setFileFault(fault); }
    ~ScopedFileFault() { setFileFault(nullptr); }
    ScopedFileFault(const ScopedFileFault&) = delete;
    ScopedFileFault& operator=(const ScopedFileFault&) = delete;
};

}  // namespace varnel
