#include "formats/csv/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/FileFaults.h"
#include "formats/csv/FileErrors.h"
#include "formats/csv/PathFunctions.h"

namespace varnel::csv {

namespace {

// Large enough that a big export makes few system calls, small enough to be
// harmless when many files are open.
constexpr size_t kBufferBytes = 1 << 20;

}  // namespace

Result<std::unique_ptr<AtomicFile>> AtomicFile::create(const std::string& path) {
    const std::string directory = directoryOfPath(path);
    const std::string name = fileNameOfPath(path);
    if (name.empty()) return writeError(path, EISDIR);

    // rename() would replace a folder's entry or a device node with a plain
    // file; only a regular file may be replaced, and only one whose mode has
    // a write bit: a read-only file is the user saying "keep this", even to
    // root.
    struct stat existing {};
    const bool exists = ::stat(path.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) return writeError(path, EISDIR);
    if (exists && !S_ISREG(existing.st_mode)) {
        return Status::error(ErrorKind::Invalid,
                             "“" + path + "”不是普通文件，不能被替换。请换一个文件名。");
    }
    if (exists && PendingFile::replaceable(path, existing) != 0) {
        return Status::error(ErrorKind::IoError, "“" + path +
                                                     "”是只读文件，不能替换。请另选一个文件名，"
                                                     "或先去掉这个文件的只读属性。");
    }

    auto file = std::unique_ptr<AtomicFile>(new AtomicFile(path));
    // What is at the path now: the commit replaces only this, or, when
    // nothing is there, makes sure nothing appeared meanwhile.
    file->seen_ = exists ? FileStamp::of(existing) : FileStamp{};
    // The mode goes through the umask, so a new file gets the permissions any
    // new file of this user would get; a replaced one keeps its own.
    if (int error = file->pending_.open(path, 0666); error != 0) {
        if (error == ENAMETOOLONG) return writeError(path, error);
        return createError(directory, error);
    }
    if (exists) ::fchmod(file->pending_.fd(), existing.st_mode & 07777);
    return file;
}

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)) {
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
        const ssize_t n = ::write(pending_.fd(), buffer_.data() + done, buffer_.size() - done);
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
    if (::fsync(pending_.fd()) != 0) return fail(writeError(path_, errno));
    if (int error = pending_.commit(seen_); error != 0) {
        if (error == EEXIST || error == ESTALE) {
            return fail(Status::error(ErrorKind::Exists,
                                      "“" + path_ + "”：" + PendingFile::conflictMessage(error)));
        }
        return fail(writeError(path_, error));
    }
    finished_ = true;
    return Status::ok();
}

void AtomicFile::discard() {
    if (finished_) return;
    pending_.discard();
    buffer_.clear();
    finished_ = true;
    if (error_.isOk()) {
        error_ = Status::error(ErrorKind::Internal, "内部错误：文件已被放弃，不能再写入。");
    }
}

}  // namespace varnel::csv
