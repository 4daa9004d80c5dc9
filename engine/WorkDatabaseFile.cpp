#include "engine/WorkDatabaseFile.h"

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "engine/Collation.h"
#include "engine/exec/Sqlite.h"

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

namespace {

std::mutex replacementsLock;
std::map<std::string, std::uint64_t> replacements;

}  // namespace

std::string databaseKey(const std::string& path) {
    std::error_code ec;
    auto p = std::filesystem::weakly_canonical(std::filesystem::path(path), ec);
    return ec ? path : p.string();
}

void markReplaced(const std::string& key) {
    std::lock_guard<std::mutex> lock(replacementsLock);
    ++replacements[key];
}

std::uint64_t replacementsOf(const std::string& key) {
    std::lock_guard<std::mutex> lock(replacementsLock);
    auto it = replacements.find(key);
    return it == replacements.end() ? 0 : it->second;
}

Status openWorkDatabase(const std::string& path, sqlite3** db) {
    // SQLite keeps allocation statistics under one process-wide lock unless
    // told otherwise before its first use; nothing here reads them. (Told
    // too late, the call is refused and changes nothing.)
    static const bool untracked = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
    (void)untracked;
    if (Status s = checkWorkDatabaseFile(path); !s) return s;
    // A connection is used by one thread at a time (see Connection.h), so
    // SQLite's own locking of every call is only cost.
    int rc =
        sqlite3_open_v2(path.c_str(), db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        Status s = sqliteError(*db, rc);
        sqlite3_close_v2(*db);
        *db = nullptr;
        return s;
    }
    registerCollation(*db);
    // Another process holding the file (a second Varnel, a backup tool) is
    // waited for a moment before the statement gives up.
    sqlite3_busy_timeout(*db, 3000);
    // Every name reaches SQLite double-quoted. Left to itself SQLite takes a
    // double-quoted name that matches no column for a text constant, so a
    // misspelt [field] would read as its own name on every row; switched off,
    // it is the "no such column" error it should be.
    sqlite3_db_config(*db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(*db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    // SQLite 3.40's Bloom filter hashes a text by its length alone, so it
    // drops pairs that the collation finds equal but that differ in length
    // ("abc  " and "abc"). Joins must see every equal key: switch it off.
    constexpr int kBloomFilter = 0x00080000, kBloomPulldown = 0x00100000;
    sqlite3_test_control(SQLITE_TESTCTRL_OPTIMIZATIONS, *db, kBloomFilter | kBloomPulldown);
    // Scratch files: no sync, journal in memory (statements still roll back).
    // Reads go through a memory map, which spares the index lookups of a join
    // one system call each. Page cache and temporary store stay at SQLite's
    // defaults: the sorter behind CREATE INDEX, DISTINCT and GROUP BY sizes
    // its runs from the cache, and is several times slower on a million rows
    // with a large cache or an in-memory temp store.
    Status s = exec(
        *db, "PRAGMA journal_mode=MEMORY; PRAGMA synchronous=OFF; PRAGMA mmap_size=2147483648;");
    if (!s) {
        sqlite3_close_v2(*db);
        *db = nullptr;
        return s;
    }
    return Status::ok();
}

}  // namespace varnel::engine
