#include "engine/Connection.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>

#include "engine/Collation.h"
#include "engine/ConnectionImpl.h"
#include "engine/Tokenizer.h"
#include "engine/Translator.h"
#include "engine/Values.h"
#include "engine/WorkDatabaseFile.h"

namespace varnel::engine {
namespace {

using sql::Plan;
using sql::quoteIdentifier;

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

std::string asciiLower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// SQLite's message as a short Chinese message for the user.
Status sqliteError(sqlite3* db, int rc) {
    std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    auto after = [&](const std::string& prefix, std::string& rest) {
        if (msg.rfind(prefix, 0) != 0) return false;
        rest = msg.substr(prefix.size());
        return true;
    };
    std::string x;
    if (after("no such table: ", x)) {
        if (x.rfind("main.", 0) == 0) x = x.substr(5);
        return Status::error(ErrorKind::NotFound, "找不到表“" + x + "”。请先读入这个表再操作。");
    }
    if (after("no such column: ", x))
        return Status::error(ErrorKind::NotFound, "找不到字段“" + x + "”。请检查字段名和表名。");
    if (after("no such index: ", x))
        return Status::error(ErrorKind::NotFound, "找不到索引“" + x + "”。");
    if (after("no such function: ", x))
        return Status::error(ErrorKind::Invalid, "不支持函数“" + x + "”。请修改语句。");
    if (after("table ", x) && x.size() > 15 && x.compare(x.size() - 15, 15, " already exists") == 0)
        return Status::error(ErrorKind::Exists, "表“" + x.substr(0, x.size() - 15) + "”已经存在。");
    if (after("index ", x) && x.size() > 15 && x.compare(x.size() - 15, 15, " already exists") == 0)
        return Status::error(ErrorKind::Exists,
                             "索引“" + x.substr(0, x.size() - 15) + "”已经存在。");
    if (after("there is already an index named ", x))
        return Status::error(ErrorKind::Exists, "索引“" + x + "”已经存在。");
    if (after("there is already another table or index with this name: ", x))
        return Status::error(ErrorKind::Exists, "已经有名为“" + x + "”的表或索引。请换一个名字。");
    if (after("duplicate column name: ", x))
        return Status::error(ErrorKind::Exists, "字段“" + x + "”已经存在。");
    if (after("ambiguous column name: ", x))
        return Status::error(
            ErrorKind::Invalid,
            "字段“" + x + "”不明确：两个表都有它。请在前面写上表名，如 表一." + x + "。");
    if (after("near \"", x)) {
        std::size_t q = x.find('"');
        return Status::error(ErrorKind::Invalid,
                             "SQL 语句在“" + x.substr(0, q) + "”附近有语法错误。请检查语句。");
    }
    if (msg == "incomplete input")
        return Status::error(ErrorKind::Invalid, "SQL 语句不完整。请检查括号和语句结尾。");
    if (rc == SQLITE_FULL || (rc & 0xff) == SQLITE_FULL)
        return Status::error(ErrorKind::IoError,
                             "磁盘空间不足，无法写入工作数据库。请腾出磁盘空间后重试。");
    if ((rc & 0xff) == SQLITE_READONLY)
        return Status::error(ErrorKind::IoError,
                             "工作数据库是只读的，无法写入。请检查程序目录的写权限。");
    if ((rc & 0xff) == SQLITE_IOERR || (rc & 0xff) == SQLITE_CANTOPEN)
        return Status::error(ErrorKind::IoError,
                             "读写工作数据库时出错（" + msg + "）。请检查磁盘和文件权限。");
    if ((rc & 0xff) == SQLITE_CORRUPT || (rc & 0xff) == SQLITE_NOTADB)
        return Status::error(ErrorKind::Corrupt, "工作数据库已损坏。请清除数据后重新读入。");
    return Status::error(ErrorKind::Invalid, "数据库操作失败：" + msg + "。请检查语句。");
}

Status exec(sqlite3* db, const std::string& text) {
    char* err = nullptr;
    int rc = sqlite3_exec(db, text.c_str(), nullptr, nullptr, &err);
    sqlite3_free(err);
    return rc == SQLITE_OK ? Status::ok() : sqliteError(db, rc);
}

// Runs `body` inside one transaction; a failure rolls everything back.
template <typename F>
Status inTransaction(sqlite3* db, F&& body) {
    if (Status s = exec(db, "BEGIN IMMEDIATE"); !s) return s;
    Status s = body();
    if (s) s = exec(db, "COMMIT");
    if (!s && !sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return s;
}

std::map<std::string, std::uint64_t>& generations() {
    static std::map<std::string, std::uint64_t> g;
    return g;
}

std::string registryKey(const std::string& path) {
    std::error_code ec;
    auto p = std::filesystem::weakly_canonical(std::filesystem::path(path), ec);
    return ec ? path : p.string();
}

// Names made unique without regard to ASCII case: a repeat gets _2, _3, ...
std::vector<std::string> uniqueNames(const std::vector<std::string>& names) {
    std::set<std::string> used;
    std::vector<std::string> out;
    for (const std::string& n : names) {
        std::string name = n;
        if (used.count(asciiLower(name))) {
            for (int k = 2;; ++k) {
                std::string candidate = n + "_" + std::to_string(k);
                if (!used.count(asciiLower(candidate))) {
                    name = candidate;
                    break;
                }
            }
        }
        used.insert(asciiLower(name));
        out.push_back(name);
    }
    return out;
}

std::string tableDefinition(const std::vector<Column>& columns) {
    std::string def = "(";
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i) def += ", ";
        def += quoteIdentifier(columns[i].name) + " " + declaredType(columns[i].type);
        if (columns[i].type != ColumnType::Integer)
            def += std::string(" COLLATE ") + kCollationName;
    }
    return def + ")";
}

Value columnValue(sqlite3_stmt* st, int i, ColumnType type) {
    switch (sqlite3_column_type(st, i)) {
        case SQLITE_NULL:
            return Value::null();
        case SQLITE_INTEGER:
        case SQLITE_FLOAT: {
            double d = sqlite3_column_double(st, i);
            if (type == ColumnType::Boolean) return Value::ofBoolean(d != 0);
            if (type == ColumnType::Text) return Value::ofText(formatNumber(d));
            return Value::ofNumber(d);
        }
        default: {
            const char* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
            int n = sqlite3_column_bytes(st, i);
            return valueOfStored(std::string_view(p ? p : "", static_cast<std::size_t>(n)), type);
        }
    }
}

// Copies every row of `source` into `table` (already created with `count`
// columns): one prepared statement, bound values, no per-row parsing.
Status bulkInsert(sqlite3* db, const std::string& table, const std::vector<Column>& columns,
                  SourceTable& source) {
    const std::size_t n = columns.size();
    std::string text = "INSERT INTO " + table + " VALUES (";
    for (std::size_t i = 0; i < n; ++i) text += i ? ",?" : "?";
    text += ")";
    Stmt ins;
    if (int rc = ins.prepare(db, text); rc != SQLITE_OK) return sqliteError(db, rc);
    sqlite3_stmt* st = ins.get();
    std::vector<Value> row(n);
    std::vector<std::string> buffers(n);
    for (;;) {
        auto more = source.next(row);
        if (!more) return more.status();
        if (!*more) break;
        if (row.size() < n) row.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            const Value& v = row[i];
            int col = static_cast<int>(i) + 1;
            switch (v.kind) {
                case Value::Kind::Null:
                    sqlite3_bind_null(st, col);
                    break;
                case Value::Kind::Text:
                case Value::Kind::Date:
                    sqlite3_bind_text(st, col, v.text.data(), static_cast<int>(v.text.size()),
                                      SQLITE_STATIC);
                    break;
                case Value::Kind::Number:
                    if (columns[i].type == ColumnType::Integer &&
                        std::floor(v.number) == v.number && std::fabs(v.number) < 9e15) {
                        sqlite3_bind_int64(st, col, static_cast<sqlite3_int64>(v.number));
                        break;
                    }
                    [[fallthrough]];
                case Value::Kind::Boolean: {
                    bool isNull = false;
                    buffers[i] = storedText(v, &isNull);
                    if (isNull)
                        sqlite3_bind_null(st, col);
                    else
                        sqlite3_bind_text(st, col, buffers[i].data(),
                                          static_cast<int>(buffers[i].size()), SQLITE_STATIC);
                    break;
                }
            }
        }
        int rc = sqlite3_step(st);
        if (rc != SQLITE_DONE) return sqliteError(db, rc);
        sqlite3_reset(st);
    }
    return Status::ok();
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

std::vector<Column> sourceColumns(const SourceTable& source) {
    std::vector<Column> cols = source.columns();
    std::vector<std::string> names;
    for (auto& c : cols) names.push_back(c.name);
    names = uniqueNames(names);
    for (std::size_t i = 0; i < cols.size(); ++i) cols[i].name = names[i];
    return cols;
}

Status noColumns(const ExternalTable& where) {
    return Status::error(ErrorKind::Invalid,
                         "外部表“" + where.table + "”没有任何列，无法读入。请检查文件内容。");
}

// The columns of a SELECT's result: names by the make-table naming rule,
// types from the columns they come from.
Result<std::vector<Column>> resultColumns(sqlite3* db, sqlite3_stmt* st, const Plan& plan) {
    const sql::SelectParts& sel = plan.select;
    const int n = sqlite3_column_count(st);
    struct Info {
        std::string base, table;
    };
    std::vector<Info> info(static_cast<std::size_t>(n));
    std::vector<Column> cols(static_cast<std::size_t>(n));
    int expressions = 0;
    for (int i = 0; i < n; ++i) {
        const char* name = sqlite3_column_name(st, i);
        const char* table = sqlite3_column_table_name(st, i);
        info[i].base = name ? name : "";
        info[i].table = table ? table : "";
        // An expression without a name of its own: Expr1000, Expr1001, ...
        if (!sqlite3_column_origin_name(st, i) &&
            sel.itemText.size() == static_cast<std::size_t>(n) && info[i].base == sel.itemText[i])
            info[i].base = "Expr" + std::to_string(1000 + expressions++);
        for (const auto& src : plan.sources)
            if (info[i].table == src.tempName) info[i].table = src.table.table;
        const char* decl = sqlite3_column_decltype(st, i);
        ColumnType type = ColumnType::Text;
        if (decl) {
            type = columnTypeOfDeclared(decl);
        } else if (sel.aggregateArgument.size() == static_cast<std::size_t>(n)) {
            if (sel.isCount[i]) {
                type = ColumnType::Integer;
            } else if (!sel.aggregateArgument[i].empty()) {
                Stmt probe;
                std::string text =
                    "SELECT " + sel.aggregateArgument[i] + (sel.rest.empty() ? "" : " " + sel.rest);
                if (probe.prepare(db, text) == SQLITE_OK && sqlite3_column_decltype(probe.get(), 0))
                    type = columnTypeOfDeclared(sqlite3_column_decltype(probe.get(), 0));
            }
        }
        cols[i].type = type;
    }
    // Names that two columns of different tables share take the table's name.
    std::vector<std::string> names(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        std::set<std::string> tables;
        for (int j = 0; j < n; ++j)
            if (asciiLower(info[j].base) == asciiLower(info[i].base) && !info[j].table.empty())
                tables.insert(asciiLower(info[j].table));
        names[i] = (tables.size() > 1 && !info[i].table.empty())
                       ? info[i].table + "." + info[i].base
                       : info[i].base;
    }
    names = uniqueNames(names);
    for (int i = 0; i < n; ++i) cols[i].name = names[i];
    return cols;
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
    if (Status s = checkWorkDatabaseFile(path); !s) return s;
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) {
        Status s = sqliteError(db, rc);
        sqlite3_close_v2(db);
        db = nullptr;
        return s;
    }
    registerCollation(db);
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
    key = registryKey(path);
    generation = generations()[key];
    return Status::ok();
}

void Connection::Impl::closeDatabase() {
    if (db) sqlite3_close_v2(db);
    db = nullptr;
}

Status Connection::Impl::ensureCurrent() {
    if (external || !db) return Status::ok();
    auto it = generations().find(key);
    if (it == generations().end() || it->second == generation) return Status::ok();
    closeDatabase();
    return openDatabase();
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

void Connection::fileReplaced(const std::string& path) {
    ++generations()[registryKey(path)];
}

Status Connection::compactInto(const std::string& destination) {
    Impl& m = *impl_;
    if (!m.open || m.external)
        return Status::error(ErrorKind::Internal, "没有打开工作数据库，无法压缩。");
    if (Status s = m.ensureCurrent(); !s) return s;
    Stmt st;
    if (int rc = st.prepare(m.db, "VACUUM INTO ?1"); rc != SQLITE_OK) return sqliteError(m.db, rc);
    sqlite3_bind_text(st.get(), 1, destination.data(), static_cast<int>(destination.size()),
                      SQLITE_TRANSIENT);
    int rc = sqlite3_step(st.get());
    return rc == SQLITE_DONE ? Status::ok() : sqliteError(m.db, rc);
}

namespace {

class Runner {
  public:
    Runner(sqlite3* db, Plan& plan) : db_(db), plan_(plan) {}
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
        auto source = openExternal(plan_.importSource);
        if (!source) return source.status();
        std::vector<Column> cols = sourceColumns(**source);
        if (cols.empty()) return noColumns(plan_.importSource);
        if (Status s = targetMustNotExist(); !s) return s;
        std::string name = quoteIdentifier(plan_.target);
        return inTransaction(db_, [&] {
            if (Status c = exec(db_, "CREATE TABLE " + name + " " + tableDefinition(cols)); !c)
                return c;
            return bulkInsert(db_, name, cols, **source);
        });
    }

    Result<std::vector<Column>> describe() {
        Stmt st;
        if (int rc = st.prepare(db_, plan_.select.plainSql()); rc != SQLITE_OK)
            return sqliteError(db_, rc);
        return resultColumns(db_, st.get(), plan_);
    }

    Status makeTable() {
        auto cols = describe();
        if (!cols) return cols.status();
        if (cols->empty())
            return Status::error(ErrorKind::Invalid, "查询没有任何字段，无法生成新表。");
        std::string select = plan_.select.runSql(static_cast<int>(cols->size()));
        if (plan_.targetExternal) return writeExternal(*cols, select);
        if (Status s = targetMustNotExist(); !s) return s;
        std::string name = quoteIdentifier(plan_.target);
        return inTransaction(db_, [&] {
            if (Status c = exec(db_, "CREATE TABLE " + name + " " + tableDefinition(*cols)); !c)
                return c;
            return exec(db_, "INSERT INTO " + name + " " + select);
        });
    }

    Status writeExternal(const std::vector<Column>& cols, const std::string& select) {
        Stmt st;
        if (int rc = st.prepare(db_, select); rc != SQLITE_OK) return sqliteError(db_, rc);
        auto driver = findDriver(plan_.externalTarget.driver);
        if (!driver) return driver.status();
        auto target = (*driver)->createTarget(plan_.externalTarget, cols);
        if (!target) return target.status();
        TargetTable& out = **target;
        std::vector<Value> row(cols.size());
        for (;;) {
            int rc = sqlite3_step(st.get());
            if (rc == SQLITE_DONE) break;
            if (rc != SQLITE_ROW) {
                out.abort();
                return sqliteError(db_, rc);
            }
            for (std::size_t i = 0; i < cols.size(); ++i)
                row[i] = columnValue(st.get(), static_cast<int>(i), cols[i].type);
            if (Status s = out.write(row); !s) {
                out.abort();
                return s;
            }
        }
        Status s = out.finish();
        if (!s) out.abort();
        return s;
    }

    Status query(RowSink* sink) {
        auto cols = describe();
        if (!cols) return cols.status();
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
        std::string stored;
        if (!tableExists(db_, plan_.table, &stored))
            return Status::error(ErrorKind::NotFound,
                                 "找不到表“" + plan_.table + "”。请先读入这个表再操作。");
        std::string t = quoteIdentifier(stored);
        std::string c = quoteIdentifier(plan_.column);
        return inTransaction(db_, [&]() -> Status {
            if (Status s = exec(db_, "ALTER TABLE " + t + " ADD COLUMN " + c + " INTEGER"); !s)
                return s;
            // Stored order is rowid order; number 1, 2, ... (seed, seed+step, ...).
            Stmt probe;
            bool dense = false;
            if (probe.prepare(db_, "SELECT min(rowid) = 1 AND max(rowid) = count(*) FROM " + t) ==
                    SQLITE_OK &&
                sqlite3_step(probe.get()) == SQLITE_ROW)
                dense = sqlite3_column_int(probe.get(), 0) == 1;
            std::string seed = std::to_string(plan_.seed), step = std::to_string(plan_.step);
            if (dense)
                return exec(
                    db_, "UPDATE " + t + " SET " + c + " = " + seed + " + (rowid - 1) * " + step);
            return exec(
                db_, "UPDATE " + t + " SET " + c + " = " + seed + " + (s.n - 1) * " + step +
                         " FROM (SELECT rowid AS r, row_number() OVER (ORDER BY rowid) AS n FROM " +
                         t + ") AS s WHERE " + t + ".rowid = s.r");
        });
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
};

}  // namespace

Status Connection::execute(const std::string& statement, RowSink* rows) {
    Impl& m = *impl_;
    auto run = [&]() -> Status {
        if (!m.open)
            return Status::error(ErrorKind::Invalid,
                                 "数据库还没有连接，无法执行语句。请先打开工作数据库。");
        if (m.external)
            return Status::error(
                ErrorKind::Unsupported,
                "工作簿连接只能用来打开表、查看字段。请连接工作数据库后再执行语句。");
        if (Status s = m.ensureCurrent(); !s) return s;
        auto plan = sql::translate(statement);
        if (!plan) return plan.status();
        Runner runner(m.db, *plan);
        if (plan->kind != Plan::Kind::Import)
            if (Status s = runner.materializeSources(); !s) return s;
        switch (plan->kind) {
            case Plan::Kind::Import:
                return runner.import();
            case Plan::Kind::MakeTable:
                return runner.makeTable();
            case Plan::Kind::Query:
                return runner.query(rows);
            case Plan::Kind::AddIdentity:
                return runner.addIdentity();
            case Plan::Kind::Statement:
                return runner.statement();
        }
        return Status::error(ErrorKind::Internal, "程序内部错误：未知的语句种类。");
    };
    m.last = run();
    return m.last;
}

}  // namespace varnel::engine
