#include "formats/csv/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "formats/csv/FileErrors.h"
#include "formats/csv/PathFunctions.h"

namespace varnel::csv {

namespace {

// Large enough that a big export makes few system calls, small enough to be
// harmless when many files are open.
constexpr size_t kBufferBytes = 1 << 20;
constexpr int kTempNameAttempts = 64;

std::string randomSuffix() {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix(8, 'x');
    for (char& c : suffix) c = kAlphabet[generator() % (sizeof(kAlphabet) - 1)];
    return suffix;
}

}  // namespace

Result<std::unique_ptr<AtomicFile>> AtomicFile::create(const std::string& path) {
    const std::string directory = directoryOfPath(path);
    const std::string name = fileNameOfPath(path);
    if (name.empty()) return writeError(path, EISDIR);

    // rename() would replace a folder's entry or a device node with a plain
    // file; only a regular file may be replaced.
    struct stat existing {};
    const bool exists = ::stat(path.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) return writeError(path, EISDIR);
    if (exists && !S_ISREG(existing.st_mode)) {
        return Status::error(ErrorKind::Invalid,
                             "“" + path + "”不是普通文件，不能被替换。请换一个文件名。");
    }

    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
        // Hidden, and in the same folder so that the final rename stays on one
        // file system and is atomic.
        std::string tempPath = directory + "." + name + "." + randomSuffix() + ".tmp";
        // The mode goes through the umask, so the result gets the permissions
        // any new file of this user would get.
        const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            if (errno == ENAMETOOLONG) return writeError(path, errno);
            return createError(directory, errno);
        }
        if (exists) ::fchmod(fd, existing.st_mode & 07777);
        return std::unique_ptr<AtomicFile>(new AtomicFile(path, std::move(tempPath), fd));
    }
    return createError(directory, EEXIST);
}

AtomicFile::AtomicFile(std::string path, std::string tempPath, int fd)
    : path_(std::move(path)), tempPath_(std::move(tempPath)), fd_(fd) {
    buffer_.reserve(kBufferBytes);
}

AtomicFile::~AtomicFile() {
    discard();
}

Status AtomicFile::fail(Status status) {
    discard();
    error_ = status;
    return status;
}

Status AtomicFile::append(std::string_view bytes) {
    if (!error_.isOk()) return error_;
    if (finished_) return Status::error(ErrorKind::Internal, "内部错误：文件已经写完。");
    if (buffer_.size() + bytes.size() > kBufferBytes) {
        Status flushed = flushBuffer();
        if (!flushed) return flushed;
    }
    if (bytes.size() >= kBufferBytes) {
        buffer_.assign(bytes);
        return flushBuffer();
    }
    buffer_.append(bytes);
    return Status::ok();
}

Status AtomicFile::flushBuffer() {
    size_t done = 0;
    while (done < buffer_.size()) {
        const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(writeError(path_, errno));
        }
        if (n == 0) return fail(writeError(path_, ENOSPC));
        done += static_cast<size_t>(n);
    }
    buffer_.clear();
    return Status::ok();
}

Status AtomicFile::commit() {
    if (!error_.isOk()) return error_;
    if (finished_) return Status::error(ErrorKind::Internal, "内部错误：文件已经写完。");
    Status flushed = flushBuffer();
    if (!flushed) return flushed;
    // Without the sync a crash soon after the rename could leave an empty file
    // where the user's old file used to be.
    if (::fsync(fd_) != 0) return fail(writeError(path_, errno));
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return fail(writeError(path_, errno));
    if (::rename(tempPath_.c_str(), path_.c_str()) != 0) return fail(writeError(path_, errno));
    finished_ = true;
    return Status::ok();
}

void AtomicFile::discard() {
    if (finished_) return;
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
    tempPath_.clear();
    buffer_.clear();
    finished_ = true;
    if (error_.isOk()) {
        error_ = Status::error(ErrorKind::Internal, "内部错误：文件已被放弃，不能再写入。");
    }
}

}  // namespace varnel::csv
