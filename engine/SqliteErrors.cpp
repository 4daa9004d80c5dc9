// SQLite's errors, as the short Chinese messages the user sees.
#include "engine/Sqlite.h"

namespace varnel::engine {

// The message text is tried first, because it names the table, field or index at fault; the result
// code decides only when no text matches. The prefixes are SQLite's English wording and must match
// it exactly. Without a database handle the text comes from rc alone.
Status sqliteError(sqlite3* db, int rc) {
    std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    // Matches only at the start of msg, and leaves rest untouched when the prefix is absent.
    auto after = [&](const std::string& prefix, std::string& rest) {
        if (msg.rfind(prefix, 0) != 0) return false;
        rest = msg.substr(prefix.size());
        return true;
    };
    std::string x;
    if (after("no such table: ", x)) {
        // "main.orders" is shown as "orders", the name the user knows.
        if (x.rfind("main.", 0) == 0) x = x.substr(5);
        return Status::error(ErrorKind::NotFound, "找不到表“" + x + "”。请先读入这个表再操作。");
    }
    if (after("no such column: ", x))
        return Status::error(ErrorKind::NotFound, "找不到字段“" + x + "”。请检查字段名和表名。");
    if (after("no such index: ", x))
        return Status::error(ErrorKind::NotFound, "找不到索引“" + x + "”。");
    if (after("no such function: ", x))
        return Status::error(ErrorKind::Invalid, "不支持函数“" + x + "”。请修改语句。");
    // " already exists" is 15 characters long, so "orders already exists" leaves "orders". The
    // size test comes first, as the subtraction would wrap on a shorter text.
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
        // For near "FORM": syntax error, x starts at FORM and the next quote is at 4, which leaves
        // FORM.
        std::size_t q = x.find('"');
        return Status::error(ErrorKind::Invalid,
                             "SQL 语句在“" + x.substr(0, q) + "”附近有语法错误。请检查语句。");
    }
    if (msg == "incomplete input")
        return Status::error(ErrorKind::Invalid, "SQL 语句不完整。请检查括号和语句结尾。");
    // The low byte of an extended code is its primary code: 778 & 0xff is 10, SQLITE_IOERR.
    // Masking lets one test cover the whole family.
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
    // Whatever matched nothing above, a failed constraint for example, keeps SQLite's own text
    // inside the message.
    return Status::error(ErrorKind::Invalid, "数据库操作失败：" + msg + "。请检查语句。");
}

Status exec(sqlite3* db, const std::string& text) {
    char* err = nullptr;
    int rc = sqlite3_exec(db, text.c_str(), nullptr, nullptr, &err);
    // The separate copy of the message can go at once, since sqliteError() reads the text from the
    // connection, where no other call has replaced it yet. Freeing null is harmless.
    sqlite3_free(err);
    return rc == SQLITE_OK ? Status::ok() : sqliteError(db, rc);
}

}  // namespace varnel::engine
