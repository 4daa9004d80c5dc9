#include "workdb/Compaction.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <random>

#include "engine/Connection.h"
#include "workdb/WorkDatabase.h"

namespace varnel::workdb {
namespace {

bool engineUsable() {
    sqlite3* db = nullptr;
    bool ok = sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                              nullptr) == SQLITE_OK;
    sqlite3_close_v2(db);
    return ok;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// A name beside the database under which no file exists yet (the engine
// creates the copy itself, and refuses a name that is taken).
std::string temporaryName(const std::string& path) {
    static std::mt19937_64 random{std::random_device{}()};
    for (;;) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".compact-%08llx",
                      static_cast<unsigned long long>(random() & 0xffffffffu));
        std::string name = path + suffix;
        if (!exists(name)) return name;
    }
}

}  // namespace

int compactDatabase(const std::string& path) {
    return compactDatabase(path, {});
}

int compactDatabase(const std::string& path, const CompactionSteps& steps) {
    bool engine = steps.setUpEngine ? steps.setUpEngine() : engineUsable();
    if (!engine) return 1;
    const std::string temp = temporaryName(path);
    engine::Connection source;
    if (!source.open(shortConnectionString(path))) return 2;
    // Nothing to give back (the usual case right after a table was read
    // in): the copy would be the same file, byte for byte.
    Result<long long> free = source.freePages();
    if (free && free.value() == 0) return 0;
    bool copied = false, replaced = false;
    const Status s = source.compact(temp, [&](const std::string& from, const std::string& to) {
        copied = true;
        replaced =
            steps.replace ? steps.replace(from, to) : std::rename(from.c_str(), to.c_str()) == 0;
        return replaced;
    });
    source.close();
    if (s) return 0;
    if (exists(temp)) ::unlink(temp.c_str());
    return copied && !replaced ? 3 : 2;
}

}  // namespace varnel::workdb
