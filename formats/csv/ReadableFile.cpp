/*
 * Opens a path for reading and returns the descriptor only after it proves to be a regular file, a
 * folder getting the EISDIR message; a descriptor refused after opening is closed before the error
 * goes back.
 */
#include "formats/csv/ReadableFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/FileFaults.h"
#include "formats/csv/FileErrors.h"

namespace varnel::csv {

Status checkRegularFile(const std::string& path, unsigned mode) {
    if (S_ISDIR(mode)) return readError(path, EISDIR);
    if (!S_ISREG(mode)) {
        return Status::error(ErrorKind::Invalid,
                             "“" + path +
                                 "”不是普通文件（是设备、管道或套接字），不能作为文本文件读取。"
                                 "请选择一个 .csv 或 .txt 文件。");
    }
    return Status::ok();
}

Result<int> openForReading(const std::string& path) {
    if (int error = fileFault(path, FileUse::Read); error != 0) return readError(path, error);
    // Without O_NONBLOCK opening a FIFO would wait for a writer forever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return readError(path, errno);
    // Checked on the open descriptor, so the verdict holds for the file that will be read even if
    // the path is replaced meanwhile.
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        // Saved first because close may overwrite errno.
        const int error = errno;
        ::close(fd);
        return readError(path, error);
    }
    if (Status regular = checkRegularFile(path, info.st_mode); !regular) {
        ::close(fd);
        return regular;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

}  // namespace varnel::csv
