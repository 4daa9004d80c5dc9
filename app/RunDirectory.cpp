#include "app/RunDirectory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace varnel::app {

std::string programDirectory() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::filesystem::current_path(ec).string();
    return exe.parent_path().string();
}

std::string chooseRunDirectory(const std::string& programDirectory) {
    // An installed program (its desktop entry in ../share/applications) sits
    // in a system folder, writable for root alone: never a run directory.
    const bool installed =
        !programDirectory.empty() &&
        std::filesystem::exists(std::filesystem::path(programDirectory).parent_path() /
                                "share/applications/varnel.desktop");
    if (!programDirectory.empty() && !installed &&
        access(programDirectory.c_str(), W_OK | X_OK) == 0)
        return programDirectory;
    std::string base;
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/')
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::string(home) + "/.cache";
    else
        base = "/tmp";
    std::string dir = base + "/varnel";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return dir;
}

Result<std::unique_ptr<InstanceLock>> InstanceLock::acquire(const std::string& runDirectory) {
    // The lock file stays in place between runs; only the lock on it matters,
    // and the system drops that when a process ends, however it ends.
    std::string path = runDirectory + "/.varnel.lock";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return Status::error(ErrorKind::IoError, "无法在工作目录 " + runDirectory +
                                                     " 中建立锁文件，请检查该目录的权限。");
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        close(fd);
        if (err == EWOULDBLOCK)
            return Status::error(ErrorKind::Exists, "Varnel 已经在运行（工作目录 " + runDirectory +
                                                        "），请使用已打开的窗口。");
        return Status::error(ErrorKind::IoError, "无法锁定工作目录 " + runDirectory + "。");
    }
    return std::unique_ptr<InstanceLock>(new InstanceLock(fd));
}

InstanceLock::~InstanceLock() {
    close(fd_);
}

}  // namespace varnel::app
