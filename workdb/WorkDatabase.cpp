/*
 * Builds the work databases' paths and connection strings and writes the embedded template to
 * disk. Both path functions share baseName, so a database and its lock file differ only in
 * extension. connectionString goes through shortConnectionString, which keeps the path quoting in
 * one place.
 */
#include "workdb/WorkDatabase.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/ConnectionString.h"

namespace varnel::workdb {
namespace {

constexpr unsigned char kTemplate[] = {
#include "workdb/Template.inc"
};

const char* baseName(WorkDatabase which) {
    return which == WorkDatabase::Result ? "结果表" : "去重复";
}

}  // namespace

std::string databasePath(const std::string& runDir, WorkDatabase which) {
    return runDir + "/" + baseName(which) + ".mdb";
}

std::string lockFilePath(const std::string& runDir, WorkDatabase which) {
    return runDir + "/" + baseName(which) + ".ldb";
}

std::string shortConnectionString(const std::string& path) {
    return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + engine::ConnectionString::quote(path);
}

std::string connectionString(const std::string& runDir, WorkDatabase which) {
    return shortConnectionString(databasePath(runDir, which)) + ";Persist Security Info=False";
}

std::span<const unsigned char> templateBytes() {
    return {kTemplate, sizeof kTemplate};
}

Status createWhenMissing(const std::string& path) {
    // O_EXCL makes the existence check and the creation one step: a file already there, even one
    // another process has just made, gives EEXIST and counts as success.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (errno == EEXIST) return Status::ok();
        return Status::error(ErrorKind::IoError, "无法创建工作数据库“" + path + "”：" +
                                                     std::strerror(errno) +
                                                     "。请检查程序目录的写权限和磁盘空间。");
    }
    ssize_t n = ::write(fd, kTemplate, sizeof kTemplate);
    // Saved at once, because close and unlink may overwrite errno.
    int writeErr = errno;
    int closed = ::close(fd);
    // A short write also fails. The partial file is removed, or the next call would meet EEXIST
    // and report success.
    if (n != static_cast<ssize_t>(sizeof kTemplate) || closed != 0) {
        ::unlink(path.c_str());
        return Status::error(
            ErrorKind::IoError,
            "写入工作数据库“" + path + "”失败：" + std::strerror(writeErr) + "。请检查磁盘空间。");
    }
    return Status::ok();
}

}  // namespace varnel::workdb
