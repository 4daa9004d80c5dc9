// Taking turns on a work database: how statements of several connections (one
// per thread, each used by one thread at a time) share one database file and
// the rows the engine holds in memory for it (HeldTables.h). This is the
// engine's whole locking model; nothing else takes these locks.
//
// Every database file has two locks, kept for the life of the process:
//  - the file lock. Every turn holds it shared from its start to its end,
//    paused or not. Replacing, copying or removing the file (compaction, the
//    de-duplication copy, deleting the work files) holds it alone, so no
//    statement is half-way through a file that changes under it.
//  - the statement lock, taken after the file lock:
//      exclusive: anything that may write to the file or change what is held
//        (statements SQLite runs, tables read in or made, building work that
//        waits, storing rows held only, looking at a table's fields);
//      shared: a statement that only reads held rows (a scan or a count, or
//        an in-memory operator whose rows go to an outside file); several
//        run side by side.
// An exclusive turn may pause while it reads something outside the database
// (a file being read in, an operator whose result is held only): it lets go
// of the statement lock, keeps the file lock, and resume() takes the
// statement lock back. Pausing and resuming are the only points at which a
// statement lets others in before it ends.
//
// What is held belongs to the file as it was stamped at the end (or pause)
// of the last turn. Taking the statement lock checks the file against that
// stamp: a change made by anyone else meanwhile lets go of everything held for
// the file. Letting go of it stamps the file anew, unless SQLite's
// data_version shows that another connection wrote to the file during the
// turn; then everything held for it is let go too. So a write by another
// process is noticed whenever it happens.
#pragma once

#include <functional>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "engine/ConnectionImpl.h"

namespace varnel::engine {

// What a statement may do to the held tables of its database, applied as its
// turn ends.
struct HeldEffect {
    enum class Kind { Keep, ForgetTable, ForgetAll } kind = Kind::Keep;
    std::string table;
};

class StatementTurn {
  public:
    enum class Mode { Shared, Exclusive };

    // Takes the turn of the connection's database (open, not a workbook),
    // reopening the file first when it was replaced; status() says whether
    // that worked (when it did not, the turn holds nothing).
    StatementTurn(Connection::Impl& connection, Mode mode);
    const Status& status() const { return status_; }
    ~StatementTurn();  // ends the turn, applying effect
    StatementTurn(const StatementTurn&) = delete;
    StatementTurn& operator=(const StatementTurn&) = delete;

    bool exclusive() const { return mode_ == Mode::Exclusive; }
    // Lets other statements run while this one reads outside the database,
    // and takes the turn back. Only an exclusive turn pauses; a shared one
    // goes on holding its lock.
    void pause();
    void resume();

    // Applied when the turn ends: keep what is held (stamping the file),
    // forget one table, or forget everything held for the database.
    HeldEffect effect;

  private:
    void begin();
    void settle();  // stamps the file, or lets go of what is held

    Connection::Impl& m_;
    const Mode mode_;
    std::shared_lock<std::shared_mutex> file_;
    std::unique_lock<std::shared_mutex> only_;
    std::shared_lock<std::shared_mutex> shared_;
    long long version_ = -1;
    Status status_;
};

// The file's own turn: no statement of the process runs on it, paused or
// not, while this is held. For replacing, copying and removing the file.
class FileTurn {
  public:
    explicit FileTurn(const std::string& databaseKey);
    ~FileTurn() = default;
    FileTurn(const FileTurn&) = delete;
    FileTurn& operator=(const FileTurn&) = delete;

  private:
    std::unique_lock<std::shared_mutex> file_;
    std::unique_lock<std::shared_mutex> only_;
};

}  // namespace varnel::engine
