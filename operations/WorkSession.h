// A work session: one connection to a work database for the length of one
// job, closed again before the job returns.
#pragma once

#include <string>
#include <vector>

#include "common/Status.h"
#include "engine/Connection.h"
#include "workdb/WorkDatabase.h"

namespace varnel::ops {

// The whole number a query gives for a count, whether it came back as a
// number or as text.
long long countOf(const engine::Value& value);

enum class WhenMissing {
    Fail,    // a database that is not there is an error
    Create,  // it is made from the empty template first
};

class WorkSession {
  public:
    WorkSession() = default;
    WorkSession(const WorkSession&) = delete;
    WorkSession& operator=(const WorkSession&) = delete;

    // Opens the work database `which` of the run directory.
    Status open(const std::string& runDir, workdb::WorkDatabase which,
                WhenMissing missing = WhenMissing::Fail);
    bool isOpen() const { return connection_.isOpen(); }

    // Runs one statement; a plain SELECT sends its rows to `rows`.
    Status run(const std::string& statement, engine::RowSink* rows = nullptr);
    // Reconciles two tables of the database (engine::Connection::reconcile).
    Status reconcile(const engine::ReconcileRequest& request, engine::ReconcileSink& sink) {
        return connection_.reconcile(request, sink);
    }
    // The rows the last run() wrote when it made a table, sheet or text
    // file; -1 otherwise.
    long long rowsWritten() const { return connection_.rowsWritten(); }

    // Whether the database holds a table of that name.
    bool hasTable(const std::string& table);
    // The rows of a table.
    Result<long long> countRows(const std::string& table);
    // The field names of a table, in column order.
    Result<std::vector<std::string>> fields(const std::string& table);
    // Drops a table when it is there (a result run again replaces its
    // earlier table); a table that is not there is fine.
    Status dropIfPresent(const std::string& table);

    const std::string& databasePath() const { return path_; }
    void close();

  private:
    engine::Connection connection_;
    std::string path_;
};

}  // namespace varnel::ops
