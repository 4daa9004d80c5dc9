#include "engine/WorkDatabaseFile.h"

#include <sys/stat.h>

#include <cstring>
#include <fstream>

namespace varnel::engine {

Status checkWorkDatabaseFile(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return Status::error(ErrorKind::NotFound,
                             "找不到工作数据库“" + path + "”。请先读入表格再操作。");
    const std::string refused =
        "文件“" + path + "”不是本程序的工作数据库，程序不会改动它。请把它移走或删除后再试。";
    if (!S_ISREG(st.st_mode)) return Status::error(ErrorKind::Corrupt, refused);
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return Status::error(ErrorKind::IoError,
                             "无法读取工作数据库“" + path + "”。请检查文件权限。");
    unsigned char header[100] = {};
    in.read(reinterpret_cast<char*>(header), sizeof header);
    if (in.gcount() != static_cast<std::streamsize>(sizeof header))
        return Status::error(ErrorKind::Corrupt, refused);
    if (std::memcmp(header, "SQLite format 3", 16) != 0)
        return Status::error(ErrorKind::Corrupt, refused);
    std::uint32_t id = (std::uint32_t(header[68]) << 24) | (std::uint32_t(header[69]) << 16) |
                       (std::uint32_t(header[70]) << 8) | std::uint32_t(header[71]);
    if (id != kVarnelApplicationId) return Status::error(ErrorKind::Corrupt, refused);
    return Status::ok();
}

}  // namespace varnel::engine
