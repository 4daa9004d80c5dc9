/*
 * Translates errno values into Status values with an ErrorKind and a Chinese sentence. The three
 * public builders cover reading, creating and writing; each switch gives causes with the same
 * remedy one message and leaves the rest to systemErrorText().
 */
#include "formats/csv/FileErrors.h"

#include <cerrno>
#include <cstring>

#include "common/SystemErrors.h"

namespace varnel::csv {

namespace {

std::string quoted(const std::string& name) {
    return "“" + name + "”";
}

// Common causes get a message of their own; the rest name the cause in
// Chinese (with the errno value for an unusual one).
std::string systemDetail(int errorNumber) {
    return systemErrorText(errorNumber);
}

}  // namespace

// directoryOfPath() returns an empty string for a path without a slash, which would otherwise show
// as a pair of empty quotes.
std::string directoryForMessage(const std::string& directory) {
    return directory.empty() ? std::string("当前文件夹") : directory;
}

Status readError(const std::string& path, int errorNumber) {
    switch (errorNumber) {
        case ENOENT:
            return Status::error(ErrorKind::NotFound, "找不到文件" + quoted(path) +
                                                          "。请确认文件还在原来的位置后重试。");
        // A part of the path that should be a folder is something else; the kind stays NotFound,
        // as for a missing file.
        case ENOTDIR:
            return Status::error(ErrorKind::NotFound,
                                 "找不到文件" + quoted(path) + "：路径中的文件夹不存在。");
        case EACCES:
        case EPERM:
            return Status::error(
                ErrorKind::IoError,
                "无法读取文件" + quoted(path) + "：没有读取权限。请检查文件和所在文件夹的权限。");
        // On Linux a folder can be opened read-only and fails only at read(), so this may come
        // from either step.
        case EISDIR:
            return Status::error(ErrorKind::Invalid,
                                 quoted(path) + "是一个文件夹，不是文本文件。请选择一个文件。");
        default:
            return Status::error(ErrorKind::IoError, "读取文件" + quoted(path) + "失败（" +
                                                         systemDetail(errorNumber) + "）。");
    }
}

// Names the folder because the new file does not exist yet. AtomicFile::create() sends
// ENAMETOOLONG to writeError() instead, where the message shows the chosen path.
Status createError(const std::string& directory, int errorNumber) {
    const std::string where = quoted(directoryForMessage(directory));
    switch (errorNumber) {
        case EACCES:
        case EPERM:
        case EROFS:
            return Status::error(ErrorKind::IoError,
                                 "无法在文件夹" + where +
                                     "中写入文件：没有写入权限或文件夹是只读的。请另选一个位置。");
        case ENOENT:
        case ENOTDIR:
            return Status::error(ErrorKind::NotFound,
                                 "文件夹" + where + "不存在。请另选一个位置。");
        case ENOSPC:
        case EDQUOT:
            return Status::error(ErrorKind::IoError,
                                 "文件夹" + where + "所在的磁盘已满。请腾出空间后重试。");
        default:
            return Status::error(ErrorKind::IoError, "无法在文件夹" + where + "中写入文件（" +
                                                         systemDetail(errorNumber) + "）。");
    }
}

// The text says that nothing partial remains, so a caller must discard its temporary file before
// the Status reaches the user, as AtomicFile::fail() does.
Status writeError(const std::string& path, int errorNumber) {
    switch (errorNumber) {
        // AtomicFile also passes ENOSPC when write() accepts zero bytes without reporting an
        // error.
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return Status::error(ErrorKind::IoError,
                                 "写入" + quoted(path) +
                                     "失败：磁盘空间不足或文件太大。没有留下不完整的文件，"
                                     "请腾出空间后重试。");
        case EACCES:
        case EPERM:
        case EROFS:
            return Status::error(ErrorKind::IoError,
                                 "写入" + quoted(path) +
                                     "失败：没有写入权限。没有留下不完整的文件，请另选一个位置。");
        // Also used for a path with no file name, such as "out/".
        case EISDIR:
            return Status::error(ErrorKind::Invalid,
                                 quoted(path) + "是一个文件夹，不能作为输出文件。请换一个文件名。");
        default:
            return Status::error(ErrorKind::IoError, "写入" + quoted(path) + "失败（" +
                                                         systemDetail(errorNumber) +
                                                         "）。没有留下不完整的文件。");
    }
}

}  // namespace varnel::csv
