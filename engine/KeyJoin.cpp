/*
 * Runs two kinds of make-table statement as an in-memory hash join: the pairs of rows with equal
 * keys, and the outer rows whose key the inner table lacks. The statement's tokens are first
 * matched against the two shapes, then the columns it names are checked against the database, and
 * last the join itself runs. The run reads the inner table once into a key table and an array of
 * cells, then scans the outer table and inserts result rows as it goes. It inserts into a target
 * that must already exist, and it relies on both earlier steps having succeeded for the same join.
 */
#include "engine/KeyJoin.h"

#include <sqlite3.h>

#include <cstdint>
#include <functional>

#include "common/Text.h"
#include "engine/Collation.h"
#include "engine/Sqlite.h"
#include "engine/Tokenizer.h"
#include "engine/Translator.h"

namespace varnel::engine {
namespace {

using sql::quoteIdentifier;
using sql::Token;

bool sameName(const std::string& a, const std::string& b) {
    return asciiLower(a) == asciiLower(b);
}

// Walks the tokens of one statement; every step either matches and moves on
// or leaves the match failed.
class Matcher {
  public:
    // Keeps a reference, so the token vector must outlive the matcher.
    explicit Matcher(const std::vector<Token>& tokens) : t_(tokens) {}

    // A single-token step that fails leaves the position alone, which lets a caller try an
    // optional token and go on. The steps made of several tokens do not rewind, so after one of
    // those fails the whole match must be given up.
    bool word(std::string_view keyword) {
        if (i_ < t_.size() && t_[i_].isWord(keyword)) return ++i_, true;
        return false;
    }
    bool punct(std::string_view symbol) {
        if (i_ < t_.size() && t_[i_].isPunct(symbol)) return ++i_, true;
        return false;
    }
    bool name(std::string& out) {
        if (i_ >= t_.size() || !t_[i_].isIdentifier()) return false;
        out = t_[i_++].text;
        return true;
    }
    // table.column or [table]![column]
    bool qualified(std::string& table, std::string& column) {
        return name(table) && (punct(".") || punct("!")) && name(column);
    }
    // (x.k = y.k) or x.k = y.k
    bool equality(std::string& t1, std::string& c1, std::string& t2, std::string& c2) {
        // The parentheses are optional, but an opening one makes the closing one required.
        const bool open = punct("(");
        if (!qualified(t1, c1) || !punct("=") || !qualified(t2, c2)) return false;
        return !open || punct(")");
    }
    bool atEnd() const { return i_ == t_.size(); }

  private:
    const std::vector<Token>& t_;
    std::size_t i_ = 0;
};

// The key of `outer` and of `inner` in an equality written either way round.
bool keysOf(const std::string& t1, const std::string& c1, const std::string& t2,
            const std::string& c2, KeyJoin& join) {
    // Needs join.outer and join.inner set beforehand. For FROM a, b both a.k = b.j and b.j = a.k
    // give outerKey k and innerKey j; an equality with both sides in one table fits neither test
    // and is refused.
    if (sameName(t1, join.outer) && sameName(t2, join.inner)) {
        join.outerKey = c1;
        join.innerKey = c2;
        return true;
    }
    if (sameName(t2, join.outer) && sameName(t1, join.inner)) {
        join.outerKey = c2;
        join.innerKey = c1;
        return true;
    }
    return false;
}

bool columnMatches(sqlite3* db, const std::string& table, const std::string& column,
                   bool keyColumn) {
    const char *type = nullptr, *collation = nullptr;
    int notNull = 0, primaryKey = 0, autoIncrement = 0;
    // A column that cannot be found in the main database makes the lookup fail, and the join is
    // then declined.
    if (sqlite3_table_column_metadata(db, "main", table.c_str(), column.c_str(), &type,
                                      &collation, &notNull, &primaryKey,
                                      &autoIncrement) != SQLITE_OK)
        return false;
    // An output column needs only to exist, since its values are copied with their storage class
    // and never compared.
    if (!keyColumn) return true;
    // Text affinity (no "INT" before a "TEXT"), compared by the collation.
    const std::string declared = asciiUpper(type ? type : "");
    // Stricter than text affinity itself: a VARCHAR column has that affinity too, but is turned
    // down because its type lacks "TEXT".
    return declared.find("INT") == std::string::npos &&
           declared.find("TEXT") != std::string::npos && collation &&
           sqlite3_stricmp(collation, kCollationName) == 0;
}

// A value of the inner table kept for the rows it joins: its storage class
// and its bytes (text in the arena) or number.
struct Cell {
    int type = SQLITE_NULL;
    std::uint32_t length = 0;
    // An offset and not a pointer, because the arena may move its bytes while it still grows.
    std::size_t offset = 0;
    sqlite3_int64 integer = 0;
    double real = 0;
};

// Collation keys of the inner table, each with the rows that hold it in
// stored order. Open addressing over a power-of-two table of entry numbers.
class KeyTable {
  public:
    // Marks a free slot, an entry without rows and the end of a row chain alike, so no real row or
    // entry may have this number.
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    explicit KeyTable(std::size_t expected) {
        // At least twice as many slots as expected keys, and a power of two so that a mask can
        // replace the remainder. For 3000 expected rows the size doubles from 1024 to 8192, the
        // first power of two not below 6000.
        std::size_t size = 1024;
        while (size < expected * 2) size *= 2;
        slots_.assign(size, kNone);
    }

    // Adds row `row` under `key`.
    void add(const std::string& key, std::uint32_t row) {
        const std::uint32_t e = findOrInsert(key);
        // Rows skipped by the resize get kNone, so a row ends its chain until a later one is
        // linked behind it.
        if (next_.size() <= row) next_.resize(row + 1, kNone);
        Entry& entry = entries_[e];
        // Appending at the tail keeps the order of adding. Rows 0, 3 and 5 under one key give head
        // 0, next_[0] = 3, next_[3] = 5 and tail 5. A row may be added once only, as it has a
        // single link.
        if (entry.head == kNone)
            entry.head = row;
        else
            next_[entry.tail] = row;
        entry.tail = row;
    }
    // The first row holding `key`, or kNone.
    std::uint32_t first(const std::string& key) const {
        const std::uint32_t e = find(key, hashOf(key));
        return e == kNone ? kNone : entries_[e].head;
    }
    std::uint32_t next(std::uint32_t row) const { return row < next_.size() ? next_[row] : kNone; }

  private:
    struct Entry {
        // Kept so that grow() can place entries again without reading their keys, and so that most
        // unequal keys are told apart before their bytes are compared.
        std::uint64_t hash;
        std::uint64_t offset;
        std::uint32_t length;
        std::uint32_t head = kNone, tail = kNone;
    };

    static std::uint64_t hashOf(const std::string& key) {
        return std::hash<std::string_view>()(key);
    }
    std::uint32_t find(const std::string& key, std::uint64_t hash) const {
        const std::size_t mask = slots_.size() - 1;
        // Linear probing stops at the first free slot. It ends because findOrInsert() keeps at
        // least half of the slots free and entries are never removed.
        for (std::size_t s = hash & mask;; s = (s + 1) & mask) {
            const std::uint32_t e = slots_[s];
            if (e == kNone) return kNone;
            const Entry& entry = entries_[e];
            if (entry.hash == hash && entry.length == key.size() &&
                keys_.compare(entry.offset, entry.length, key) == 0)
                return e;
        }
    }
    std::uint32_t findOrInsert(const std::string& key) {
        const std::uint64_t hash = hashOf(key);
        if (std::uint32_t e = find(key, hash); e != kNone) return e;
        // Grows before the table would be more than half full: with 1024 slots the 513th key
        // triggers it. The mask and slot must be worked out afterwards, since growing changes
        // both.
        if ((entries_.size() + 1) * 2 > slots_.size()) grow();
        const std::size_t mask = slots_.size() - 1;
        std::size_t s = hash & mask;
        while (slots_[s] != kNone) s = (s + 1) & mask;
        slots_[s] = static_cast<std::uint32_t>(entries_.size());
        entries_.push_back({hash, keys_.size(), static_cast<std::uint32_t>(key.size())});
        keys_ += key;
        return slots_[s];
    }
    void grow() {
        std::vector<std::uint32_t> bigger(slots_.size() * 2, kNone);
        const std::size_t mask = bigger.size() - 1;
        // Only the slots are rebuilt; entry numbers, and with them the row chains, stay as they
        // were.
        for (std::uint32_t e = 0; e < entries_.size(); ++e) {
            std::size_t s = entries_[e].hash & mask;
            while (bigger[s] != kNone) s = (s + 1) & mask;
            bigger[s] = e;
        }
        slots_.swap(bigger);
    }

    std::vector<std::uint32_t> slots_;
    std::vector<Entry> entries_;
    std::string keys_;
    std::vector<std::uint32_t> next_;
};

std::string selectList(const std::string& key, const std::vector<std::string>& columns,
                       const std::string& table) {
    // The key is always result column 0, so the requested columns start at 1; the readers in
    // runKeyJoin() count on this.
    std::string text = "SELECT " + quoteIdentifier(key);
    for (const std::string& c : columns) text += ", " + quoteIdentifier(c);
    // NOT INDEXED: the table's own order (an index on the key would give
    // the key's order instead).
    return text + " FROM " + quoteIdentifier(table) + " NOT INDEXED";
}

}  // namespace

std::optional<KeyJoin> recogniseKeyJoin(std::string_view statement) {
    auto tokens = sql::tokenize(statement);
    if (!tokens) return std::nullopt;
    Matcher m(*tokens);
    KeyJoin join;
    if (!m.word("SELECT")) return std::nullopt;
    // The select list comes before the table names, so its items wait here until it is known which
    // table is outer and which is inner.
    std::vector<std::pair<std::string, std::string>> items;
    do {
        std::string table, column;
        if (!m.qualified(table, column)) return std::nullopt;
        items.emplace_back(table, column);
    } while (m.punct(","));
    if (!m.word("INTO") || !m.name(join.target) || !m.word("FROM") || !m.name(join.outer))
        return std::nullopt;
    std::string t1, c1, t2, c2;
    // A comma after the first table means the pairs form; without one, only the NOT IN form is
    // accepted.
    if (m.punct(",")) {
        join.kind = KeyJoin::Kind::Pairs;
        if (!m.name(join.inner) || !m.word("WHERE") || !m.equality(t1, c1, t2, c2) ||
            !keysOf(t1, c1, t2, c2, join))
            return std::nullopt;
    } else {
        join.kind = KeyJoin::Kind::Missing;
        std::string outerTable, outerKey, innerTable, innerKey;
        if (!m.word("WHERE") || !m.punct("(") || !m.qualified(outerTable, outerKey) ||
            !m.word("NOT") || !m.word("IN") || !m.punct("(") || !m.word("SELECT") ||
            !m.qualified(innerTable, innerKey) || !m.word("FROM") || !m.name(join.inner) ||
            !m.word("WHERE") || !m.equality(t1, c1, t2, c2) || !m.punct(")") || !m.punct(")"))
            return std::nullopt;
        // The columns around NOT IN must be the very ones in the equality. With a.k NOT IN (SELECT
        // b.j ... WHERE (a.k = b.k)) the statement asks something else, and it is refused.
        if (!sameName(outerTable, join.outer) || !sameName(innerTable, join.inner) ||
            !keysOf(t1, c1, t2, c2, join) || !sameName(join.outerKey, outerKey) ||
            !sameName(join.innerKey, innerKey))
            return std::nullopt;
    }
    // A table joined to itself is refused, because a column's table name could not tell the two
    // sides apart.
    if (!m.atEnd() || sameName(join.outer, join.inner)) return std::nullopt;
    for (const auto& [table, column] : items) {
        const bool inner = sameName(table, join.inner);
        if (!inner && !sameName(table, join.outer)) return std::nullopt;
        // A missing row has no inner partner to take a value from.
        if (inner && join.kind == KeyJoin::Kind::Missing) return std::nullopt;
        join.columns.push_back({inner, column});
    }
    return join;
}

bool keyJoinApplies(sqlite3* db, const KeyJoin& join) {
    // Both keys must be text under the work collation, because the run compares collation keys in
    // place of SQLite's own comparison.
    if (!columnMatches(db, join.outer, join.outerKey, true) ||
        !columnMatches(db, join.inner, join.innerKey, true))
        return false;
    for (const KeyJoin::Output& c : join.columns)
        if (!columnMatches(db, c.inner ? join.inner : join.outer, c.column, false)) return false;
    return true;
}

Status runKeyJoin(sqlite3* db, const KeyJoin& join) {
    std::vector<std::string> outerColumns, innerColumns;
    std::vector<int> slot;  // per output column: its place among its table's columns
    // Splits the select list by table. For a.x, b.y, a.z the outer list is x, z, the inner list is
    // y, and the slots are 0, 0, 1.
    for (const KeyJoin::Output& c : join.columns) {
        auto& list = c.inner ? innerColumns : outerColumns;
        slot.push_back(static_cast<int>(list.size()));
        list.push_back(c.column);
    }

    // The inner table: its keys, and for pairs the values the output takes.
    std::size_t expected = 0;
    {
        Stmt count;
        // The count is only a size hint: if it fails, expected stays 0 and the key table grows as
        // needed.
        if (count.prepare(db, "SELECT count(*) FROM " + quoteIdentifier(join.inner)) ==
                SQLITE_OK &&
            sqlite3_step(count.get()) == SQLITE_ROW)
            expected = static_cast<std::size_t>(sqlite3_column_int64(count.get(), 0));
    }
    KeyTable keys(expected);
    std::vector<Cell> cells;
    cells.reserve(expected * innerColumns.size());
    std::string arena;
    {
        Stmt scan;
        if (int rc = scan.prepare(db, selectList(join.innerKey, innerColumns, join.inner));
            rc != SQLITE_OK)
            return sqliteError(db, rc);
        std::uint32_t row = 0;
        int rc;
        while ((rc = sqlite3_step(scan.get())) == SQLITE_ROW) {
            // An empty key equals nothing, so its row can neither pair nor rule out an outer row.
            // It takes no row number either, which keeps the cells dense: row r begins at r times
            // the number of inner columns.
            if (sqlite3_column_type(scan.get(), 0) == SQLITE_NULL) continue;
            const auto* key = sqlite3_column_text(scan.get(), 0);
            const int keyLength = sqlite3_column_bytes(scan.get(), 0);
            keys.add(collationKey(std::string_view(reinterpret_cast<const char*>(key),
                                                   static_cast<std::size_t>(keyLength))),
                     row);
            for (std::size_t i = 0; i < innerColumns.size(); ++i) {
                const int col = static_cast<int>(i) + 1;
                Cell cell;
                cell.type = sqlite3_column_type(scan.get(), col);
                if (cell.type == SQLITE_INTEGER) {
                    cell.integer = sqlite3_column_int64(scan.get(), col);
                } else if (cell.type == SQLITE_FLOAT) {
                    cell.real = sqlite3_column_double(scan.get(), col);
                } else if (cell.type != SQLITE_NULL) {
                    const void* bytes = cell.type == SQLITE_BLOB
                                            ? sqlite3_column_blob(scan.get(), col)
                                            : sqlite3_column_text(scan.get(), col);
                    // The length is asked for after the text or blob was fetched, so that it
                    // counts the bytes of that form. They are copied because SQLite's pointer does
                    // not last past the next step.
                    cell.length = static_cast<std::uint32_t>(sqlite3_column_bytes(scan.get(), col));
                    cell.offset = arena.size();
                    arena.append(static_cast<const char*>(bytes), cell.length);
                }
                cells.push_back(cell);
            }
            ++row;
        }
        if (rc != SQLITE_DONE) return sqliteError(db, rc);
    }

    // No column names are given, so the target's columns must match the select list in number and
    // order.
    std::string text = "INSERT INTO " + quoteIdentifier(join.target) + " VALUES (";
    for (std::size_t i = 0; i < join.columns.size(); ++i) text += i ? ",?" : "?";
    Stmt insert;
    if (int rc = insert.prepare(db, text + ")"); rc != SQLITE_OK) return sqliteError(db, rc);
    Stmt scan;
    if (int rc = scan.prepare(db, selectList(join.outerKey, outerColumns, join.outer));
        rc != SQLITE_OK)
        return sqliteError(db, rc);
    sqlite3_stmt* in = insert.get();
    sqlite3_stmt* out = scan.get();

    // Inserts one result row, taking outer values from the row the scan stands on, so it must run
    // before the scan steps on. The missing form passes 0, which is never used because that form
    // has no inner columns.
    auto emit = [&](std::uint32_t innerRow) -> int {
        for (std::size_t i = 0; i < join.columns.size(); ++i) {
            const int param = static_cast<int>(i) + 1;
            if (!join.columns[i].inner) {
                sqlite3_bind_value(in, param, sqlite3_column_value(out, slot[i] + 1));
                continue;
            }
            // With two inner columns, row 3 and slot 1 lead to cell 7.
            const Cell& cell = cells[innerRow * innerColumns.size() + slot[i]];
            switch (cell.type) {
                case SQLITE_INTEGER:
                    sqlite3_bind_int64(in, param, cell.integer);
                    break;
                case SQLITE_FLOAT:
                    sqlite3_bind_double(in, param, cell.real);
                    break;
                case SQLITE_TEXT:
                    // SQLite may use the bytes in place: the arena is complete before the first
                    // insert and outlives the statement.
                    sqlite3_bind_text(in, param, arena.data() + cell.offset,
                                      static_cast<int>(cell.length), SQLITE_STATIC);
                    break;
                case SQLITE_BLOB:
                    sqlite3_bind_blob(in, param, arena.data() + cell.offset,
                                      static_cast<int>(cell.length), SQLITE_STATIC);
                    break;
                default:
                    sqlite3_bind_null(in, param);
            }
        }
        const int rc = sqlite3_step(in);
        // The statement must be reset before values can be bound to it again for the next row.
        if (rc == SQLITE_DONE) sqlite3_reset(in);
        return rc;
    };

    int rc;
    while ((rc = sqlite3_step(out)) == SQLITE_ROW) {
        std::uint32_t match = KeyTable::kNone;
        const bool empty = sqlite3_column_type(out, 0) == SQLITE_NULL;
        if (!empty) {
            const auto* key = sqlite3_column_text(out, 0);
            const int keyLength = sqlite3_column_bytes(out, 0);
            match = keys.first(collationKey(std::string_view(
                reinterpret_cast<const char*>(key), static_cast<std::size_t>(keyLength))));
        }
        if (join.kind == KeyJoin::Kind::Missing) {
            // An outer row with an empty key also arrives here without a match and is kept, as NOT
            // IN over an empty set is true.
            if (match == KeyTable::kNone)
                if (int e = emit(0); e != SQLITE_DONE) return sqliteError(db, e);
            continue;
        }
        // Each inner row with the key gives one result row, in stored order; an outer row without
        // a match gives none.
        for (; match != KeyTable::kNone; match = keys.next(match))
            if (int e = emit(match); e != SQLITE_DONE) return sqliteError(db, e);
    }
    // The loop ends on an error as well as at the last row, and only the latter counts as success.
    return rc == SQLITE_DONE ? Status::ok() : sqliteError(db, rc);
}

}  // namespace varnel::engine
