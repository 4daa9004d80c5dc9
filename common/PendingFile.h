// PendingFile: the one way this program puts a file into a user's folder. A
// new file is written in the folder of its destination and appears there,
// whole, only when committed; a kill while writing leaves nothing that stays.
//
// Where the file system allows it (ext4, xfs, btrfs, tmpfs ...) the file is
// made without a name (O_TMPFILE): until commit() it has no directory entry
// at all. Elsewhere (FAT USB drives, network shares) it gets a temporary name
// from the start. The name is `.varnel-<12 letters or digits>.tmp`: short, so
// that any destination name the file system takes works, and recognisable, so
// that the next PendingFile in the folder removes one a crash left behind. A
// writer holds a lock on its named file while it lives; a named file nobody
// holds, a few seconds old, is a leftover. Files of other names are never
// touched.
//
// commit() is told what the destination was when the writer looked at it
// (FileStamp): a destination that did not exist is created exclusively (a
// file that appeared meanwhile is not replaced: EEXIST), and one that existed
// is replaced only while it is still the file that was read (ESTALE
// otherwise). Two writers of this program on one destination therefore never
// lose a result in silence: the second one fails.
//
// A file whose mode has no write bit is never replaced, whoever runs the
// program (root included, whom access() lets through): replaceable() says so.
// copyFile(), moveFile() and removeFile() are the same seam for whole files.
//
// The checks of FileFaults.h apply: tests make chosen files fail as a file
// system would, and make unnamed files unavailable to try the named ones.
//
// Errors are errno values; the callers turn them into their own messages
// (conflictMessage() gives the text for EEXIST and ESTALE).
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <random>
#include <string>
#include <string_view>

#include "common/FileFaults.h"

namespace varnel {

// What a file was when it was looked at: enough to tell whether it is still
// the same file with the same contents (another program's write changes the
// size or the modification time, a replacement the inode).
struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec modified {};

    static FileStamp of(const struct stat& info) {
        FileStamp stamp;
        stamp.exists = true;
        stamp.device = info.st_dev;
        stamp.inode = info.st_ino;
        stamp.size = info.st_size;
        stamp.modified = info.st_mtim;
        return stamp;
    }
    // The stamp of `path` now; exists is false when there is nothing there.
    static FileStamp ofPath(const std::string& path) {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 ? of(info) : FileStamp{};
    }
    bool operator==(const FileStamp& other) const {
        if (exists != other.exists) return false;
        if (!exists) return true;
        return device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec;
    }
};

class PendingFile {
  public:
    // A named temporary file nobody holds and older than this is a leftover.
    // (The age covers the moment between making the file and locking it.)
    static constexpr std::time_t kLeftoverAgeSeconds = 5;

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

    // 0 when the existing file `path` (described by `info`) may be replaced
    // or changed, EACCES when it is read-only: no write bit in its mode, no
    // permission for this user, or a test's fault says so.
    static int replaceable(const std::string& path, const struct stat& info) {
        if ((info.st_mode & 0222) == 0) return EACCES;
        if (::access(path.c_str(), W_OK) != 0) return errno == EROFS ? EROFS : EACCES;
        return fileFault(path, FileUse::Replace);
    }

    // The Chinese text for the two conflicts commit() reports, or "".
    static const char* conflictMessage(int error) {
        if (error == EEXIST)
            return "写入期间另一个程序在这里建立了同名的文件，结果没有写出（那个文件保持原样）。"
                   "请再试一次，或另选一个文件名。";
        if (error == ESTALE) return "写入期间文件被其他程序修改了，结果没有写出。请再试一次。";
        return "";
    }

    // Creates the file for `destination` with permission bits `mode` (the
    // umask applies; fchmod() the descriptor for exact bits). Returns 0 or
    // the errno value.
    int open(const std::string& destination, mode_t mode) {
        setDestination(destination);
        removeLeftovers(folder_);
        if (fileFault(folder_, FileUse::CreateUnnamed) == 0 &&
            ::access("/proc/self/fd", X_OK) == 0) {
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
                // Held while this writer lives: the sweep leaves it alone.
                ::flock(fd_, LOCK_EX | LOCK_NB);
                named_ = std::move(name);
                return 0;
            }
            if (errno != EEXIST) return errno;
        }
        return EEXIST;
    }

    int fd() const { return fd_; }

    // Puts the written file (synced by the caller) at the destination and
    // closes it, if the destination is still what `seen` says it was: absent
    // (then the file is created exclusively; EEXIST if one appeared) or the
    // same file, unchanged (then it is replaced; ESTALE if it changed).
    // Returns 0 or the errno value; after a failure the destination is as it
    // was and the temporary file is gone.
    int commit(const FileStamp& seen) {
        const int error = seen.exists ? replaceSeen(seen) : createExclusively();
        if (error != 0) discard();
        return error;
    }

    // Throws the file away; the destination stays as it was.
    void discard() {
        if (!named_.empty()) ::unlink(named_.c_str());
        named_.clear();
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    // Copies the file `from` to `to` (with `from`'s permission bits): `to`
    // appears whole or not at all, replacing what was there when the copy
    // began (see commit()). Returns 0 or the errno value.
    static int copyFile(const std::string& from, const std::string& to) {
        if (int error = fileFault(from, FileUse::Read); error != 0) return error;
        const FileStamp seen = FileStamp::ofPath(to);
        if (seen.exists) {
            struct stat existing {};
            if (::stat(to.c_str(), &existing) != 0) return errno;
            if (int error = replaceable(to, existing); error != 0) return error;
        }
        const int source = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
        if (source < 0) return errno;
        struct stat info {};
        int error = ::fstat(source, &info) == 0 ? 0 : errno;
        PendingFile copy;
        if (error == 0) error = copy.open(to, info.st_mode & 07777);
        if (error == 0) ::fchmod(copy.fd(), info.st_mode & 07777);
        char buffer[1 << 16];
        while (error == 0) {
            const ssize_t got = ::read(source, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) error = errno;
            if (got <= 0) break;
            for (ssize_t done = 0; done < got && error == 0;) {
                const ssize_t put =
                    ::write(copy.fd(), buffer + done, static_cast<size_t>(got - done));
                if (put < 0 && errno != EINTR) error = errno;
                if (put > 0) done += put;
            }
        }
        ::close(source);
        if (error == 0 && ::fsync(copy.fd()) != 0) error = errno;
        if (error == 0) error = copy.commit(seen);
        return error;
    }

    // Moves the file `from` to `to` without copying it, when both are on one
    // file system: `to` appears whole (synced) or not at all, replacing what
    // was there when the move began (see commit()) and keeping that file's
    // permission bits; a new `to` keeps `from`'s. Returns 0 or the errno
    // value, EXDEV for two file systems; after a failure `from` is where it
    // was and `to` as it was.
    static int moveFile(const std::string& from, const std::string& to) {
        if (int error = fileFault(from, FileUse::Read); error != 0) return error;
        struct stat existing {};
        const FileStamp seen =
            ::stat(to.c_str(), &existing) == 0 ? FileStamp::of(existing) : FileStamp{};
        if (seen.exists)
            if (int error = replaceable(to, existing); error != 0) return error;
        PendingFile moved;
        if (int error = moved.adopt(from, to); error != 0) return error;
        int error = 0;
        if (seen.exists && ::fchmod(moved.fd_, existing.st_mode & 07777) != 0) error = errno;
        if (error == 0 && ::fsync(moved.fd_) != 0) error = errno;
        if (error == 0) error = seen.exists ? moved.replaceSeen(seen) : moved.createExclusively();
        if (error != 0 && !moved.named_.empty()) {
            // Back where it was (a name nobody else takes: the file was there).
            ::rename(moved.named_.c_str(), from.c_str());
            moved.named_.clear();
        }
        return error;
    }

    // Removes the file `path` unless it is read-only (see replaceable()).
    // Returns 0 or the errno value.
    static int removeFile(const std::string& path) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) return errno;
        if (S_ISREG(info.st_mode)) {
            if (int error = replaceable(path, info); error != 0) return error;
        }
        return ::unlink(path.c_str()) == 0 ? 0 : errno;
    }

    // Removes this program's temporary files that a crash left in `folder`:
    // the named ones no live writer holds.
    static void removeLeftovers(const std::string& folder) {
        DIR* dir = ::opendir(folder.c_str());
        if (!dir) return;
        const std::time_t now = std::time(nullptr);
        while (const dirent* entry = ::readdir(dir)) {
            if (!isTemporaryName(entry->d_name)) continue;
            struct stat info {};
            if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (!S_ISREG(info.st_mode) || now - info.st_mtime < kLeftoverAgeSeconds) continue;
            const int fd = ::openat(::dirfd(dir), entry->d_name,
                                    O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
            if (fd < 0) continue;
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlinkat(::dirfd(dir), entry->d_name, 0);
            ::close(fd);
        }
        ::closedir(dir);
    }

  private:
    static constexpr size_t kRandomLength = 12;

    void setDestination(const std::string& destination) {
        discard();
        destination_ = destination;
        const size_t slash = destination.find_last_of('/');
        folder_ = slash == std::string::npos ? "."
                  : slash == 0               ? "/"
                                             : destination.substr(0, slash);
    }

    // Takes the regular file `from` as this writer's file for `destination`:
    // renamed to a temporary name in the destination's folder, held (locked
    // before the rename, so no sweep takes it). Returns 0 or the errno value;
    // after a failure `from` is where it was.
    int adopt(const std::string& from, const std::string& destination) {
        setDestination(destination);
        const int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) return errno;
        struct stat info {};
        int error = ::fstat(fd, &info) == 0 ? 0 : errno;
        if (error == 0 && !S_ISREG(info.st_mode)) error = EINVAL;
        if (error == 0) ::flock(fd, LOCK_EX | LOCK_NB);
        for (int attempt = 0; error == 0 && named_.empty(); ++attempt) {
            if (attempt == 64) {
                error = EEXIST;
                break;
            }
            std::string name = temporaryPath();
            if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) ==
                0) {
                named_ = std::move(name);
            } else if (errno == EINVAL || errno == ENOSYS) {
                // No such rename here (FAT): the name is a fresh random one.
                if (::access(name.c_str(), F_OK) == 0) continue;
                if (::rename(from.c_str(), name.c_str()) != 0) error = errno;
                if (error == 0) named_ = std::move(name);
            } else if (errno != EEXIST) {
                error = errno;
            }
        }
        if (error != 0) {
            ::close(fd);
            return error;
        }
        fd_ = fd;
        return 0;
    }

    std::string temporaryPath() const {
        static thread_local std::mt19937_64 generator{std::random_device{}()};
        static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
        std::string name = ".varnel-";
        for (size_t i = 0; i < kRandomLength; ++i)
            name += kAlphabet[generator() % (sizeof(kAlphabet) - 1)];
        name += ".tmp";
        return (folder_ == "/" ? "/" : folder_ + "/") + name;
    }

    int closeFile() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 ? 0 : errno;
    }

    int createExclusively() {
        if (fd_ < 0) return EBADF;
        if (named_.empty()) {
            // Linking the unnamed file refuses a name that exists.
            const std::string self = "/proc/self/fd/" + std::to_string(fd_);
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, destination_.c_str(),
                         AT_SYMLINK_FOLLOW) != 0)
                return errno;
            return closeFile();
        }
        if (::renameat2(AT_FDCWD, named_.c_str(), AT_FDCWD, destination_.c_str(),
                        RENAME_NOREPLACE) == 0) {
            named_.clear();
            return closeFile();
        }
        if (errno != EINVAL && errno != ENOSYS) return errno;
        // A file system without that rename: a hard link is as exclusive.
        if (::link(named_.c_str(), destination_.c_str()) == 0) {
            ::unlink(named_.c_str());
            named_.clear();
            return closeFile();
        }
        if (errno != EPERM && errno != EOPNOTSUPP) return errno;
        // Neither (FAT): the last look is as close as it gets.
        if (::access(destination_.c_str(), F_OK) == 0) return EEXIST;
        if (::rename(named_.c_str(), destination_.c_str()) != 0) return errno;
        named_.clear();
        return closeFile();
    }

    int replaceSeen(const FileStamp& seen) {
        if (fd_ < 0) return EBADF;
        // Writers of this program take turns here on the file being replaced,
        // so the second of two sees the first one's file, not the one it read.
        // (A file this user may not read is only looked at.)
        const int guard = ::open(destination_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (guard < 0 && errno == ENOENT) return ESTALE;
        if (guard >= 0) ::flock(guard, LOCK_EX);
        int error = 0;
        if (!(FileStamp::ofPath(destination_) == seen)) error = ESTALE;
        if (error == 0 && named_.empty()) {
            const std::string self = "/proc/self/fd/" + std::to_string(fd_);
            for (int attempt = 0; attempt < 64 && named_.empty(); ++attempt) {
                std::string name = temporaryPath();
                if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) ==
                    0) {
                    named_ = std::move(name);
                } else if (errno != EEXIST) {
                    error = errno;
                    break;
                }
            }
            if (error == 0 && named_.empty()) error = EEXIST;
        }
        if (error == 0 && ::rename(named_.c_str(), destination_.c_str()) != 0) error = errno;
        if (error == 0) named_.clear();
        if (guard >= 0) ::close(guard);  // releases the turn
        return error == 0 ? closeFile() : error;
    }

    std::string destination_;
    std::string folder_;
    std::string named_;  // the temporary name, while the file has one
    int fd_ = -1;
};

}  // namespace varnel
