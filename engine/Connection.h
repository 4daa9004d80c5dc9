// Connection: one open work database (or workbook), and the statements run on it.
//
// A connection is opened from a connection string (ConnectionString.h):
//  - a work database: `Data Source` names a SQLite file made from the Varnel
//    template. The file must exist and carry Varnel's application_id in its
//    header; anything else is refused untouched (see WorkDatabaseFile.h).
//  - a workbook or text folder: `Extended Properties` starts with a driver name
//    ("Excel 8.0;HDR=NO;IMEX=1;"). Such a connection only serves Recordset to
//    open the file's tables by name through that driver.
//
// execute() runs one statement of the Jet SQL dialect (Dialect.h lists it).
// Every statement is atomic: one that fails leaves the database as it was
// (no half-made table). open() and execute() return their Status: a failed
// one carries a short Chinese message (what failed and what to do), also
// kept in lastError() until the next call.
//
// A connection is used by one thread at a time; connections on several
// threads share a database as StatementTurn.h states.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/Status.h"
#include "engine/Driver.h"

struct sqlite3;

namespace varnel::engine {

struct ReconcileRequest;
class ReconcileSink;

// Receives the rows of a plain SELECT (the console's use).
class RowSink {
  public:
    virtual ~RowSink() = default;
    // Called once, before any row, with the result's column names and types.
    virtual Status columns(const std::vector<Column>& columns) = 0;
    virtual Status row(const std::vector<Value>& values) = 0;
    // A row of a result whose columns are all text, as texts (nullopt:
    // NULL): the same as row() with those values, which a sink that reads
    // the texts where they are takes without their being copied first.
    virtual Status texts(const std::vector<std::optional<std::string_view>>& cells);

  private:
    std::vector<Value> values_;  // texts' row, for sinks that take values
};

class Connection {
  public:
    Connection();
    ~Connection();  // closes
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Opens (closing first what was open).
    Status open(const std::string& connectionString);
    bool isOpen() const;
    // True when the connection is a workbook / text-folder connection.
    bool isExternal() const;

    // Runs one statement. A plain SELECT sends its rows to `rows` when given
    // (and is run and its rows dropped otherwise).
    Status execute(const std::string& statement, RowSink* rows = nullptr);

    // Reconciles two tables of the open work database (the operator of
    // memory/Reconciliation.h) and sends the result to `sink`, within the
    // turn a statement takes. The tables' held rows are read when both are
    // held (and held roads are on); otherwise their rows are read from the
    // database in stored order. A key or compared column a table lacks is a
    // NotFound naming it.
    Status reconcile(const ReconcileRequest& request, ReconcileSink& sink);

    // The rows the last execute() wrote, when it was a make-table statement
    // (SELECT ... INTO a table, a sheet or a text file) that succeeded; -1
    // after any other statement.
    long long rowsWritten() const;
    // The in-memory operator that gave the rows of the last execute() (one
    // of the names in memory/operators/Operator.h), or "" when SQLite ran it.
    std::string_view inMemoryOperator() const;

    // The Status of the last open() or execute(); ok after a success.
    const Status& lastStatus() const;
    // Its message: empty after a success.
    const std::string& lastError() const;

    void close();

    // --- for the layers above the engine (workdb, tests); not for pages ---

    // The path of the open work database or workbook ("" when closed).
    const std::string& path() const;
    // Puts a file in place of another: `from` renamed to `to`; false when it
    // could not be done (`to` then unchanged).
    using FileReplace = std::function<bool(const std::string& from, const std::string& to)>;
    // Compacts the open work database in place while no statement of the
    // process runs on it: a compacted copy is written to `copy` (which must
    // not exist yet) and `replace` puts it in the database's place. What the
    // engine holds for the database carries over; every connection of the
    // process open on it reopens it before its next statement. Fails with
    // SQLite's error when the copy cannot be made, and with an IoError when
    // `replace` fails (the database then as it was; `copy` is the caller's).
    Status compact(const std::string& copy, const FileReplace& replace);
    // Pages of the open work database that hold nothing (left by dropped
    // tables and deleted rows): what a compaction would give back.
    Result<long long> freePages();
    // Copies the work database `from` over the file `to` (made or replaced)
    // while no statement of the process runs on either: `from` first stores
    // every row the engine holds for it only in memory, and what is held for
    // `to` is let go. A failure to store those rows is returned as it is;
    // false: the file could not be copied.
    static Result<bool> copyDatabase(const std::string& from, const std::string& to);
    // Deletes the work database at `path` (a missing file is fine) while no
    // statement of the process runs on it, letting go of what is held for it.
    static void removeDatabase(const std::string& path);
    // Lets go of everything the engine holds for the work database at `path`
    // (before the file is deleted by someone else).
    static void fileRemoved(const std::string& path);
    // A work database the program made for itself and deletes when done:
    // the rows of tables the engine holds in memory, and their indexes, may
    // be stored only when a statement needs them.
    static void markScratch(const std::string& path);
    // Stores in the open work database everything it should hold that the
    // engine has so far only held in memory (before the file is copied).
    Status storeWaiting();

    struct Impl;

  private:
    friend class Recordset;
    std::unique_ptr<Impl> impl_;
};

}  // namespace varnel::engine
