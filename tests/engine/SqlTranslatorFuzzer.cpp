// libFuzzer target for the SQL surface: any text as a statement, tokenized
// and translated; what translates is prepared on an in-memory database with
// the engine's collation (tables t, 表一, 表二 exist). Every input gives a
// plan or an error with a message: no crash, no hang, no sanitizer report.
//
//   cmake --build build-fuzz --target sql_translator_fuzzer   (configured as for the others)
//   build-fuzz/tests/engine/sql_translator_fuzzer -max_len=4096 -timeout=10 CORPUS_DIR
//   tests/engine/fuzz/sql
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/Collation.h"
#include "engine/sql/Tokenizer.h"
#include "engine/sql/Translator.h"

namespace {

sqlite3* database() {
    static sqlite3* db = [] {
        sqlite3* d = nullptr;
        if (sqlite3_open(":memory:", &d) != SQLITE_OK) __builtin_trap();
        varnel::engine::registerCollation(d);
        sqlite3_db_config(d, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
        sqlite3_db_config(d, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
        sqlite3_exec(d,
                     "CREATE TABLE t (F1 TEXT, F2 REAL); CREATE TABLE \"表一\" (F1 TEXT, F2 TEXT);"
                     "CREATE TABLE \"表二\" (F1 TEXT, F2 TEXT);",
                     nullptr, nullptr, nullptr);
        return d;
    }();
    return db;
}

void prepare(const std::string& text) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(database(), text.c_str(), static_cast<int>(text.size()), &st, nullptr);
    sqlite3_finalize(st);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace varnel::engine;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto plan = sql::translate(text);
    if (!plan) {
        if (plan.status().message().empty()) __builtin_trap();
        return 0;
    }
    switch (plan->kind) {
        case sql::Plan::Kind::Query:
        case sql::Plan::Kind::MakeTable:
            prepare(plan->select.plainSql());
            prepare(plan->select.runSql(static_cast<int>(plan->select.itemText.size())));
            break;
        case sql::Plan::Kind::Statement:
            // Prepared only: nothing runs, so the tables stay as they are.
            prepare(plan->sql);
            break;
        case sql::Plan::Kind::Import:
        case sql::Plan::Kind::AddIdentity:
            break;
    }
    return 0;
}
