// PendingFile: a new file written in the folder of its destination that
// appears there, whole, only when committed, and leaves nothing behind when
// the program is killed while writing.
//
// Where the file system allows it (ext4, xfs, btrfs, tmpfs ...) the file is
// made without a name (O_TMPFILE): until commit() it has no directory entry
// at all, so a crash or a kill leaves nothing. commit() links it under a short
// temporary name and renames that over the destination in one step. Elsewhere
// (FAT USB drives, network shares) the file gets that temporary name from the
// start. Either way the name is `.varnel-<12 letters or digits>.tmp`: short,
// so that any destination name the file system takes works, and
// recognisable, so that the next PendingFile in the folder removes one left
// behind by a crash once it is old enough that no live writer can own it.
// Files of other names are never touched.
//
// Errors are errno values; the callers turn them into their own messages.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>
#include <string>
#include <string_view>

namespace varnel {

class PendingFile {
  public:
    // A temporary file this much older than its last write is a crash's
    // leftover: a live writer writes at least every few seconds.
    static constexpr std::time_t kLeftoverAgeSeconds = 15 * 60;

    PendingFile() = default;
    ~PendingFile() { discard(); }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Whether `name` is one of the temporary names PendingFile makes.
    static bool isTemporaryName(std::string_view name) {
        constexpr std::string_view kHead = ".varnel-", kTail = ".tmp";
        if (name.size() != kHead.size() + kRandomLength + kTail.size()) return false;
        if (name.substr(0, kHead.size()) != kHead) return false;
        if (name.substr(name.size() - kTail.size()) != kTail) return false;
        for (char c : name.substr(kHead.size(), kRandomLength))
            if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
        return true;
    }

    // Creates the file for `destination` with permission bits `mode` (the
    // umask applies). Returns 0 or the errno value.
    int open(const std::string& destination, mode_t mode) {
        discard();
        destination_ = destination;
        const size_t slash = destination.find_last_of('/');
        folder_ = slash == std::string::npos ? "."
                  : slash == 0               ? "/"
                                             : destination.substr(0, slash);
        removeLeftovers();
        if (::access("/proc/self/fd", X_OK) == 0) {
            fd_ = ::open(folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
            if (fd_ >= 0) return 0;
            // Only "the file system cannot do that" moves on to a named file;
            // a folder without write permission, a full disk ... are final.
            if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
        }
        for (int attempt = 0; attempt < 64; ++attempt) {
            std::string name = temporaryPath();
            fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            if (fd_ >= 0) {
                named_ = std::move(name);
                return 0;
            }
            if (errno != EEXIST) return errno;
        }
        return EEXIST;
    }

    int fd() const { return fd_; }

    // Puts the written file (synced by the caller) at the destination,
    // replacing what is there, and closes it. Returns 0 or the errno value;
    // after a failure the destination is as it was.
    int commit() {
        if (fd_ < 0) return EBADF;
        if (named_.empty()) {
            const std::string self = "/proc/self/fd/" + std::to_string(fd_);
            for (int attempt = 0; attempt < 64 && named_.empty(); ++attempt) {
                std::string name = temporaryPath();
                if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) ==
                    0) {
                    named_ = std::move(name);
                } else if (errno != EEXIST) {
                    return errno;
                }
            }
            if (named_.empty()) return EEXIST;
        }
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) return errno;
        if (::rename(named_.c_str(), destination_.c_str()) != 0) return errno;
        named_.clear();
        return 0;
    }

    // Throws the file away; the destination stays as it was.
    void discard() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        if (!named_.empty()) ::unlink(named_.c_str());
        named_.clear();
    }

  private:
    static constexpr size_t kRandomLength = 12;

    std::string temporaryPath() const {
        static thread_local std::mt19937_64 generator{std::random_device{}()};
        static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
        std::string name = ".varnel-";
        for (size_t i = 0; i < kRandomLength; ++i)
            name += kAlphabet[generator() % (sizeof(kAlphabet) - 1)];
        name += ".tmp";
        return (folder_ == "/" ? "/" : folder_ + "/") + name;
    }

    // Removes this program's temporary files that a crash left in the folder.
    void removeLeftovers() const {
        DIR* dir = ::opendir(folder_.c_str());
        if (!dir) return;
        const std::time_t now = std::time(nullptr);
        while (const dirent* entry = ::readdir(dir)) {
            if (!isTemporaryName(entry->d_name)) continue;
            struct stat info {};
            if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (!S_ISREG(info.st_mode) || now - info.st_mtime < kLeftoverAgeSeconds) continue;
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
        }
        ::closedir(dir);
    }

    std::string destination_;
    std::string folder_;
    std::string named_;  // the temporary name, while the file has one
    int fd_ = -1;
};

}  // namespace varnel
