/*
 * Reads the field names and types of one table and keeps them as a plain list, with no cursor or
 * rows behind it. attach() must come first, since open() works through the connection it stored
 * and the connection must outlive that use. open() then takes one of two paths: a driver describes
 * a table of an external source, or SQLite describes a table of the work database under an
 * exclusive turn. Failures pass through fail(), which records the message for lastError() and
 * returns the same status.
 */
#include "engine/Recordset.h"

#include <sqlite3.h>

#include "engine/Connection.h"
#include "engine/ConnectionImpl.h"
#include "engine/Values.h"
#include "engine/exec/TableFacts.h"
#include "engine/exec/WaitingWork.h"
#include "engine/memory/HeldTables.h"
#include "engine/memory/StatementTurn.h"
#include "engine/sql/Translator.h"

namespace varnel::engine {

int adoTypeOf(ColumnType type) {
    switch (type) {
        case ColumnType::Text:
            return kAdoVarWChar;
        case ColumnType::Number:
            return kAdoDouble;
        case ColumnType::Date:
            return kAdoDate;
        case ColumnType::Boolean:
            return kAdoBoolean;
        case ColumnType::Integer:
            return kAdoInteger;
    }
    // Reached only by a value outside the listed types, which is reported as text.
    return kAdoVarWChar;
}

Status Recordset::fail(ErrorKind kind, std::string message) {
    return fail(Status::error(kind, std::move(message)));
}

Status Recordset::fail(Status status) {
    lastError_ = status.message();
    return status;
}

Status Recordset::attach(Connection& connection) {
    close();
    if (!connection.isOpen()) {
        connection_ = nullptr;
        return fail(ErrorKind::Invalid, "数据库连接没有打开，记录集无法使用。");
    }
    connection_ = &connection;
    lastError_.clear();
    return Status::ok();
}

Status Recordset::open(const std::string& tableName) {
    close();
    if (!connection_ || !connection_->isOpen()) {
        return fail(ErrorKind::Invalid, "数据库连接没有打开，无法打开表。");
    }
    std::string name = tableName;
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
        std::string inner;
        // Strips the outer brackets and turns a doubled "]]" inside into one: "[a]]b]" gives
        // "a]b". The i + 2 bound keeps the final bracket from being taken as half of a pair.
        for (std::size_t i = 1; i + 1 < name.size(); ++i) {
            inner += name[i];
            if (name[i] == ']' && i + 2 < name.size() && name[i + 1] == ']') ++i;
        }
        name = inner;
    }
    Connection::Impl& m = *connection_->impl_;
    if (m.external) {
        // A copy is filled in, so the connection's own base settings stay as they were for the
        // next open().
        ExternalTable where = m.externalBase;
        where.table = name;
        auto driver = DriverRegistry::instance().find(where.driver);
        if (!driver) {
            return fail(ErrorKind::NotFound,
                        "找不到“" + where.driver + "”驱动，无法打开“" + name + "”。");
        }
        auto source = driver->openSource(where);
        if (!source) {
            return fail(source.status());
        }
        fields_ = (*source)->columns();
        return Status::ok();
    }
    // The table's fields are read in the database's turn: an identity
    // column the engine holds but has not yet made in the database is built
    // first, and is one of the table's fields all the same.
    StatementTurn turn(m, StatementTurn::Mode::Exclusive);
    // The turn lasts until open() returns, so the field query below runs under the same lock as
    // the existence check and the pending build.
    if (!turn.status()) {
        return fail(turn.status());
    }
    // From here on the lookups use the name tableExists() puts in stored, while messages keep the
    // name the caller gave.
    std::string stored;
    if (!tableExists(m.db, name, &stored)) {
        return fail(ErrorKind::NotFound, "找不到表“" + name + "”。请先读入这个表。");
    }
    if (held::hasPendingIdentity(m.key, stored)) {
        if (Status built = buildPending(m, {stored}, false, true); !built) return fail(built);
    }
    sqlite3_stmt* st = nullptr;
    std::string text = "SELECT name, type FROM pragma_table_info(?1)";
    if (sqlite3_prepare_v2(m.db, text.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        return fail(ErrorKind::Internal, "无法读取表“" + name + "”的字段：" + sqlite3_errmsg(m.db));
    }
    sqlite3_bind_text(st, 1, stored.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(st) == SQLITE_ROW) {
        Column c;
        // SQLite's text pointers last only until the next step, so the name is copied into the
        // column here.
        c.name = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        const char* type = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
        c.type = columnTypeOfDeclared(type ? type : "");
        fields_.push_back(std::move(c));
    }
    sqlite3_finalize(st);
    return Status::ok();
}

int Recordset::fieldCount() const {
    return static_cast<int>(fields_.size());
}

std::string Recordset::fieldName(int index) const {
    if (index < 0 || index >= fieldCount()) return {};
    return fields_[static_cast<std::size_t>(index)].name;
}

int Recordset::fieldType(int index) const {
    if (index < 0 || index >= fieldCount()) return 0;
    return adoTypeOf(fields_[static_cast<std::size_t>(index)].type);
}

void Recordset::close() {
    fields_.clear();
}

}  // namespace varnel::engine
