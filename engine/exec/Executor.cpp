#include "engine/exec/Executor.h"

#include "common/Progress.h"
#include "engine/exec/BulkImport.h"
#include "engine/exec/Outside.h"
#include "engine/exec/ResultColumns.h"
#include "engine/exec/RowSource.h"
#include "engine/exec/Sqlite.h"
#include "engine/exec/TableFacts.h"
#include "engine/memory/HeldTables.h"

namespace varnel::engine {

using sql::quoteIdentifier;

WorkingSigns::WorkingSigns(sqlite3* db) : db_(progressWanted() ? db : nullptr) {
    if (db_)
        sqlite3_progress_handler(
            db_, 4'000'000,
            [](void*) {
                reportProgress(ProgressPhase::Working, -1);
                return 0;  // go on
            },
            nullptr);
}

WorkingSigns::~WorkingSigns() {
    if (db_) sqlite3_progress_handler(db_, 0, nullptr, nullptr);
}

Status addIdentityColumn(sqlite3* db, const std::string& table, const std::string& column,
                         long long seedValue, long long stepValue) {
    std::string stored;
    if (!tableExists(db, table, &stored))
        return Status::error(ErrorKind::NotFound,
                             "找不到表“" + table + "”。请先读入这个表再操作。");
    std::string t = quoteIdentifier(stored);
    std::string c = quoteIdentifier(column);
    return inTransaction(db, [&]() -> Status {
        if (Status s = exec(db, "ALTER TABLE " + t + " ADD COLUMN " + c + " INTEGER"); !s) return s;
        // Stored order is rowid order; number 1, 2, ... (seed, seed+step, ...).
        Stmt probe;
        bool dense = false;
        if (probe.prepare(db, "SELECT min(rowid) = 1 AND max(rowid) = count(*) FROM " + t) ==
                SQLITE_OK &&
            sqlite3_step(probe.get()) == SQLITE_ROW)
            dense = sqlite3_column_int(probe.get(), 0) == 1;
        std::string seed = std::to_string(seedValue), step = std::to_string(stepValue);
        if (dense)
            return exec(db,
                        "UPDATE " + t + " SET " + c + " = " + seed + " + (rowid - 1) * " + step);
        return exec(
            db, "UPDATE " + t + " SET " + c + " = " + seed + " + (s.n - 1) * " + step +
                    " FROM (SELECT rowid AS r, row_number() OVER (ORDER BY rowid) AS n FROM " + t +
                    ") AS s WHERE " + t + ".rowid = s.r");
    });
}

namespace {

// The operator's rows as a held table of `columns` (texts only), made
// without the database; null when they grow past what may be held only.
Result<std::shared_ptr<HeldTable>> heldOnlyRows(const Operator& op,
                                                const std::vector<Column>& columns) {
    // Whole rows of a held table are held as where they start in it.
    const HeldTable* whole = op.wholeRowsOf();
    std::shared_ptr<HeldTable> keep =
        whole ? HeldTable::selectionOf(*whole, columns) : std::make_shared<HeldTable>(columns);
    long long rows = 0;
    bool fits = true;
    OperatorRows source(op);
    Status s = source.each([&](const HeldCells& cells, std::size_t from) -> Status {
        fits = held::mayGrowHeldOnly(rows, *keep);
        fits = fits && (!whole || keep->addRowOf(*whole, from));
        fits = fits && (whole || keep->addRow([&](std::size_t i) {
                   return cells[i].kind == HeldValue::Kind::Text
                              ? std::optional<std::string_view>(cells[i].text)
                              : std::nullopt;
               }));
        ++rows;
        return fits ? Status::ok() : Status::error(ErrorKind::Internal, "");
    });
    if (!fits) return std::shared_ptr<HeldTable>();
    if (!s) return s;
    return keep;
}

}  // namespace

Executor::Executor(sqlite3* db, sql::Plan& plan, StatementTurn& turn)
    : db_(db), plan_(plan), turn_(turn) {}

Executor::~Executor() {
    for (const auto& src : created_) exec(db_, "DROP TABLE IF EXISTS temp." + quoteIdentifier(src));
}

Status Executor::materializeSources() {
    for (const auto& src : plan_.sources) {
        auto source = openExternal(src.table);
        if (!source) return source.status();
        std::vector<Column> cols = sourceColumns(**source);
        if (cols.empty()) return noColumns(src.table);
        if (cols.size() > kMaxColumns) return tooManyColumns(src.table, cols.size());
        std::string name = "temp." + quoteIdentifier(src.tempName);
        created_.push_back(src.tempName);
        Status s = inTransaction(db_, [&] {
            if (Status c = exec(db_, "CREATE TABLE " + name + " " + tableDefinition(cols)); !c)
                return c;
            return bulkInsert(db_, name, cols, **source);
        });
        if (!s) return s;
    }
    return Status::ok();
}

Status Executor::targetMustNotExist() {
    std::string stored;
    if (tableExists(db_, plan_.target, &stored))
        return Status::error(
            ErrorKind::Exists,
            "表“" + stored + "”已经存在，不能再生成同名的表。请先清除数据再操作。");
    return Status::ok();
}

Status Executor::import() {
    // Opening the source reads it (a text file is checked whole for its
    // encoding): where the rows may be held only, that too is done with
    // the database left to other statements.
    if (holdOnly_) turn_.pause();
    auto source = openExternal(plan_.importSource);
    if (holdOnly_) turn_.resume();
    if (!source) return source.status();
    std::vector<Column> cols = sourceColumns(**source);
    if (cols.empty()) return noColumns(plan_.importSource);
    if (cols.size() > kMaxColumns) return tooManyColumns(plan_.importSource, cols.size());
    if (Status s = targetMustNotExist(); !s) return s;
    std::string name = quoteIdentifier(plan_.target);
    if (holdOnly_ && textsOnly(cols)) {
        // The file is read while another table may be read in beside it.
        bool done = false;
        Status s = holdOnlyTable(
            name, cols, [&] { return readHeld(cols, **source); }, done);
        if (done || !s) return s;
        // Too much to hold: read again, storing.
        source = openExternal(plan_.importSource);
        if (!source) return source.status();
    }
    return inTransaction(db_, [&] {
        if (Status c = exec(db_, "CREATE TABLE " + name + " " + tableDefinition(cols)); !c)
            return c;
        return bulkInsert(db_, name, cols, **source, &held_);
    });
}

// Makes `name` a table whose rows are only held: `produce` gives them
// (reading a file, running an operator) with the database left to other
// statements, and the table is created afterwards, empty. `done` stays
// false when the rows grew past what may be held only (`produce` gave
// null): the caller then stores them.
Status Executor::holdOnlyTable(const std::string& name, const std::vector<Column>& columns,
                               const std::function<Result<std::shared_ptr<HeldTable>>()>& produce,
                               bool& done) {
    turn_.pause();
    Result<std::shared_ptr<HeldTable>> rows = produce();
    turn_.resume();
    if (!rows) return rows.status();
    // Rows past what may be held only are stored instead, whatever their number.
    if (!*rows || !held::fitsHeldOnly(**rows)) return Status::ok();
    done = true;
    if (Status s = targetMustNotExist(); !s) return s;
    Status s = inTransaction(
        db_, [&] { return exec(db_, "CREATE TABLE " + name + " " + tableDefinition(columns)); });
    if (s) {
        held_ = std::move(*rows);
        onlyHeld_ = true;
    }
    return s;
}

std::unique_ptr<RowSource> Executor::rows(std::size_t width) {
    if (op_) return std::make_unique<OperatorRows>(*op_);
    return std::make_unique<SqliteRows>(db_, plan_.select.runSql(static_cast<int>(width)));
}

Result<std::vector<Column>> Executor::describe() {
    Stmt st;
    if (int rc = st.prepare(db_, plan_.select.plainSql()); rc != SQLITE_OK)
        return sqliteError(db_, rc);
    return resultColumns(db_, st.get(), plan_);
}

// The operator's own columns while SQLite cannot describe the statement;
// otherwise SQLite's description.
Result<std::vector<Column>> Executor::columnsOfResult() {
    if (op_)
        if (auto own = op_->columnsWhileIdentityWaits()) return *own;
    return describe();
}

// The operator is only used when the result's columns store its values as
// they are: texts in text columns, identity numbers in integer ones.
bool Executor::operatorFits(const std::vector<Column>& columns) const {
    if (columns.size() != op_->width()) return false;
    for (std::size_t i = 0; i < columns.size(); ++i)
        if ((columns[i].type == ColumnType::Integer) != op_->isIdentity(i)) return false;
    return true;
}

Status Executor::dropOperator() {
    op_.reset();
    return needRows_ ? needRows_() : Status::ok();
}

Status Executor::makeTable() {
    auto cols = columnsOfResult();
    if (!cols) return cols.status();
    if (cols->empty()) return Status::error(ErrorKind::Invalid, "查询没有任何字段，无法生成新表。");
    if (op_ && !operatorFits(*cols))
        if (Status s = dropOperator(); !s) return s;
    std::unique_ptr<RowSource> source = rows(cols->size());
    if (plan_.targetExternal) return toOutsideFile(*source, *cols);
    if (Status s = targetMustNotExist(); !s) return s;
    std::string name = quoteIdentifier(plan_.target);
    if (op_ && holdOnly_ && textsOnly(*cols)) {
        bool done = false;
        Status s = holdOnlyTable(
            name, *cols, [&] { return heldOnlyRows(*op_, *cols); }, done);
        if (s && done) written_ = static_cast<long long>(held_->rows());
        if (done || !s) return s;
        // Too much to hold: run again, storing.
    }
    return toNewTable(*source, name, *cols);
}

Status Executor::toNewTable(RowSource& rows, const std::string& name,
                            const std::vector<Column>& columns) {
    return inTransaction(db_, [&] {
        if (Status c = exec(db_, "CREATE TABLE " + name + " " + tableDefinition(columns)); !c)
            return c;
        auto stored = rows.storeInto(db_, name, columns, &held_);
        if (!stored) return stored.status();
        written_ = *stored;
        return Status::ok();
    });
}

Status Executor::toOutsideFile(RowSource& rows, const std::vector<Column>& columns) {
    if (Status s = rows.prepare(); !s) return s;
    auto driver = findDriver(plan_.externalTarget.driver);
    if (!driver) return driver.status();
    auto target = (*driver)->createTarget(plan_.externalTarget, columns);
    if (!target) return target.status();
    TargetTable& out = **target;
    RowValues row(columns);
    long long written = 0;
    Status s = rows.each([&](const HeldCells& cells, std::size_t) -> Status {
        Status w = row.allText() ? out.writeTexts(row.texts(cells)) : out.write(row.values(cells));
        if (!w) return w;
        if (++written % kProgressRows == 0) reportProgress(ProgressPhase::Writing, written);
        return Status::ok();
    });
    if (s) s = out.finish();
    reportProgress(ProgressPhase::Writing, written);
    if (!s)
        out.abort();
    else
        written_ = written;
    return s;
}

Status Executor::query(RowSink* sink) {
    auto cols = describe();
    if (!cols) return cols.status();
    if (op_ && op_->width() != cols->size())
        if (Status s = dropOperator(); !s) return s;
    std::unique_ptr<RowSource> source = rows(cols->size());
    if (Status s = source->prepare(); !s) return s;
    if (sink)
        if (Status s = sink->columns(*cols); !s) return s;
    RowValues row(*cols);
    return source->each([&](const HeldCells& cells, std::size_t) -> Status {
        if (!sink) return Status::ok();
        return row.allText() ? sink->texts(row.texts(cells)) : sink->row(row.values(cells));
    });
}

Status Executor::addIdentity() {
    return addIdentityColumn(db_, plan_.table, plan_.column, plan_.seed, plan_.step);
}

Status Executor::statement() {
    Stmt st;
    if (int rc = st.prepare(db_, plan_.sql); rc != SQLITE_OK) return sqliteError(db_, rc);
    int rc = sqlite3_step(st.get());
    while (rc == SQLITE_ROW) rc = sqlite3_step(st.get());
    return rc == SQLITE_DONE ? Status::ok() : sqliteError(db_, rc);
}

}  // namespace varnel::engine
