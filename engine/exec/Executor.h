// The executor: runs one translated statement (sql::Plan) on a work
// database. Rows come from a RowSource (RowSource.h: SQLite, or the
// operator the planner chose) and go to the statement's destination: a new
// work table, a table held only (a scratch database, operator rows of
// texts), an outside file, or the caller's RowSink. Imports read an outside
// table into a new work table, held only where they may be. Not for use
// outside engine/.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/Status.h"
#include "engine/Connection.h"
#include "engine/memory/StatementTurn.h"
#include "engine/memory/operators/Operator.h"
#include "engine/sql/Translator.h"

struct sqlite3;

namespace varnel::engine {

class RowSource;

class Executor {
  public:
    // `turn`: the statement's turn, paused while an import reads its file or
    // a result held only is made (see StatementTurn.h).
    Executor(sqlite3* db, sql::Plan& plan, StatementTurn& turn);
    ~Executor();  // drops the temporary copies of outside sources
    Executor(const Executor&) = delete;
    Executor& operator=(const Executor&) = delete;

    // Whether rows a statement keeps in memory may stay out of the database
    // until a statement needs them there (a scratch database).
    void holdOnly(bool yes) { holdOnly_ = yes; }
    // The operator that gives the statement's rows instead of SQLite.
    void useOperator(std::unique_ptr<Operator> op) { op_ = std::move(op); }
    // Called when the operator is given up (the result's columns are not
    // the operator's) before SQLite runs the statement: the tables it reads
    // must then hold their rows in the database.
    void onOperatorDropped(std::function<Status()> needRows) { needRows_ = std::move(needRows); }

    // Copies the outside tables the statement reads into temporary tables.
    Status materializeSources();
    Status import();              // an outside table into a new table
    Status makeTable();           // SELECT ... INTO a table or an outside file
    Status query(RowSink* sink);  // SELECT ... to the caller
    Status addIdentity();         // ALTER TABLE t ADD c ... IDENTITY
    Status statement();           // anything else, run by SQLite as it is

    // The rows the make-table statement wrote, or -1.
    long long written() const { return written_; }
    // The rows of the table imported or made, when they can be held.
    std::shared_ptr<HeldTable> heldRows() const { return held_; }
    // Whether those rows are only held (not in the database).
    bool onlyHeld() const { return onlyHeld_; }
    // The in-memory operator that gave the statement's rows, or "" (SQLite).
    std::string_view operatorName() const { return op_ ? op_->name() : ""; }

  private:
    std::unique_ptr<RowSource> rows(std::size_t width);
    Result<std::vector<Column>> describe();
    Result<std::vector<Column>> columnsOfResult();
    bool operatorFits(const std::vector<Column>& columns) const;
    Status dropOperator();
    Status targetMustNotExist();
    Status holdOnlyTable(const std::string& name, const std::vector<Column>& columns,
                         const std::function<Result<std::shared_ptr<HeldTable>>()>& produce,
                         bool& done);
    Status toNewTable(RowSource& rows, const std::string& name, const std::vector<Column>& columns);
    Status toOutsideFile(RowSource& rows, const std::vector<Column>& columns);

    sqlite3* db_;
    sql::Plan& plan_;
    StatementTurn& turn_;
    std::vector<std::string> created_;
    long long written_ = -1;
    std::shared_ptr<HeldTable> held_;
    bool holdOnly_ = false, onlyHeld_ = false;
    std::function<Status()> needRows_;
    std::unique_ptr<Operator> op_;
};

// While a statement runs, a sign of life every few million virtual machine
// steps for whoever listens (a join or sort of a million rows takes seconds
// with no row to count).
class WorkingSigns {
  public:
    explicit WorkingSigns(sqlite3* db);
    ~WorkingSigns();
    WorkingSigns(const WorkingSigns&) = delete;
    WorkingSigns& operator=(const WorkingSigns&) = delete;

  private:
    sqlite3* db_;
};

// ALTER TABLE t ADD c int identity(seed, step): the column, numbering the
// rows in stored order.
Status addIdentityColumn(sqlite3* db, const std::string& table, const std::string& column,
                         long long seed, long long step);

}  // namespace varnel::engine
