#include "engine/exec/WaitingWork.h"

#include "engine/exec/BulkImport.h"
#include "engine/exec/Executor.h"
#include "engine/exec/Sqlite.h"
#include "engine/memory/HeldTables.h"

namespace varnel::engine {

using sql::Plan;
using sql::quoteIdentifier;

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

std::vector<std::string> namesIn(const std::vector<sql::Token>& t) {
    std::vector<std::string> names;
    for (const sql::Token& token : t)
        if (token.isIdentifier()) names.push_back(token.text);
    return names;
}

}  // namespace varnel::engine
