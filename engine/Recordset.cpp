#include "engine/Recordset.h"

#include <sqlite3.h>

#include "engine/Connection.h"
#include "engine/ConnectionImpl.h"
#include "engine/Translator.h"
#include "engine/Values.h"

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
    return kAdoVarWChar;
}

bool Recordset::attach(Connection& connection) {
    close();
    if (!connection.isOpen()) {
        connection_ = nullptr;
        lastError_ = "数据库连接没有打开，记录集无法使用。";
        return false;
    }
    connection_ = &connection;
    lastError_.clear();
    return true;
}

bool Recordset::open(const std::string& tableName) {
    close();
    if (!connection_ || !connection_->isOpen()) {
        lastError_ = "数据库连接没有打开，无法打开表。";
        return false;
    }
    std::string name = tableName;
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
        std::string inner;
        for (std::size_t i = 1; i + 1 < name.size(); ++i) {
            inner += name[i];
            if (name[i] == ']' && i + 2 < name.size() && name[i + 1] == ']') ++i;
        }
        name = inner;
    }
    Connection::Impl& m = *connection_->impl_;
    if (m.external) {
        ExternalTable where = m.externalBase;
        where.table = name;
        auto driver = DriverRegistry::instance().find(where.driver);
        if (!driver) {
            lastError_ = "找不到“" + where.driver + "”驱动，无法打开“" + name + "”。";
            return false;
        }
        auto source = driver->openSource(where);
        if (!source) {
            lastError_ = source.status().message();
            return false;
        }
        fields_ = (*source)->columns();
        return true;
    }
    if (Status s = m.ensureCurrent(); !s) {
        lastError_ = s.message();
        return false;
    }
    std::string stored;
    if (!tableExists(m.db, name, &stored)) {
        lastError_ = "找不到表“" + name + "”。请先读入这个表。";
        return false;
    }
    sqlite3_stmt* st = nullptr;
    std::string text = "SELECT name, type FROM pragma_table_info(?1)";
    if (sqlite3_prepare_v2(m.db, text.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        lastError_ = sqlite3_errmsg(m.db);
        return false;
    }
    sqlite3_bind_text(st, 1, stored.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(st) == SQLITE_ROW) {
        Column c;
        c.name = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        const char* type = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
        c.type = columnTypeOfDeclared(type ? type : "");
        fields_.push_back(std::move(c));
    }
    sqlite3_finalize(st);
    return true;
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
