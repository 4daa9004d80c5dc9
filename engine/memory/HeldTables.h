// Tables the engine read in itself, kept in memory beside the work database.
//
// A table made by reading a workbook sheet or a text file holds only text
// (every column but the identity one has text affinity), so the rows the
// import stored can be kept as they were bound: one run of bytes and the end
// of every cell. The comparisons and de-duplications of the pages then run
// over these rows (operators/) instead of reading them back out of SQLite's
// B-trees, which costs several times more than the work itself.
//
// What is held must be exactly what the database holds. Every database is
// known by its file (device, inode, size, times and the change counter SQLite
// keeps in its header, which moves with every committed write); the held tables of
// a database count only while that stamp is the one the engine saw after its
// own last statement. A statement that may change a held table forgets it;
// a file changed by anyone else forgets everything held for it.
//
// In a scratch database (one the program made for itself and deletes when
// done) a held table's rows, its indexes and an identity column given to it
// may be left unstored: the engine's own roads do not need them in the
// database, and they are stored the moment any other statement (or a look at
// the table's fields, or a copy of the file) needs them. The table itself is
// always in the database, so its name and columns are SQLite's to describe.
// Past the hold limit (Options.h) such a table keeps its rows in a temporary
// file mapped in their place (HeldTable::spill) instead.
//
// Every call takes the registry's own lock; which statements run at once,
// and when what is held is checked against the file, is StatementTurn.h's.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Driver.h"
#include "engine/memory/BigArray.h"

namespace varnel::engine {

// One value of a held row: NULL, a text, or a number of the identity column.
// (A row SQLite gives in their place also has Real, a number of any other
// kind: the executor sends both kinds of rows the same way.)
struct HeldValue {
    enum class Kind { Null, Text, Integer, Real } kind = Kind::Null;
    std::string_view text;
    long long integer = 0;
    double real = 0;
};

// The rows of one table, in stored (rowid) order. Each row is its cells one
// after the other, each cell its length plus one as a variable-length number
// (0 for NULL) and then its bytes; a row is found by where it starts. A table
// that was given an identity column has it last, computed from the row's
// place (the identity numbers rows in stored order: seed, seed + step, ...).
class HeldTable {
  public:
    explicit HeldTable(std::vector<Column> columns);

    // The columns whose cells are stored (all but the identity one).
    std::size_t width() const { return columns_.size(); }
    std::size_t rows() const { return data_->starts.size(); }
    // Every column as the table in the database has it, the identity one last.
    std::vector<Column> columns() const;
    // The column called `name` (ASCII letters without regard to case, as
    // SQLite compares names), or -1. The identity column is width().
    int columnIndex(std::string_view name) const;
    bool hasIdentity() const { return identity_.has_value(); }
    bool isIdentity(int column) const { return identity_ && column == static_cast<int>(width()); }
    // The same rows with an identity column `name` added.
    std::shared_ptr<HeldTable> withIdentity(const std::string& name, long long seed,
                                            long long step) const;
    // A table of some of `source`'s rows (addRowOf), with all its stored
    // columns in their order under `columns`' names: the rows' bytes are
    // `source`'s, only where each row starts is its own.
    static std::shared_ptr<HeldTable> selectionOf(const HeldTable& source,
                                                  std::vector<Column> columns);
    bool addRowOf(const HeldTable& source, std::size_t row) {
        try {
            data_->starts.push_back(source.data_->starts[row]);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }

    // One stored cell (not the identity); nullopt for NULL.
    std::optional<std::string_view> cell(std::size_t row, std::size_t column) const {
        const unsigned char* p =
            reinterpret_cast<const unsigned char*>(data_->bytes->data()) + data_->starts[row];
        for (std::size_t c = 0; c < column; ++c) {
            const std::size_t n = number(p);
            p += n ? n - 1 : 0;
        }
        const std::size_t n = number(p);
        if (n == 0) return std::nullopt;
        return std::string_view(reinterpret_cast<const char*>(p), n - 1);
    }
    // Every stored cell of a row in column order (nullopt for NULL), the row
    // walked once.
    template <typename Visit>
    void eachCell(std::size_t row, Visit&& visit) const {
        const unsigned char* p =
            reinterpret_cast<const unsigned char*>(data_->bytes->data()) + data_->starts[row];
        for (std::size_t c = 0; c < width(); ++c) {
            const std::size_t n = number(p);
            if (n == 0) {
                visit(std::optional<std::string_view>());
                continue;
            }
            visit(std::optional<std::string_view>(
                std::string_view(reinterpret_cast<const char*>(p), n - 1)));
            p += n - 1;
        }
    }
    // Whether rows `a` and `b` hold equal cells in every stored column, by
    // `equal` (NULL equals only NULL), both rows walked once side by side.
    template <typename Equal>
    bool sameRows(std::size_t a, std::size_t b, Equal&& equal) const {
        const auto* base = reinterpret_cast<const unsigned char*>(data_->bytes->data());
        const unsigned char* p = base + data_->starts[a];
        const unsigned char* q = base + data_->starts[b];
        for (std::size_t c = 0; c < width(); ++c) {
            const std::size_t n = number(p), m = number(q);
            if ((n == 0) != (m == 0)) return false;
            if (n && !equal(std::string_view(reinterpret_cast<const char*>(p), n - 1),
                            std::string_view(reinterpret_cast<const char*>(q), m - 1)))
                return false;
            p += n ? n - 1 : 0;
            q += m ? m - 1 : 0;
        }
        return true;
    }
    // One value, the identity column's included.
    HeldValue value(std::size_t row, std::size_t column) const {
        if (isIdentity(static_cast<int>(column)))
            return {HeldValue::Kind::Integer,
                    {},
                    identity_->seed + static_cast<long long>(row) * identity_->step};
        const auto text = cell(row, column);
        if (!text) return {};
        return {HeldValue::Kind::Text, *text, 0};
    }
    long long identityOf(std::size_t row) const {
        return identity_->seed + static_cast<long long>(row) * identity_->step;
    }

    // Asks ahead for where a row starts, and then for the row itself.
    void prefetchStart(std::size_t row) const { __builtin_prefetch(&data_->starts[row]); }
    void prefetchRow(std::size_t row) const {
        __builtin_prefetch(data_->bytes->data() + data_->starts[row]);
    }

    // Adds the next cell (rows are whole after `width()` cells). False once
    // the table would pass the size a table may be held at (or when its
    // bytes are another table's); the caller then drops it.
    bool add(std::optional<std::string_view> text) {
        if (selection_) return false;
        Data& d = *data_;
        BigArray<char>& bytes = *d.bytes;
        if (next_ == 0) {
            try {
                d.starts.push_back(static_cast<std::uint32_t>(bytes.size()));
            } catch (const std::bad_alloc&) {
                return false;
            }
        }
        next_ = next_ + 1 == width() ? 0 : next_ + 1;
        const std::size_t length = text ? text->size() : 0;
        if (bytes.size() + length + 10 >= kLimit) return false;
        char head[10];
        const std::size_t used =
            static_cast<std::size_t>(putNumber(head, text ? length + 1 : 0) - head);
        try {
            bytes.append(head, used);
            if (length) bytes.append(text->data(), length);
        } catch (const std::bad_alloc&) {
            return false;  // holding is a speed-up: the table is simply not held
        }
        return true;
    }

    // Adds a whole row, cell c being `cellOf(c)` (nullopt: NULL): the same as
    // width() calls of add(), the row's room asked for once. Only between rows.
    template <typename CellOf>
    bool addRow(CellOf&& cellOf) {
        if (selection_ || next_ != 0) return false;
        std::size_t size = 0;
        for (std::size_t c = 0; c < width(); ++c) {
            const std::optional<std::string_view> text = cellOf(c);
            size += text ? text->size() + headerBytes(text->size() + 1) : 1;
        }
        Data& d = *data_;
        BigArray<char>& bytes = *d.bytes;
        if (bytes.size() + size >= kLimit) return false;
        char* out = nullptr;
        try {
            d.starts.push_back(static_cast<std::uint32_t>(bytes.size()));
            out = bytes.extend(size);
        } catch (const std::bad_alloc&) {
            return false;
        }
        for (std::size_t c = 0; c < width(); ++c) {
            const std::optional<std::string_view> text = cellOf(c);
            out = putNumber(out, text ? text->size() + 1 : 0);
            if (text && !text->empty()) {
                copyCell(out, text->data(), text->size());
                out += text->size();
            }
        }
        return true;
    }

    // The bytes of memory the table holds: a selection counts only its own
    // part (the bytes are its source's), a spilled table only where its rows
    // start (its rows are in the file cache).
    std::size_t memoryBytes() const {
        return (selection_ || data_->bytes->spilled() ? 0 : data_->bytes->usedBytes()) +
               data_->starts.usedBytes();
    }
    // Moves the rows' bytes into a temporary file mapped in their place
    // (BigArray::spill): the same rows, read back through the system's file
    // cache. False (nothing moved) for a selection or when no file could be
    // written.
    bool spill() { return !selection_ && data_->bytes->spill(); }
    bool spilled() const { return !selection_ && data_->bytes->spilled(); }

  private:
    static constexpr std::size_t kLimit = 0xFFFFFFFFu;  // starts are 32-bit

    // Copies a cell's `n` bytes. Most cells are a few bytes long: those
    // are moved as two words that may overlap, without a call.
    static void copyCell(char* out, const char* from, std::size_t n) {
        if (n >= 8 && n <= 16) {
            std::uint64_t head, tail;
            std::memcpy(&head, from, 8);
            std::memcpy(&tail, from + n - 8, 8);
            std::memcpy(out, &head, 8);
            std::memcpy(out + n - 8, &tail, 8);
        } else if (n >= 4 && n < 8) {
            std::uint32_t head, tail;
            std::memcpy(&head, from, 4);
            std::memcpy(&tail, from + n - 4, 4);
            std::memcpy(out, &head, 4);
            std::memcpy(out + n - 4, &tail, 4);
        } else if (n < 4) {
            for (std::size_t i = 0; i < n; ++i) out[i] = from[i];
        } else {
            std::memcpy(out, from, n);
        }
    }
    // Writes `n` as a variable-length number (seven bits a byte, the lowest
    // first, the top bit set on all but the last) and gives the byte after it.
    static char* putNumber(char* out, std::size_t n) {
        do {
            *out++ = static_cast<char>((n & 0x7F) | (n > 0x7F ? 0x80 : 0));
            n >>= 7;
        } while (n);
        return out;
    }
    // How many bytes the variable-length number `n` takes.
    static std::size_t headerBytes(std::size_t n) {
        std::size_t used = 1;
        while (n > 0x7F) n >>= 7, ++used;
        return used;
    }
    // Reads a variable-length number and moves past it.
    static std::size_t number(const unsigned char*& p) {
        std::size_t n = 0;
        for (int shift = 0;; shift += 7) {
            const unsigned char b = *p++;
            n |= std::size_t(b & 0x7F) << shift;
            if (!(b & 0x80)) return n;
        }
    }

    struct Data {
        // Written once in order and read mostly in order: small pages.
        std::shared_ptr<BigArray<char>> bytes =
            std::make_shared<BigArray<char>>(BigArray<char>::Pages::Small);
        BigArray<std::uint32_t> starts{BigArray<std::uint32_t>::Pages::Small};
    };
    struct Identity {
        std::string name;
        long long seed, step;
    };

    std::vector<Column> columns_;
    std::shared_ptr<Data> data_;  // shared with the same rows given an identity
    std::optional<Identity> identity_;
    std::size_t next_ = 0;    // the column of the next cell added
    bool selection_ = false;  // the bytes are another table's
};

// The process's held tables, per database file.
namespace held {

// Whether statements may leave indexes on held tables of this database
// unbuilt until a statement needs them (see above). For the databases the
// program makes in its own run folder.
void markScratch(const std::string& databaseKey);

// Before a statement: forgets everything held for the database when its file
// is no longer the one the engine last saw.
void validate(const std::string& databaseKey, const std::string& path);
// After a statement (or the part of it that held the database) that changed
// no held table: the file as it is now is the one the held tables belong to,
// unless `othersWrote`, asked after the file is looked at, says someone else
// wrote to it meanwhile; then everything held for it is forgotten.
void restamp(const std::string& databaseKey, const std::string& path,
             const std::function<bool()>& othersWrote);

void keep(const std::string& databaseKey, const std::string& table,
          std::shared_ptr<const HeldTable> rows);
std::shared_ptr<const HeldTable> find(const std::string& databaseKey, const std::string& table);
// Forgets one table (and the indexes waiting to be built on it), or all.
void forget(const std::string& databaseKey, const std::string& table);
void forgetAll(const std::string& databaseKey);

// Work on a held table accepted but not yet done in the database: an index
// (its SQLite text), an identity column (held already, see HeldTable), or the
// table's rows themselves (the table is in the database, empty, and `rows`
// are what it holds).
struct PendingWork {
    std::string name;  // the index's; the identity column's
    std::string table;
    std::string sql;  // an index: SQLite's text
    bool identity = false;
    long long seed = 1, step = 1;
    std::shared_ptr<const HeldTable> rows;  // the rows to store, or null

    bool fill() const { return rows != nullptr; }
};
// Whether the database is one the program made for itself (markScratch).
bool isScratch(const std::string& databaseKey);

// The database's two locks, for StatementTurn and FileTurn only (the model
// is stated in StatementTurn.h). They live as long as the process.
std::shared_mutex& fileLock(const std::string& databaseKey);
std::shared_mutex& statementLock(const std::string& databaseKey);
// The bytes of memory the process's held tables take (HeldTable::memoryBytes).
std::size_t heldBytes();
// Whether a table of `growing` bytes being made may still be held only in
// memory: what the process holds, with it, stays within its limit. Rows
// held only cannot be let go, so past the limit they are spilled
// (fitsHeldOnly) or, when even that does not fit, stored.
bool mayHoldOnly(std::size_t growing);
// Whether a table held only fits: what it holds in memory stays within the
// limit (mayHoldOnly), once its rows are spilled (HeldTable::spill) if they
// alone would pass it.
bool fitsHeldOnly(HeldTable& table);
// Whether a table being held only may take its next row, after `rowsBefore`:
// asked of fitsHeldOnly every 65,536 rows.
inline bool mayGrowHeldOnly(long long rowsBefore, HeldTable& table) {
    return (rowsBefore + 1) % 65536 != 0 || fitsHeldOnly(table);
}
// Whether an index statement for `table` may wait (a scratch database, the
// table held).
bool mayDefer(const std::string& databaseKey, const std::string& table);
bool isPendingName(const std::string& databaseKey, const std::string& name);
void defer(const std::string& databaseKey, PendingWork index);
// Takes the waiting work whose table or name is one of `names` (ASCII
// letters without regard to case; an identity column and rows by their table
// only), or with `all` every one, in the order it was accepted. With
// `identitiesOnly`, only identity columns. Whatever work is taken on a table
// takes the table's waiting rows along (they come first).
std::vector<PendingWork> takePending(const std::string& databaseKey,
                                     const std::vector<std::string>& names, bool all = false,
                                     bool identitiesOnly = false);
// Puts work taken but not done back, ahead of what waits.
void putBack(const std::string& databaseKey, std::vector<PendingWork> work);
// Whether an identity column on `table` waits.
bool hasPendingIdentity(const std::string& databaseKey, const std::string& table);

}  // namespace held
}  // namespace varnel::engine
