// RunDirectory: where Varnel keeps its work databases, and the guard that
// keeps a second Varnel out of a run directory that is in use.
#pragma once

#include <memory>
#include <string>

#include "common/Status.h"

namespace varnel::app {

// The directory of the program file when it is writable and the program is
// not an installed one (with share/applications/varnel.desktop beside its
// bin folder), else the per-user cache directory (~/.cache/varnel, created
// when missing). No trailing '/'.
std::string chooseRunDirectory(const std::string& programDirectory);

// The directory of the running program file.
std::string programDirectory();

// Holds an exclusive lock on the run directory for the life of the object.
// A second Varnel in the same run directory fails to take it and must not
// touch the work files, which belong to the first.
class InstanceLock {
  public:
    // An Exists status when another Varnel holds the directory.
    static Result<std::unique_ptr<InstanceLock>> acquire(const std::string& runDirectory);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

  private:
    explicit InstanceLock(int fd) : fd_(fd) {}
    int fd_;
};

}  // namespace varnel::app
