// SQLite's errors, as the short Chinese messages the user sees.
#include "common/SystemErrors.h"
#include "engine/exec/Sqlite.h"

namespace varnel::engine {

// Shared by the engine's own failed allocations, caught in OperatorRows::each, and by SQLITE_NOMEM
// below, so both read the same to the user.
Status outOfMemory() {
    return Status::error(ErrorKind::IoError, "内存不足，语句没有执行完。请关闭其他程序后重试。");
}

// Tries the message text first, because many failures share one general code and only the text
// names the table or field. The result code decides what the text did not. Every path gives an
// error, even for SQLITE_OK, so callers must test rc before calling.
Status sqliteError(sqlite3* db, int rc) {
    // The connection keeps only the message of its latest call, so this must run before anything
    // else uses `db`. Without a connection there is just the general text for the code.
    std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    // Tests whether the message starts with `prefix` and, if so, puts what follows into `rest`;
    // otherwise `rest` is left alone.
    auto after = [&](const std::string& prefix, std::string& rest) {
        if (msg.rfind(prefix, 0) != 0) return false;
        rest = msg.substr(prefix.size());
        return true;
    };
    std::string x;
    if (after("no such table: ", x)) {
        // The user knows the table without its schema: "main.orders" is shown as "orders".
        if (x.rfind("main.", 0) == 0) x = x.substr(5);
        return Status::error(ErrorKind::NotFound, "找不到表“" + x + "”。请先读入这个表再操作。");
    }
    if (after("no such column: ", x))
        return Status::error(ErrorKind::NotFound, "找不到字段“" + x + "”。请检查字段名和表名。");
    if (after("no such index: ", x))
        return Status::error(ErrorKind::NotFound, "找不到索引“" + x + "”。");
    if (after("no such function: ", x))
        return Status::error(ErrorKind::Invalid, "不支持函数“" + x + "”。请修改语句。");
    // " already exists" is 15 characters long. From "table a already exists" x is "a already
    // exists", 16 characters, and cutting 15 leaves "a". Other messages that start with "table "
    // fail the ending test and go on to the checks below.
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
    // The offending word ends at the next quote: near "FORM": syntax error gives FORM.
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
    // An extended result code holds its primary code in the low byte, so the mask catches the
    // whole family: SQLITE_IOERR_READ is 266, and 266 & 0xff is 10, SQLITE_IOERR.
    if ((rc & 0xff) == SQLITE_READONLY)
        return Status::error(ErrorKind::IoError,
                             "工作数据库是只读的，无法写入。请检查程序目录的写权限。");
    if ((rc & 0xff) == SQLITE_IOERR || (rc & 0xff) == SQLITE_CANTOPEN) {
        // The operating system's own error number says more than SQLite's code; when it is 0 or
        // there is no connection, general words stand in.
        const int error = db ? sqlite3_system_errno(db) : 0;
        return Status::error(ErrorKind::IoError,
                             "读写工作数据库时出错（" +
                                 (error ? systemErrorText(error) : std::string("磁盘读写出错")) +
                                 "）。请检查磁盘和文件权限。");
    }
    if ((rc & 0xff) == SQLITE_CORRUPT || (rc & 0xff) == SQLITE_NOTADB)
        return Status::error(ErrorKind::Corrupt, "工作数据库已损坏。请清除数据后重新读入。");
    if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED)
        return Status::error(ErrorKind::IoError,
                             "工作数据库正被另一个程序使用，等了一会儿仍然无法访问。"
                             "请关闭正在使用它的程序后重试。");
    // The rest, in words of their own: SQLite's English never reaches the user.
    struct Known {
        // The beginning of a message, not all of it, since SQLite may add details such as a table
        // name or a limit after it.
        const char* start;
        const char* text;
    };
    static const Known kKnown[] = {
        {"parser stack overflow", "SQL 语句嵌套太深（括号或子查询太多）。请简化语句。"},
        {"Expression tree is too large", "SQL 语句的表达式太复杂。请简化语句。"},
        {"too many columns", "列太多：工作数据库的一个表最多有 2000 列。"},
        {"too many terms in compound SELECT", "UNION 连接的查询太多。请分成几条语句。"},
        {"too many SQL variables", "语句中的值太多。请分成几条语句。"},
        {"not authorized", "这条语句要做的操作是不允许的。"},
        {"string or blob too big", "一个值太大，工作数据库放不下。"},
        {"at most 64 tables in a join", "一条语句最多能连接 64 个表。"},
    };
    for (const Known& k : kKnown)
        if (msg.rfind(k.start, 0) == 0) return Status::error(ErrorKind::Invalid, k.text);
    // Reached only when no text matched, so these answers are the least specific. A blank
    // statement ends in the default: Stmt::prepare makes its SQLITE_MISUSE itself, and SQLite has
    // no message for it.
    switch (rc & 0xff) {
        case SQLITE_NOMEM:
            return outOfMemory();
        case SQLITE_TOOBIG:
            return Status::error(ErrorKind::Invalid, "一个值或一行数据太大，工作数据库放不下。");
        case SQLITE_CONSTRAINT:
            return Status::error(ErrorKind::Invalid,
                                 "数据不符合表的约束（如唯一索引中有重复的值）。请检查数据。");
        case SQLITE_MISMATCH:
        case SQLITE_RANGE:
            return Status::error(ErrorKind::Invalid, "语句中的值与字段的类型不符。请检查语句。");
        case SQLITE_AUTH:
            return Status::error(ErrorKind::Invalid, "这条语句要做的操作是不允许的。");
        default:
            return Status::error(ErrorKind::Invalid, "数据库无法执行这条语句。请检查语句。");
    }
}

// Stops at the first statement that fails; those before it keep their effect unless a transaction
// around them is rolled back. SQLite's copy of the message is freed unread, because sqliteError
// takes it from the connection.
Status exec(sqlite3* db, const std::string& text) {
    char* err = nullptr;
    int rc = sqlite3_exec(db, text.c_str(), nullptr, nullptr, &err);
    sqlite3_free(err);
    return rc == SQLITE_OK ? Status::ok() : sqliteError(db, rc);
}

}  // namespace varnel::engine
