/*
 * Wraps one engine connection for a job: open() picks the database file and connects, and the
 * other calls send statements or open tables over that connection. Errors come back as Status or
 * Result, except from hasTable(), which has only yes or no to give. open() must succeed before the
 * calls that query the database.
 */
#include "operations/WorkSession.h"

#include <sys/stat.h>

#include <cstdlib>

#include "engine/Dialect.h"
#include "engine/Recordset.h"
#include "operations/Statements.h"

namespace varnel::ops {
namespace {

// Keeps the number of the first row of a one-value query.
class CountSink : public engine::RowSink {
  public:
    Status columns(const std::vector<engine::Column>&) override { return Status::ok(); }
    Status row(const std::vector<engine::Value>& values) override {
        if (!values.empty()) count = countOf(values.front());
        return Status::ok();
    }
    // Stays -1 when no row arrives, which lets countRows() tell a query without an answer from a
    // table with 0 rows.
    long long count = -1;
};

}  // namespace

long long countOf(const engine::Value& v) {
    // A fraction is cut toward zero, so 12.9 gives 12. Text is read up to the first character that
    // is not part of the number: "12 rows" gives 12, and empty text gives 0.
    return v.kind == engine::Value::Kind::Number ? static_cast<long long>(v.number)
                                                 : std::atoll(v.text.c_str());
}

Status WorkSession::open(const std::string& runDir, workdb::WorkDatabase which,
                         WhenMissing missing) {
    // Closing first lets one session be opened again on another database; if a later step fails,
    // the old connection is not left in use.
    close();
    // Set before anything can fail, so databasePath() names the wanted file even after a failed
    // open.
    path_ = workdb::databasePath(runDir, which);
    if (missing == WhenMissing::Create) {
        if (Status s = workdb::createWhenMissing(path_); !s) return s;
    } else {
        struct stat st {};
        if (::stat(path_.c_str(), &st) != 0)
            return Status::error(
                ErrorKind::NotFound,
                "工作数据库还没有建立（还没有读入数据，或已被清除）。请先读入表。");
    }
    // The run folder's databases are the program's own, deleted when it is
    // done with them.
    engine::Connection::markScratch(path_);
    return connection_.open(workdb::connectionString(runDir, which));
}

Status WorkSession::run(const std::string& statement, engine::RowSink* rows) {
    return connection_.execute(statement, rows);
}

bool WorkSession::hasTable(const std::string& table) {
    engine::Recordset records;
    // A failure to attach or open also reads as false, so false means "could not be opened as a
    // table", not strictly "absent".
    return records.attach(connection_) && records.open(engine::bracketName(table));
}

Result<long long> WorkSession::countRows(const std::string& table) {
    CountSink sink;
    if (Status s = connection_.execute(countStatement(table), &sink); !s) return s;
    if (sink.count < 0)
        return Status::error(ErrorKind::Internal, "无法统计表“" + table + "”的行数。");
    return sink.count;
}

Result<std::vector<std::string>> WorkSession::fields(const std::string& table) {
    engine::Recordset records;
    if (Status s = records.attach(connection_); !s) return s;
    if (Status s = records.open(engine::bracketName(table)); !s) return s;
    std::vector<std::string> names;
    for (int i = 0; i < records.fieldCount(); ++i) names.push_back(records.fieldName(i));
    return names;
}

Status WorkSession::dropIfPresent(const std::string& table) {
    if (!hasTable(table)) return Status::ok();
    return connection_.execute(dropTableStatement(table));
}

void WorkSession::close() {
    // path_ is kept, so databasePath() still answers after the session is closed.
    connection_.close();
}

}  // namespace varnel::ops
