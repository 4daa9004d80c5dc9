#include "engine/Connection.h"

#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "common/SameFile.h"
#include "engine/ConnectionImpl.h"
#include "engine/Options.h"
#include "engine/Values.h"
#include "engine/WorkDatabaseFile.h"
#include "engine/exec/Executor.h"
#include "engine/exec/Outside.h"
#include "engine/exec/ReconcileInput.h"
#include "engine/exec/Sqlite.h"
#include "engine/exec/TableFacts.h"
#include "engine/exec/WaitingWork.h"
#include "engine/memory/HeldTables.h"
#include "engine/memory/Reconciliation.h"
#include "engine/memory/StatementTurn.h"
#include "engine/plan/Planner.h"
#include "engine/plan/StatementForm.h"
#include "engine/sql/Translator.h"

namespace varnel::engine {

using sql::Plan;

Status Connection::Impl::openDatabase() {
    // The count of replacements is taken before the file is opened: a
    // compaction that puts a new file in place meanwhile then counts as a
    // later one, and the next turn reopens. Taken after, the connection could
    // keep the replaced file open under the new count and write into it unseen.
    key = databaseKey(path);
    generation = replacementsOf(key);
    return openWorkDatabase(path, &db);
}

void Connection::Impl::closeDatabase() {
    if (db) sqlite3_close_v2(db);
    db = nullptr;
}

Status Connection::Impl::ensureCurrent() {
    if (external || !db) return Status::ok();
    if (replacementsOf(key) == generation) return Status::ok();
    closeDatabase();
    return openDatabase();
}

long long Connection::Impl::dataVersion() const {
    if (!db) return -1;
    Stmt st;
    if (st.prepare(db, "PRAGMA data_version") != SQLITE_OK || sqlite3_step(st.get()) != SQLITE_ROW)
        return -1;
    return sqlite3_column_int64(st.get(), 0);
}

Status RowSink::texts(const std::vector<std::optional<std::string_view>>& cells) {
    valuesOfTexts(cells, values_);
    return row(values_);
}

Connection::Connection() : impl_(std::make_unique<Impl>()) {}
Connection::~Connection() {
    close();
}

Status Connection::open(const std::string& connectionString) {
    close();
    Impl& m = *impl_;
    auto cs = ConnectionString::parse(connectionString);
    if (!cs) {
        m.last = cs.status();
        return m.last;
    }
    m.path = cs->dataSource();
    if (m.path.empty()) {
        m.last =
            Status::error(ErrorKind::Invalid, "连接字符串里没有 Data Source（数据库文件的路径）。");
        return m.last;
    }
    std::string ext = cs->extendedProperties();
    if (!ext.empty()) {
        m.externalBase = sql::parseExternalSpec(ext);
        m.externalBase.options["DATABASE"] = m.path;
        struct stat st {};
        if (::stat(m.path.c_str(), &st) != 0) {
            m.last = Status::error(ErrorKind::NotFound,
                                   "找不到文件“" + m.path + "”。请确认文件还在原处。");
            m.path.clear();
            return m.last;
        }
        m.external = true;
    } else {
        m.last = m.openDatabase();
        if (!m.last) {
            m.path.clear();
            return m.last;
        }
    }
    m.open = true;
    m.last = Status::ok();
    return m.last;
}

bool Connection::isOpen() const {
    return impl_->open;
}
bool Connection::isExternal() const {
    return impl_->external;
}
long long Connection::rowsWritten() const {
    return impl_->rowsWritten;
}
std::string_view Connection::inMemoryOperator() const {
    return impl_->inMemory;
}

const Status& Connection::lastStatus() const {
    return impl_->last;
}
const std::string& Connection::lastError() const {
    return impl_->last.message();
}
const std::string& Connection::path() const {
    return impl_->path;
}

void Connection::close() {
    impl_->closeDatabase();
    impl_->open = false;
    impl_->external = false;
    impl_->externalBase = {};
    impl_->path.clear();
}

void Connection::fileRemoved(const std::string& path) {
    const std::string key = databaseKey(path);
    FileTurn only(key);
    held::forgetAll(key);
}

void Connection::markScratch(const std::string& path) {
    held::markScratch(databaseKey(path));
}

Status Connection::compact(const std::string& copy, const FileReplace& replace) {
    Impl& m = *impl_;
    if (!m.open || m.external)
        return Status::error(ErrorKind::Internal, "没有打开工作数据库，无法压缩。");
    FileTurn only(m.key);
    if (Status s = m.ensureCurrent(); !s) return s;
    const long long version = m.dataVersion();
    held::validate(m.key, m.path);
    {
        Stmt st;
        if (int rc = st.prepare(m.db, "VACUUM INTO ?1"); rc != SQLITE_OK)
            return sqliteError(m.db, rc);
        sqlite3_bind_text(st.get(), 1, copy.data(), static_cast<int>(copy.size()),
                          SQLITE_TRANSIENT);
        if (int rc = sqlite3_step(st.get()); rc != SQLITE_DONE) return sqliteError(m.db, rc);
    }
    if (!replace(copy, m.path))
        return Status::error(ErrorKind::IoError,
                             "无法用压缩后的副本替换“" + m.path + "”。数据库保持原样。");
    // The copy holds what the file held: what is held carries over to it.
    markReplaced(m.key);
    held::restamp(m.key, m.path, [&] {
        const long long now = m.dataVersion();
        return version < 0 || now < 0 || now != version;
    });
    return Status::ok();
}

Result<long long> Connection::freePages() {
    Impl& m = *impl_;
    if (!m.open || m.external)
        return Status::error(ErrorKind::Internal, "没有打开工作数据库，无法压缩。");
    if (Status s = m.ensureCurrent(); !s) return s;
    Stmt st;
    if (int rc = st.prepare(m.db, "PRAGMA freelist_count"); rc != SQLITE_OK)
        return sqliteError(m.db, rc);
    if (int rc = sqlite3_step(st.get()); rc != SQLITE_ROW) return sqliteError(m.db, rc);
    return static_cast<long long>(sqlite3_column_int64(st.get(), 0));
}

Status Connection::storeWaiting() {
    Impl& m = *impl_;
    if (!m.open || m.external) return Status::ok();
    StatementTurn turn(m, StatementTurn::Mode::Exclusive);
    if (!turn.status()) return turn.status();
    return buildPending(m, {}, true, false);
}

Result<bool> Connection::copyDatabase(const std::string& from, const std::string& to) {
    if (databaseKey(from) == databaseKey(to) || sameFile(from, to)) return false;  // onto itself
    Connection source;
    Impl& m = *source.impl_;
    m.path = from;
    std::optional<StatementTurn> turn;
    // A file that is no work database is copied as it is (what reads the
    // copy reports it).
    if (m.openDatabase()) {
        m.open = true;
        turn.emplace(m, StatementTurn::Mode::Exclusive);
        if (!turn->status()) return turn->status();
        // The copy must have every row: some may be held only in memory.
        if (Status s = buildPending(m, {}, true, false); !s) return s;
    }
    const std::string key = databaseKey(to);
    FileTurn target(key);
    held::forgetAll(key);  // its tables are about to be replaced
    std::error_code ec;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
    markReplaced(key);
    return !ec;
}

void Connection::removeDatabase(const std::string& path) {
    const std::string key = databaseKey(path);
    FileTurn only(key);
    held::forgetAll(key);
    std::error_code ec;
    std::filesystem::remove(path, ec);
    markReplaced(key);
}

Status Connection::execute(const std::string& statement, RowSink* rows) {
    Impl& m = *impl_;
    m.rowsWritten = -1;
    m.inMemory = {};
    // A statement that only reads held rows (a scan or count, or an operator
    // whose rows go to an outside file) shares the database with others doing
    // the same; when it turns out to need more, it stops before doing
    // anything and sets `alone` to be run again on its own.
    bool alone = false;
    // The statement translated (and tokenized) once, and its form, for both runs.
    std::optional<Result<Plan>> parsed;
    std::optional<StatementForm> form;
    auto run = [&](bool mayShare) -> Status {
        if (!m.open)
            return Status::error(ErrorKind::Invalid,
                                 "数据库还没有连接，无法执行语句。请先打开工作数据库。");
        if (m.external)
            return Status::error(
                ErrorKind::Unsupported,
                "工作簿连接只能用来打开表、查看字段。请连接工作数据库后再执行语句。");
        if (!parsed) {
            parsed.emplace(sql::translate(statement));
            const Result<Plan>& p = *parsed;
            if (p && p.value().sources.empty() && p.value().kind == Plan::Kind::Query)
                form = recogniseQuery(p.value().tokens);
            if (p && p.value().sources.empty() && p.value().kind == Plan::Kind::MakeTable)
                form = recogniseMakeTable(p.value().tokens);
        }
        if (!*parsed) return parsed->status();
        std::optional<Plan> plan(parsed->value());  // a run may add to its plan
        const std::vector<sql::Token>& tokens = plan->tokens;
        const EngineOptions options = engineOptions();
        const bool together = mayShare && options.heldRoads && form &&
                              (plan->kind == Plan::Kind::Query || plan->targetExternal) &&
                              !form->readsIdentity();
        // From here on the database may change: what is held follows it.
        StatementTurn turn(m,
                           together ? StatementTurn::Mode::Shared : StatementTurn::Mode::Exclusive);
        if (!turn.status()) return turn.status();
        turn.effect = heldEffectOf(*plan, tokens);
        if (options.heldRoads && deferIndex(m, tokens, *plan)) return Status::ok();
        if (options.heldRoads && deferIdentity(m, *plan)) {
            turn.effect = {HeldEffect::Kind::Keep, {}};
            return Status::ok();
        }
        if (plan->kind == Plan::Kind::MakeTable && plan->targetExternal)
            if (Status s = targetIsNoSource(*plan, m.path); !s) return s;
        if (form) plan->select.storedOrder = storedOrderOf(m.db, *form);
        Executor executor(m.db, *plan, turn);
        executor.holdOnly(options.heldRoads && held::isScratch(m.key));
        executor.onOperatorDropped([&]() -> Status {
            if (!together) return buildPending(m, namesIn(tokens), false, false);
            alone = true;  // SQLite will read the tables: they may need storing
            return Status::error(ErrorKind::Internal, "");
        });
        // The planner's choice: an operator over held tables, or SQLite.
        std::unique_ptr<Operator> op;
        if (form && options.heldRoads) {
            auto planned =
                planOperator(*form, m.key,
                             [&](const std::string& table, const std::string& column)
                                 -> Result<std::shared_ptr<const SemiJoin::Identities>> {
                                 if (Status s = buildPending(m, {table}, false, false); !s)
                                     return s;
                                 return identitiesIn(m.db, table, column);
                             });
            if (!planned) return planned.status();
            op = std::move(planned.value());
        }
        // (Rows waiting to be stored are no matter to an operator; an
        // identity column waiting would be made in the database.)
        const auto identityWaits = [&] {
            for (const std::string& name : namesIn(tokens))
                if (held::hasPendingIdentity(m.key, name)) return true;
            return false;
        };
        if (together && (!op || identityWaits())) {
            alone = true;
            return Status::ok();
        }
        if (plan->kind == Plan::Kind::Statement && tokens[0].isWord("DROP") &&
            turn.effect.kind == HeldEffect::Kind::ForgetTable)
            held::forget(m.key, turn.effect.table);  // DROP TABLE takes its indexes along
        // The two operators over an identity column read it from memory; any
        // other statement naming a table whose identity column waits needs it
        // in the database (an operator too: its columns are described by SQLite).
        if (op) {
            if (!form->readsIdentity())
                if (Status s = buildPending(m, namesIn(tokens), false, true); !s) return s;
            executor.useOperator(std::move(op));
        } else {
            if (Status s = buildPending(m, namesIn(tokens),
                                        turn.effect.kind == HeldEffect::Kind::ForgetAll, false);
                !s)
                return s;
        }
        // A table given an identity column stays held with it (the column
        // numbers the rows in stored order, which is the held order).
        std::shared_ptr<const HeldTable> identityBase;
        if (plan->kind == Plan::Kind::AddIdentity) identityBase = held::find(m.key, plan->table);
        // What the statement may change is let go before it runs, not after:
        // the memory is free for the statement's own work.
        if (turn.effect.kind == HeldEffect::Kind::ForgetTable)
            held::forget(m.key, turn.effect.table);
        else if (turn.effect.kind == HeldEffect::Kind::ForgetAll)
            held::forgetAll(m.key);
        WorkingSigns signs(m.db);
        if (plan->kind != Plan::Kind::Import)
            if (Status s = executor.materializeSources(); !s) return s;
        switch (plan->kind) {
            case Plan::Kind::Import:
            case Plan::Kind::MakeTable: {
                Status s =
                    plan->kind == Plan::Kind::Import ? executor.import() : executor.makeTable();
                if (plan->kind == Plan::Kind::MakeTable) m.rowsWritten = executor.written();
                if (s) m.inMemory = executor.operatorName();
                if (s && executor.heldRows() && options.heldRoads) {
                    held::keep(m.key, plan->target, executor.heldRows());
                    if (executor.onlyHeld()) {
                        held::PendingWork rows;
                        rows.table = plan->target;
                        rows.rows = executor.heldRows();
                        held::defer(m.key, std::move(rows));
                    }
                }
                return s;
            }
            case Plan::Kind::Query: {
                Status s = executor.query(rows);
                if (s) m.inMemory = executor.operatorName();
                return s;
            }
            case Plan::Kind::AddIdentity: {
                Status s = executor.addIdentity();
                if (s && options.heldRoads && identityBase && !identityBase->hasIdentity() &&
                    identityBase->columnIndex(plan->column) < 0) {
                    held::keep(m.key, plan->table,
                               identityBase->withIdentity(plan->column, plan->seed, plan->step));
                    turn.effect = {HeldEffect::Kind::Keep, {}};
                }
                return s;
            }
            case Plan::Kind::Statement:
                return executor.statement();
        }
        return Status::error(ErrorKind::Internal, "程序内部错误：未知的语句种类。");
    };
    m.last = run(true);
    if (alone) m.last = run(false);
    return m.last;
}

Status Connection::reconcile(const ReconcileRequest& request, ReconcileSink& sink) {
    Impl& m = *impl_;
    m.rowsWritten = -1;
    m.inMemory = {};
    auto run = [&]() -> Status {
        if (!m.open || m.external)
            return Status::error(ErrorKind::Invalid,
                                 "数据库还没有连接，无法核对。请先打开工作数据库。");
        if (request.keyOne.empty() || request.keyOne.size() != request.keyTwo.size())
            return Status::error(ErrorKind::Invalid, "两个表的键列数目不同（表一 " +
                                                         std::to_string(request.keyOne.size()) +
                                                         " 列，表二 " +
                                                         std::to_string(request.keyTwo.size()) +
                                                         " 列）。请给两个表同样多的键列。");
        const EngineOptions options = engineOptions();
        StatementTurn turn(m, StatementTurn::Mode::Exclusive);
        if (!turn.status()) return turn.status();
        turn.effect = {HeldEffect::Kind::Keep, {}};
        std::vector<std::string> ones, twos;
        for (const auto& [a, b] : request.compared) {
            ones.push_back(a);
            twos.push_back(b);
        }
        std::shared_ptr<ReconcileRows::Table> tables[2];
        const std::string* names[2] = {&request.tableOne, &request.tableTwo};
        std::shared_ptr<const HeldTable> held[2];
        if (options.heldRoads) {
            held[0] = held::find(m.key, request.tableOne);
            held[1] = held::find(m.key, request.tableTwo);
        }
        const bool bothHeld = held[0] && held[1];
        for (int side = 0; side < 2; ++side) {
            if (bothHeld) {
                tables[side] = std::make_shared<ReconcileRows::Table>();
                tables[side]->rows = held[side];
                tables[side]->columns = held[side]->columns();
                continue;
            }
            // Rows still waiting in memory go to the file before it is read.
            if (Status s = buildPending(m, {*names[side]}, false, false); !s) return s;
            auto read = readForReconcile(m.db, *names[side]);
            if (!read) return read.status();
            tables[side] = std::move(read.value());
        }
        if (Status s = resolveColumns(*tables[0], request.tableOne.c_str(), request.keyOne, ones);
            !s)
            return s;
        if (Status s = resolveColumns(*tables[1], request.tableTwo.c_str(), request.keyTwo, twos);
            !s)
            return s;
        if (bothHeld) m.inMemory = "reconciliation";
        return runReconciliation(tables[0], tables[1], request, sink);
    };
    m.last = run();
    return m.last;
}

}  // namespace varnel::engine
