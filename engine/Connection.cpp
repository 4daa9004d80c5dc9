#include "engine/Connection.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>

#include "common/Progress.h"
#include "common/SameFile.h"
#include "engine/Collation.h"
#include "engine/ConnectionImpl.h"
#include "engine/Options.h"
#include "engine/Values.h"
#include "engine/WorkDatabaseFile.h"
#include "engine/exec/BulkImport.h"
#include "engine/exec/ResultColumns.h"
#include "engine/exec/Sqlite.h"
#include "engine/memory/HeldJoins.h"
#include "engine/memory/HeldTables.h"
#include "engine/memory/Reconciliation.h"
#include "engine/memory/StatementTurn.h"
#include "engine/sql/Tokenizer.h"
#include "engine/sql/Translator.h"

namespace varnel::engine {
namespace {

using sql::Plan;
using sql::quoteIdentifier;

// How often each database file was replaced (compaction's swap), for the
// connections to see that theirs is gone. Connections live on several threads.
std::mutex generationsLock;
std::map<std::string, std::uint64_t> generationsOf;

// The file at `key` was replaced: every connection open on it reopens it
// before its next statement.
void replaced(const std::string& key) {
    std::lock_guard<std::mutex> lock(generationsLock);
    ++generationsOf[key];
}

std::uint64_t generationOf(const std::string& key) {
    std::lock_guard<std::mutex> lock(generationsLock);
    auto it = generationsOf.find(key);
    return it == generationsOf.end() ? 0 : it->second;
}

std::string registryKey(const std::string& path) {
    std::error_code ec;
    auto p = std::filesystem::weakly_canonical(std::filesystem::path(path), ec);
    return ec ? path : p.string();
}

Value numberValue(double d, ColumnType type) {
    if (type == ColumnType::Boolean) return Value::ofBoolean(d != 0);
    if (type == ColumnType::Text) return Value::ofText(formatNumber(d));
    return Value::ofNumber(d);
}

// A held value as the same value read back from SQLite would be.
Value heldValue(const HeldValue& v, ColumnType type) {
    switch (v.kind) {
        case HeldValue::Kind::Text:
            return valueOfStored(v.text, type);
        case HeldValue::Kind::Integer:
            return numberValue(static_cast<double>(v.integer), type);
        case HeldValue::Kind::Null:
            break;
    }
    return Value::null();
}

// A row of held cells for a result whose columns are all text: each cell's
// text, or the text a number is stored as (kept in `spelled`), or NULL.
void heldTexts(const HeldCells& held, const std::vector<Column>& cols, std::vector<Value>& spelled,
               std::vector<std::optional<std::string_view>>& cells) {
    for (std::size_t i = 0; i < held.size(); ++i) {
        if (held[i].kind == HeldValue::Kind::Text) {
            cells[i] = held[i].text;
            continue;
        }
        spelled[i] = heldValue(held[i], cols[i].type);
        cells[i] =
            spelled[i].isNull() ? std::nullopt : std::optional<std::string_view>(spelled[i].text);
    }
}

bool allText(const std::vector<Column>& cols) {
    return std::all_of(cols.begin(), cols.end(),
                       [](const Column& c) { return c.type == ColumnType::Text; });
}

// The identities a table's integer column holds, for a road that keeps the
// rows having one of them; null when the column is not an integer column or
// holds anything but integers and NULLs (SQLite's IN would then compare by
// other rules).
std::shared_ptr<const std::unordered_set<long long>> idsOf(sqlite3* db, const std::string& table,
                                                           const std::string& column) {
    const char *type = nullptr, *collation = nullptr;
    int notNull = 0, primaryKey = 0, autoIncrement = 0;
    if (sqlite3_table_column_metadata(db, "main", table.c_str(), column.c_str(), &type, &collation,
                                      &notNull, &primaryKey, &autoIncrement) != SQLITE_OK ||
        !type || asciiUpper(type).find("INT") == std::string::npos)
        return nullptr;
    Stmt scan;
    if (scan.prepare(db, "SELECT " + quoteIdentifier(column) + " FROM main." +
                             quoteIdentifier(table)) != SQLITE_OK)
        return nullptr;
    auto ids = std::make_shared<std::unordered_set<long long>>();
    int rc;
    while ((rc = sqlite3_step(scan.get())) == SQLITE_ROW) {
        const int kind = sqlite3_column_type(scan.get(), 0);
        if (kind == SQLITE_NULL) continue;
        if (kind != SQLITE_INTEGER) return nullptr;
        ids->insert(sqlite3_column_int64(scan.get(), 0));
    }
    return rc == SQLITE_DONE ? ids : nullptr;
}

Value columnValue(sqlite3_stmt* st, int i, ColumnType type) {
    switch (sqlite3_column_type(st, i)) {
        case SQLITE_NULL:
            return Value::null();
        case SQLITE_INTEGER:
        case SQLITE_FLOAT:
            return numberValue(sqlite3_column_double(st, i), type);
        default: {
            const char* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
            int n = sqlite3_column_bytes(st, i);
            return valueOfStored(std::string_view(p ? p : "", static_cast<std::size_t>(n)), type);
        }
    }
}

Result<std::shared_ptr<Driver>> findDriver(const std::string& name) {
    auto driver = DriverRegistry::instance().find(name);
    if (!driver)
        return Status::error(
            ErrorKind::Unsupported,
            "找不到“" + name + "”驱动，无法读写这种外部表。可用的有 Excel 8.0 和 Text。");
    return driver;
}

Result<std::unique_ptr<SourceTable>> openExternal(const ExternalTable& where) {
    auto driver = findDriver(where.driver);
    if (!driver) return driver.status();
    return (*driver)->openSource(where);
}

// A make-table query into an external table must not write into a file the
// statement reads, nor into the work database: the source would be replaced
// (a text file) or changed (a workbook gains a sheet), whatever the caller
// asked for.
Status targetIsNoSource(const Plan& plan, const std::string& workDatabase) {
    auto driver = DriverRegistry::instance().find(plan.externalTarget.driver);
    if (!driver) return Status::ok();  // reported when the target is made
    const std::string target = driver->fileOf(plan.externalTarget);
    bool clash = sameFile(target, workDatabase);
    for (const auto& src : plan.sources) {
        auto sourceDriver = DriverRegistry::instance().find(src.table.driver);
        if (sourceDriver && sameFile(target, sourceDriver->fileOf(src.table))) clash = true;
    }
    if (!clash) return Status::ok();
    return Status::error(ErrorKind::Invalid,
                         "不能把结果写入“" + target +
                             "”：这条语句正在读取这个文件，写入会改动源数据。请另选一个文件名。");
}

// `table`'s rowid as "table".rowid, under the first of its three names that no
// column of the table takes; "" when its columns take all three.
std::string rowidOf(sqlite3* db, const std::string& table) {
    std::vector<std::string> names;
    Stmt st;
    if (st.prepare(db, "SELECT name FROM pragma_table_info(?1)") != SQLITE_OK) return {};
    sqlite3_bind_text(st.get(), 1, table.data(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
    while (sqlite3_step(st.get()) == SQLITE_ROW)
        names.push_back(
            asciiUpper(reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0))));
    for (const char* rowid : {"ROWID", "_ROWID_", "OID"})
        if (std::find(names.begin(), names.end(), rowid) == names.end())
            return quoteIdentifier(table) + "." + rowid;
    return {};
}

// The ORDER BY under which SQLite gives a recognised form's rows in the order
// the in-memory operators give them: the outer table's rows in stored order
// and, for pairs, each one's matches in the inner table's stored order. ""
// for the forms whose order the translator keeps already (DISTINCT, GROUP
// BY) or that have none.
std::string storedOrderOf(sqlite3* db, const HeldJoin& form) {
    std::vector<std::string> tables;
    switch (form.kind) {
        case HeldJoin::Kind::Pairs:
            tables = {form.outer, form.inner};
            break;
        case HeldJoin::Kind::Missing:
        case HeldJoin::Kind::InIds:
            tables = {form.outer};
            break;
        case HeldJoin::Kind::Scan:
            if (form.limit < 0) tables = {form.outer};
            break;
        case HeldJoin::Kind::Distinct:
        case HeldJoin::Kind::FirstOfGroups:
        case HeldJoin::Kind::Count:
            break;
    }
    std::string order;
    for (const std::string& table : tables) {
        const std::string rowid = rowidOf(db, table);
        if (rowid.empty()) return {};
        order += (order.empty() ? "ORDER BY " : ", ") + rowid;
    }
    return order;
}

// SQLite's limit of columns a table (SQLITE_MAX_COLUMN's default).
constexpr std::size_t kMaxColumns = 2000;

Status tooManyColumns(const ExternalTable& where, std::size_t count) {
    auto driver = DriverRegistry::instance().find(where.driver);
    std::string file = driver ? driver->fileOf(where) : std::string();
    std::string what =
        file.empty() ? "外部表“" + where.table + "”" : "“" + file + "”中的表“" + where.table + "”";
    return Status::error(ErrorKind::Invalid,
                         what + "有 " + std::to_string(count) +
                             " 列，超过了工作数据库一个表最多 2000 列的上限，无法读入。"
                             "请减少列数后再读入。");
}

Status noColumns(const ExternalTable& where) {
    return Status::error(ErrorKind::Invalid,
                         "外部表“" + where.table + "”没有任何列，无法读入。请检查文件内容。");
}

}  // namespace

bool tableExists(sqlite3* db, const std::string& name, std::string* storedName) {
    Stmt st;
    if (st.prepare(db,
                   "SELECT name FROM sqlite_schema WHERE type IN ('table','view') AND name = ?1 "
                   "COLLATE NOCASE") != SQLITE_OK)
        return false;
    sqlite3_bind_text(st.get(), 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(st.get()) != SQLITE_ROW) return false;
    if (storedName) *storedName = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0));
    return true;
}

Status Connection::Impl::openDatabase() {
    // SQLite keeps allocation statistics under one process-wide lock unless
    // told otherwise before its first use; nothing here reads them. (Told
    // too late, the call is refused and changes nothing.)
    static const bool untracked = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
    (void)untracked;
    if (Status s = checkWorkDatabaseFile(path); !s) return s;
    // The generation is taken before the file is opened: a compaction that
    // puts a new file in place meanwhile then counts as a later generation,
    // and the next turn reopens. Taken after, the connection could keep the
    // replaced file open under the new generation and write into it unseen.
    key = registryKey(path);
    generation = generationOf(key);
    // A connection is used by one thread at a time (see Connection.h), so
    // SQLite's own locking of every call is only cost.
    int rc =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        Status s = sqliteError(db, rc);
        sqlite3_close_v2(db);
        db = nullptr;
        return s;
    }
    registerCollation(db);
    // Another process holding the file (a second Varnel, a backup tool) is
    // waited for a moment before the statement gives up.
    sqlite3_busy_timeout(db, 3000);
    // Every name reaches SQLite double-quoted. Left to itself SQLite takes a
    // double-quoted name that matches no column for a text constant, so a
    // misspelt [field] would read as its own name on every row; switched off,
    // it is the "no such column" error it should be.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    // SQLite 3.40's Bloom filter hashes a text by its length alone, so it
    // drops pairs that the collation finds equal but that differ in length
    // ("abc  " and "abc"). Joins must see every equal key: switch it off.
    constexpr int kBloomFilter = 0x00080000, kBloomPulldown = 0x00100000;
    sqlite3_test_control(SQLITE_TESTCTRL_OPTIMIZATIONS, db, kBloomFilter | kBloomPulldown);
    // Scratch files: no sync, journal in memory (statements still roll back).
    // Reads go through a memory map, which spares the index lookups of a join
    // one system call each. Page cache and temporary store stay at SQLite's
    // defaults: the sorter behind CREATE INDEX, DISTINCT and GROUP BY sizes
    // its runs from the cache, and is several times slower on a million rows
    // with a large cache or an in-memory temp store.
    Status s = exec(
        db, "PRAGMA journal_mode=MEMORY; PRAGMA synchronous=OFF; PRAGMA mmap_size=2147483648;");
    if (!s) {
        closeDatabase();
        return s;
    }
    return Status::ok();
}

void Connection::Impl::closeDatabase() {
    if (db) sqlite3_close_v2(db);
    db = nullptr;
}

Status Connection::Impl::ensureCurrent() {
    if (external || !db) return Status::ok();
    if (generationOf(key) == generation) return Status::ok();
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
    const std::string key = registryKey(path);
    FileTurn only(key);
    held::forgetAll(key);
}

void Connection::markScratch(const std::string& path) {
    held::markScratch(registryKey(path));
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
    replaced(m.key);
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

namespace {

// While a statement runs, a sign of life every few million virtual machine
// steps for whoever listens (a join or sort of a million rows takes seconds
// with no row to count).
class WorkingSigns {
  public:
    explicit WorkingSigns(sqlite3* db) : db_(progressWanted() ? db : nullptr) {
        if (db_) sqlite3_progress_handler(db_, 4'000'000, &WorkingSigns::sign, nullptr);
    }
    ~WorkingSigns() {
        if (db_) sqlite3_progress_handler(db_, 0, nullptr, nullptr);
    }
    WorkingSigns(const WorkingSigns&) = delete;
    WorkingSigns& operator=(const WorkingSigns&) = delete;

  private:
    static int sign(void*) {
        reportProgress(ProgressPhase::Working, -1);
        return 0;  // go on
    }
    sqlite3* db_;
};

// ALTER TABLE t ADD c int identity(seed, step): the column, numbering the
// rows in stored order.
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

class Runner {
  public:
    // `turn`: the statement's turn, paused while an import reads its file or
    // a result held only is made (see StatementTurn.h).
    Runner(sqlite3* db, Plan& plan, StatementTurn& turn) : db_(db), plan_(plan), turn_(turn) {}
    ~Runner() {
        for (const auto& src : created_)
            exec(db_, "DROP TABLE IF EXISTS temp." + quoteIdentifier(src));
    }

    Status materializeSources() {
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

    Status targetMustNotExist() {
        std::string stored;
        if (tableExists(db_, plan_.target, &stored))
            return Status::error(
                ErrorKind::Exists,
                "表“" + stored + "”已经存在，不能再生成同名的表。请先清除数据再操作。");
        return Status::ok();
    }

    Status import() {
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
    // (reading a file, running a road) with the database left to other
    // statements, and the table is created afterwards, empty. `done` stays
    // false when the rows grew past what may be held only (`produce` gave
    // null): the caller then stores them.
    Status holdOnlyTable(const std::string& name, const std::vector<Column>& cols,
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
            db_, [&] { return exec(db_, "CREATE TABLE " + name + " " + tableDefinition(cols)); });
        if (s) {
            held_ = std::move(*rows);
            onlyHeld_ = true;
        }
        return s;
    }

    // Whether rows a statement keeps in memory may stay out of the database
    // until a statement needs them there (a scratch database).
    void holdOnly(bool yes) { holdOnly_ = yes; }
    // Called before SQLite runs a statement whose road was given up: the
    // tables it reads must then hold their rows in the database.
    void onRoadDropped(std::function<Status()> needRows) { needRows_ = std::move(needRows); }
    // Whether the rows of the table made (heldRows()) are only held.
    bool onlyHeld() const { return onlyHeld_; }

    // The columns of an identity road's result while the identity column is
    // not yet in the database (SQLite could not describe the statement);
    // otherwise SQLite's description.
    Result<std::vector<Column>> roadColumns() {
        if (road_ &&
            (road_->kind == HeldJoin::Kind::FirstOfGroups ||
             road_->kind == HeldJoin::Kind::InIds) &&
            road_->identityWaits) {
            if (road_->kind == HeldJoin::Kind::InIds) return road_->outer->columns();
            return std::vector<Column>{{road_->alias, ColumnType::Integer}};
        }
        return describe();
    }

    // The rows the import or make-table stored, when they can be held.
    std::shared_ptr<HeldTable> heldRows() const { return held_; }

    Status dropRoad() {
        road_.reset();
        return needRows_ ? needRows_() : Status::ok();
    }

    // Runs a make-table statement over held tables instead of in SQLite.
    void takeRoad(std::optional<HeldRoad> road) { road_ = std::move(road); }
    // The in-memory operator that gave the statement's rows, or "" (SQLite).
    std::string_view operatorName() const { return road_ ? heldOperatorName(road_->kind) : ""; }

    Result<std::vector<Column>> describe() {
        Stmt st;
        if (int rc = st.prepare(db_, plan_.select.plainSql()); rc != SQLITE_OK)
            return sqliteError(db_, rc);
        return resultColumns(db_, st.get(), plan_);
    }

    Status makeTable() {
        auto cols = roadColumns();
        if (!cols) return cols.status();
        if (cols->empty())
            return Status::error(ErrorKind::Invalid, "查询没有任何字段，无法生成新表。");
        std::string select = plan_.select.runSql(static_cast<int>(cols->size()));
        if (road_ && !roadFits(*cols))
            if (Status s = dropRoad(); !s) return s;
        if (plan_.targetExternal) return writeExternal(*cols, select);
        if (Status s = targetMustNotExist(); !s) return s;
        std::string name = quoteIdentifier(plan_.target);
        if (road_ && holdOnly_ && textsOnly(*cols)) {
            bool done = false;
            Status s = holdOnlyTable(
                name, *cols, [&] { return holdRoadRows(*cols); }, done);
            if (s && done) written_ = static_cast<long long>(held_->rows());
            if (done || !s) return s;
            // Too much to hold: run again, storing.
        }
        return inTransaction(db_, [&] {
            if (Status c = exec(db_, "CREATE TABLE " + name + " " + tableDefinition(*cols)); !c)
                return c;
            if (road_) return insertHeld(name, *cols);
            Status s = exec(db_, "INSERT INTO " + name + " " + select);
            if (s) written_ = sqlite3_changes64(db_);
            return s;
        });
    }

    // The road is only taken when the result's columns store its values as
    // they are: texts in text columns, identity numbers in integer ones.
    bool roadFits(const std::vector<Column>& cols) const {
        if (cols.size() != road_->columns.size() && road_->kind != HeldJoin::Kind::FirstOfGroups)
            return false;
        for (std::size_t i = 0; i < cols.size(); ++i)
            if ((cols[i].type == ColumnType::Integer) != road_->isIdentity(i)) return false;
        return road_->kind != HeldJoin::Kind::FirstOfGroups || cols.size() == 1;
    }

    // The road's rows as a held table of `cols` (texts only), made without
    // the database; null when they grow past what may be held only.
    Result<std::shared_ptr<HeldTable>> holdRoadRows(const std::vector<Column>& cols) {
        // Whole rows of a held table are held as where they start in it.
        const bool whole = road_->wholeOuterRows();
        std::shared_ptr<HeldTable> keep =
            whole ? HeldTable::selectionOf(*road_->outer, cols) : std::make_shared<HeldTable>(cols);
        long long rows = 0;
        bool fits = true;
        Status s = runHeldRoad(*road_, [&](const HeldCells& cells, std::size_t from) -> Status {
            fits = held::mayGrowHeldOnly(rows, *keep);
            fits = fits && (!whole || keep->addRowOf(*road_->outer, from));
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

    // The road's rows into the new table `name`; rows of texts are also held.
    Status insertHeld(const std::string& name, const std::vector<Column>& cols) {
        const std::size_t width = cols.size();
        std::shared_ptr<HeldTable> keep;
        if (textsOnly(cols)) keep = std::make_shared<HeldTable>(cols);
        std::string text = "INSERT INTO " + name + " VALUES (";
        for (std::size_t i = 0; i < width; ++i) text += i ? ",?" : "?";
        Stmt insert;
        if (int rc = insert.prepare(db_, text + ")"); rc != SQLITE_OK) return sqliteError(db_, rc);
        sqlite3_stmt* in = insert.get();
        long long rows = 0;
        Status s = runHeldRoad(*road_, [&](const HeldCells& cells, std::size_t) -> Status {
            for (std::size_t i = 0; i < cells.size(); ++i) {
                const int param = static_cast<int>(i) + 1;
                std::optional<std::string_view> stored;
                switch (cells[i].kind) {
                    case HeldValue::Kind::Text:
                        sqlite3_bind_text(in, param, cells[i].text.data(),
                                          static_cast<int>(cells[i].text.size()), SQLITE_STATIC);
                        stored = cells[i].text;
                        break;
                    case HeldValue::Kind::Integer:
                        sqlite3_bind_int64(in, param, cells[i].integer);
                        break;
                    case HeldValue::Kind::Null:
                        sqlite3_bind_null(in, param);
                }
                if (keep && !keep->add(stored)) keep.reset();  // too large to hold
            }
            const int rc = sqlite3_step(in);
            if (rc != SQLITE_DONE) return sqliteError(db_, rc);
            sqlite3_reset(in);
            ++rows;
            return Status::ok();
        });
        if (s) {
            written_ = rows;
            held_ = std::move(keep);
        }
        return s;
    }

    long long written() const { return written_; }

    Status writeExternal(const std::vector<Column>& cols, const std::string& select) {
        // The rows come from the held tables or from SQLite; only SQLite's
        // need the statement (which it could not prepare while an identity
        // column the road reads is still only held).
        Stmt st;
        if (!road_)
            if (int rc = st.prepare(db_, select); rc != SQLITE_OK) return sqliteError(db_, rc);
        auto driver = findDriver(plan_.externalTarget.driver);
        if (!driver) return driver.status();
        auto target = (*driver)->createTarget(plan_.externalTarget, cols);
        if (!target) return target.status();
        TargetTable& out = **target;
        std::vector<Value> row(cols.size());
        long long rows = 0;
        auto counted = [&](Status written) -> Status {
            if (!written) return written;
            if (++rows % kProgressRows == 0) reportProgress(ProgressPhase::Writing, rows);
            return Status::ok();
        };
        auto write = [&] { return counted(out.write(row)); };
        Status s;
        // Texts into text columns go to the target as they are held.
        if (road_ && allText(cols)) {
            std::vector<std::optional<std::string_view>> cells(cols.size());
            s = runHeldRoad(*road_, [&](const HeldCells& held, std::size_t) -> Status {
                heldTexts(held, cols, row, cells);
                return counted(out.writeTexts(cells));
            });
        } else if (road_) {
            s = runHeldRoad(*road_, [&](const HeldCells& cells, std::size_t) -> Status {
                for (std::size_t i = 0; i < cells.size(); ++i)
                    row[i] = heldValue(cells[i], cols[i].type);
                return write();
            });
        } else {
            int rc = SQLITE_DONE;
            while (s && (rc = sqlite3_step(st.get())) == SQLITE_ROW) {
                for (std::size_t i = 0; i < cols.size(); ++i)
                    row[i] = columnValue(st.get(), static_cast<int>(i), cols[i].type);
                s = write();
            }
            if (s && rc != SQLITE_DONE) s = sqliteError(db_, rc);
        }
        if (s) s = out.finish();
        reportProgress(ProgressPhase::Writing, rows);
        if (!s)
            out.abort();
        else
            written_ = rows;
        return s;
    }

    Status query(RowSink* sink) {
        auto cols = describe();
        if (!cols) return cols.status();
        if (road_ && road_->kind == HeldJoin::Kind::Scan && cols->size() != road_->columns.size())
            if (Status s = dropRoad(); !s) return s;
        if (road_) {
            if (sink)
                if (Status s = sink->columns(*cols); !s) return s;
            if (road_->kind == HeldJoin::Kind::Count) {
                if (cols->size() != 1) return Status::error(ErrorKind::Internal, "COUNT(*)");
                const double rows = static_cast<double>(road_->outer->rows());
                return sink ? sink->row({numberValue(rows, (*cols)[0].type)}) : Status::ok();
            }
            if (!sink) return Status::ok();
            std::vector<Value> row(cols->size());
            if (allText(*cols)) {
                std::vector<std::optional<std::string_view>> texts(cols->size());
                return runHeldRoad(*road_, [&](const HeldCells& held, std::size_t) -> Status {
                    heldTexts(held, *cols, row, texts);
                    return sink->texts(texts);
                });
            }
            return runHeldRoad(*road_, [&](const HeldCells& cells, std::size_t) -> Status {
                for (std::size_t i = 0; i < cells.size(); ++i)
                    row[i] = heldValue(cells[i], (*cols)[i].type);
                return sink->row(row);
            });
        }
        Stmt st;
        std::string select = plan_.select.runSql(static_cast<int>(cols->size()));
        if (int rc = st.prepare(db_, select); rc != SQLITE_OK) return sqliteError(db_, rc);
        if (sink)
            if (Status s = sink->columns(*cols); !s) return s;
        std::vector<Value> row(cols->size());
        for (;;) {
            int rc = sqlite3_step(st.get());
            if (rc == SQLITE_DONE) return Status::ok();
            if (rc != SQLITE_ROW) return sqliteError(db_, rc);
            if (!sink) continue;
            for (std::size_t i = 0; i < cols->size(); ++i)
                row[i] = columnValue(st.get(), static_cast<int>(i), (*cols)[i].type);
            if (Status s = sink->row(row); !s) return s;
        }
    }

    Status addIdentity() {
        return addIdentityColumn(db_, plan_.table, plan_.column, plan_.seed, plan_.step);
    }

    Status statement() {
        Stmt st;
        if (int rc = st.prepare(db_, plan_.sql); rc != SQLITE_OK) return sqliteError(db_, rc);
        int rc = sqlite3_step(st.get());
        while (rc == SQLITE_ROW) rc = sqlite3_step(st.get());
        return rc == SQLITE_DONE ? Status::ok() : sqliteError(db_, rc);
    }

  private:
    sqlite3* db_;
    Plan& plan_;
    std::vector<std::string> created_;
    long long written_ = -1;
    std::shared_ptr<HeldTable> held_;
    bool holdOnly_ = false, onlyHeld_ = false;
    std::function<Status()> needRows_;
    StatementTurn& turn_;
    std::optional<HeldRoad> road_;
};

HeldEffect heldEffectOf(const Plan& plan, const std::vector<sql::Token>& t) {
    using K = HeldEffect::Kind;
    switch (plan.kind) {
        case Plan::Kind::Import:     // a new table
        case Plan::Kind::MakeTable:  // a new table or an outside file
        case Plan::Kind::Query:
            return {K::Keep, {}};
        case Plan::Kind::AddIdentity:
            return {K::ForgetTable, plan.table};
        case Plan::Kind::Statement:
            break;
    }
    auto word = [&](std::size_t i, std::string_view w) { return i < t.size() && t[i].isWord(w); };
    if (word(0, "CREATE") &&
        (word(1, "INDEX") || word(1, "TABLE") || (word(1, "UNIQUE") && word(2, "INDEX"))))
        return {K::Keep, {}};
    if (word(0, "DROP") && word(1, "INDEX")) return {K::Keep, {}};
    if (word(0, "DROP") && word(1, "TABLE") && t.size() == 3 && t[2].isIdentifier())
        return {K::ForgetTable, t[2].text};
    // ALTER TABLE changes the one table it names.
    if (word(0, "ALTER") && word(1, "TABLE") && t.size() > 2 && t[2].isIdentifier())
        return {K::ForgetTable, t[2].text};
    return {K::ForgetAll, {}};
}

// create index NAME on TABLE (COLUMN), an index the engine's roads do without:
// accepted and left to be built when a statement needs it (see HeldTables.h).
bool deferIndex(Connection::Impl& m, const std::vector<sql::Token>& t, const Plan& plan) {
    if (plan.kind != Plan::Kind::Statement || t.size() != 8) return false;
    if (!t[0].isWord("CREATE") || !t[1].isWord("INDEX") || !t[2].isIdentifier() ||
        !t[3].isWord("ON") || !t[4].isIdentifier() || !t[5].isPunct("(") || !t[6].isIdentifier() ||
        !t[7].isPunct(")"))
        return false;
    const std::string& index = t[2].text;
    const std::string& table = t[4].text;
    if (!held::mayDefer(m.key, table) || held::isPendingName(m.key, index)) return false;
    auto rows = held::find(m.key, table);
    if (!rows || rows->columnIndex(t[6].text) < 0) return false;
    // A name already taken is SQLite's error to give.
    Stmt taken;
    if (taken.prepare(m.db, "SELECT 1 FROM sqlite_schema WHERE name = ?1 COLLATE NOCASE") !=
        SQLITE_OK)
        return false;
    sqlite3_bind_text(taken.get(), 1, index.data(), static_cast<int>(index.size()),
                      SQLITE_TRANSIENT);
    if (sqlite3_step(taken.get()) != SQLITE_DONE) return false;
    held::defer(m.key, {index, table, plan.sql, false, 1, 1, nullptr});
    return true;
}

// ALTER TABLE t ADD c int identity(...) on a held table: the held table gains
// the column at once, the database when a statement needs it.
bool deferIdentity(Connection::Impl& m, const Plan& plan) {
    if (plan.kind != Plan::Kind::AddIdentity || !held::mayDefer(m.key, plan.table)) return false;
    auto rows = held::find(m.key, plan.table);
    if (!rows || rows->hasIdentity() || rows->columnIndex(plan.column) >= 0) return false;
    held::keep(m.key, plan.table, rows->withIdentity(plan.column, plan.seed, plan.step));
    held::defer(m.key, {plan.column, plan.table, {}, true, plan.seed, plan.step, nullptr});
    return true;
}

}  // namespace

Status buildPending(Connection::Impl& m, const std::vector<std::string>& names, bool all,
                    bool identitiesOnly) {
    // An index or identity column that cannot be made is left out: an index
    // only speeds statements up, and a missing identity column fails the
    // statement that needs it. Rows that cannot be stored (a full disk) fail
    // the statement and wait on, with everything after them.
    std::vector<held::PendingWork> work = held::takePending(m.key, names, all, identitiesOnly);
    for (std::size_t i = 0; i < work.size(); ++i) {
        const held::PendingWork& w = work[i];
        if (w.fill()) {
            Status s = inTransaction(m.db, [&] {
                return storeHeldRows(m.db, quoteIdentifier(w.table), *w.rows, w.rows->rows());
            });
            if (!s) {
                held::putBack(m.key, {std::make_move_iterator(work.begin() + i),
                                      std::make_move_iterator(work.end())});
                return s;
            }
        } else if (w.identity) {
            addIdentityColumn(m.db, w.table, w.name, w.seed, w.step);
        } else {
            exec(m.db, w.sql);
        }
    }
    return Status::ok();
}

Status Connection::storeWaiting() {
    Impl& m = *impl_;
    if (!m.open || m.external) return Status::ok();
    StatementTurn turn(m, StatementTurn::Mode::Exclusive);
    if (!turn.status()) return turn.status();
    return buildPending(m, {}, true, false);
}

Result<bool> Connection::copyDatabase(const std::string& from, const std::string& to) {
    if (registryKey(from) == registryKey(to) || sameFile(from, to)) return false;  // onto itself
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
    const std::string key = registryKey(to);
    FileTurn target(key);
    held::forgetAll(key);  // its tables are about to be replaced
    std::error_code ec;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
    replaced(key);
    return !ec;
}

void Connection::removeDatabase(const std::string& path) {
    const std::string key = registryKey(path);
    FileTurn only(key);
    held::forgetAll(key);
    std::error_code ec;
    std::filesystem::remove(path, ec);
    replaced(key);
}

namespace {

std::vector<std::string> namesIn(const std::vector<sql::Token>& t) {
    std::vector<std::string> names;
    for (const sql::Token& token : t)
        if (token.isIdentifier()) names.push_back(token.text);
    return names;
}

}  // namespace

Status Connection::execute(const std::string& statement, RowSink* rows) {
    Impl& m = *impl_;
    m.rowsWritten = -1;
    m.inMemory = {};
    // A statement that only reads held rows (a scan or count, or a road
    // written to an outside file) shares the database with others doing the
    // same; when it turns out to need more, it stops before doing anything
    // and sets `alone` to be run again on its own.
    bool alone = false;
    // The statement translated (and tokenized) once, and its form, for both runs.
    std::optional<Result<Plan>> parsed;
    std::optional<HeldJoin> form;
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
                form = recogniseHeldQuery(p.value().tokens);
            if (p && p.value().sources.empty() && p.value().kind == Plan::Kind::MakeTable)
                form = recogniseHeldJoin(p.value().tokens);
        }
        if (!*parsed) return parsed->status();
        std::optional<Plan> plan(parsed->value());  // a run may add to its plan
        const std::vector<sql::Token>& tokens = plan->tokens;
        const EngineOptions options = engineOptions();
        const bool together = mayShare && options.heldRoads && form &&
                              (plan->kind == Plan::Kind::Query || plan->targetExternal) &&
                              form->kind != HeldJoin::Kind::FirstOfGroups &&
                              form->kind != HeldJoin::Kind::InIds;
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
        Runner runner(m.db, *plan, turn);
        runner.holdOnly(options.heldRoads && held::isScratch(m.key));
        runner.onRoadDropped([&]() -> Status {
            if (!together) return buildPending(m, namesIn(tokens), false, false);
            alone = true;  // SQLite will read the tables: they may need storing
            return Status::error(ErrorKind::Internal, "");
        });
        std::optional<HeldRoad> road;
        if (form && options.heldRoads) road = heldRoad(*form, m.key);
        if (road && road->kind == HeldJoin::Kind::InIds) {
            if (Status s = buildPending(m, {road->idTable}, false, false); !s) return s;
            road->ids = idsOf(m.db, road->idTable, road->idColumn);
            if (!road->ids) road.reset();
        }
        // (Rows waiting to be stored are no matter to a road; an identity
        // column waiting would be made in the database.)
        const auto identityWaits = [&] {
            for (const std::string& name : namesIn(tokens))
                if (held::hasPendingIdentity(m.key, name)) return true;
            return false;
        };
        if (together && (!road || identityWaits())) {
            alone = true;
            return Status::ok();
        }
        if (plan->kind == Plan::Kind::Statement && tokens[0].isWord("DROP") &&
            turn.effect.kind == HeldEffect::Kind::ForgetTable)
            held::forget(m.key, turn.effect.table);  // DROP TABLE takes its indexes along
        // The two roads over an identity column read it from memory; any
        // other statement naming a table whose identity column waits needs it
        // in the database (a road too: its columns are described by SQLite).
        const bool identityRoad = road && (road->kind == HeldJoin::Kind::FirstOfGroups ||
                                           road->kind == HeldJoin::Kind::InIds);
        if (road) {
            if (!identityRoad)
                if (Status s = buildPending(m, namesIn(tokens), false, true); !s) return s;
            runner.takeRoad(std::move(road));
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
            if (Status s = runner.materializeSources(); !s) return s;
        switch (plan->kind) {
            case Plan::Kind::Import:
            case Plan::Kind::MakeTable: {
                Status s = plan->kind == Plan::Kind::Import ? runner.import() : runner.makeTable();
                if (plan->kind == Plan::Kind::MakeTable) m.rowsWritten = runner.written();
                if (s) m.inMemory = runner.operatorName();
                if (s && runner.heldRows() && options.heldRoads) {
                    held::keep(m.key, plan->target, runner.heldRows());
                    if (runner.onlyHeld()) {
                        held::PendingWork rows;
                        rows.table = plan->target;
                        rows.rows = runner.heldRows();
                        held::defer(m.key, std::move(rows));
                    }
                }
                return s;
            }
            case Plan::Kind::Query: {
                Status s = runner.query(rows);
                if (s) m.inMemory = runner.operatorName();
                return s;
            }
            case Plan::Kind::AddIdentity: {
                Status s = runner.addIdentity();
                if (s && options.heldRoads && identityBase && !identityBase->hasIdentity() &&
                    identityBase->columnIndex(plan->column) < 0) {
                    held::keep(m.key, plan->table,
                               identityBase->withIdentity(plan->column, plan->seed, plan->step));
                    turn.effect = {HeldEffect::Kind::Keep, {}};
                }
                return s;
            }
            case Plan::Kind::Statement:
                return runner.statement();
        }
        return Status::error(ErrorKind::Internal, "程序内部错误：未知的语句种类。");
    };
    m.last = run(true);
    if (alone) m.last = run(false);
    return m.last;
}

namespace {

// A table's rows read from the database in stored order, held for the
// reconciliation's own use, with its columns and their types.
Result<std::shared_ptr<ReconcileRows::Table>> readForReconcile(sqlite3* db,
                                                               const std::string& name) {
    std::string stored;
    if (!tableExists(db, name, &stored))
        return Status::error(ErrorKind::NotFound, "找不到表“" + name + "”。请先读入这个表再核对。");
    const std::string order = rowidOf(db, stored);
    Stmt st;
    if (int rc = st.prepare(db, "SELECT * FROM main." + quoteIdentifier(stored) +
                                    (order.empty() ? "" : " ORDER BY " + order));
        rc != SQLITE_OK)
        return sqliteError(db, rc);
    auto table = std::make_shared<ReconcileRows::Table>();
    const int width = sqlite3_column_count(st.get());
    for (int i = 0; i < width; ++i) {
        const char* declared = sqlite3_column_decltype(st.get(), i);
        table->columns.push_back(
            {sqlite3_column_name(st.get(), i), columnTypeOfDeclared(declared ? declared : "")});
    }
    std::vector<Column> plain = table->columns;  // held as texts
    auto rows = std::make_shared<HeldTable>(plain);
    int rc;
    std::vector<std::string> spelled(static_cast<std::size_t>(width));
    while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
        const bool added = rows->addRow([&](std::size_t c) -> std::optional<std::string_view> {
            const int i = static_cast<int>(c);
            switch (sqlite3_column_type(st.get(), i)) {
                case SQLITE_NULL:
                    return std::nullopt;
                case SQLITE_INTEGER:
                    spelled[c] = std::to_string(sqlite3_column_int64(st.get(), i));
                    return std::string_view(spelled[c]);
                case SQLITE_FLOAT:
                    spelled[c] = formatNumber(sqlite3_column_double(st.get(), i));
                    return std::string_view(spelled[c]);
                default: {
                    const char* p = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), i));
                    return std::string_view(
                        p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(st.get(), i)));
                }
            }
        });
        if (!added) return outOfMemory();
    }
    if (rc != SQLITE_DONE) return sqliteError(db, rc);
    table->rows = std::move(rows);
    return table;
}

Status resolveColumns(ReconcileRows::Table& table, const char* which,
                      const std::vector<std::string>& keys,
                      const std::vector<std::string>& compared) {
    auto indexOf = [&](const std::string& name, int& at) -> Status {
        at = -1;
        for (std::size_t i = 0; i < table.columns.size(); ++i)
            if (asciiEqualNoCase(table.columns[i].name, name)) {
                at = static_cast<int>(i);
                break;
            }
        if (at >= 0) return Status::ok();
        std::string names;
        for (const Column& c : table.columns) names += (names.empty() ? "" : "、") + c.name;
        return Status::error(ErrorKind::NotFound, std::string(which) + "没有字段“" + name +
                                                      "”。可用的有：" + names + "。");
    };
    table.key.clear();
    table.compared.clear();
    for (const std::string& k : keys) {
        int at;
        if (Status s = indexOf(k, at); !s) return s;
        table.key.push_back(at);
    }
    for (const std::string& c : compared) {
        int at;
        if (Status s = indexOf(c, at); !s) return s;
        table.compared.push_back(at);
    }
    return Status::ok();
}

}  // namespace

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
