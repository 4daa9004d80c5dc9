// The engine's small helpers over the SQLite C interface: a prepared
// statement that finalizes itself, running a text, a transaction around a
// body, and SQLite's errors as the user's Chinese messages. Not for use
// outside engine/.
#pragma once

#include <sqlite3.h>

#include <string>

#include "common/Status.h"

namespace varnel::engine {

// Owns one prepared statement.
class Stmt {
  public:
    Stmt() = default;
    ~Stmt() { sqlite3_finalize(st_); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    int prepare(sqlite3* db, const std::string& text) {
        sqlite3_finalize(st_);
        st_ = nullptr;
        const char* tail = nullptr;
        int rc = sqlite3_prepare_v2(db, text.c_str(), static_cast<int>(text.size()), &st_, &tail);
        if (rc == SQLITE_OK && st_ == nullptr) rc = SQLITE_MISUSE;  // nothing but blanks
        return rc;
    }
    sqlite3_stmt* get() const { return st_; }

  private:
    sqlite3_stmt* st_ = nullptr;
};

// SQLite's message as a short Chinese message for the user.
Status sqliteError(sqlite3* db, int rc);
// A statement that ran out of memory, whether in SQLite or in the engine.
Status outOfMemory();

// Runs `text` (one or more statements without results).
Status exec(sqlite3* db, const std::string& text);

// Runs `body` inside one transaction; a failure rolls everything back.
template <typename F>
Status inTransaction(sqlite3* db, F&& body) {
    if (Status s = exec(db, "BEGIN IMMEDIATE"); !s) return s;
    Status s = body();
    if (s) s = exec(db, "COMMIT");
    if (!s && !sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return s;
}

}  // namespace varnel::engine
