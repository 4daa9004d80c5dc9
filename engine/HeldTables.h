// Tables the engine read in itself, kept in memory beside the work database.
//
// A table made by reading a workbook sheet or a text file holds only text
// (every column but the identity one has text affinity), so the rows the
// import stored can be kept as they were bound: one run of bytes and the end
// of every cell. The comparisons and de-duplications of the pages then run
// over these rows (HeldJoins.h) instead of reading them back out of SQLite's
// B-trees, which costs several times more than the work itself.
//
// What is held must be exactly what the database holds. Every database is
// known by its file (device, inode, size and the change counter SQLite keeps
// in its header, which moves with every committed write); the held tables of
// a database count only while that stamp is the one the engine saw after its
// own last statement. A statement that may change a held table forgets it;
// a file changed by anyone else forgets everything held for it.
//
// Indexes on a held table may be left unbuilt in a scratch database (one the
// program made for itself and deletes when done): the engine's own roads do
// not need them, and they are built the moment any other statement names
// their table.
//
// Thread-safe: every call takes the registry's lock.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/BigArray.h"

namespace varnel::engine {

// The rows of one table, in stored (rowid) order.
class HeldTable {
  public:
    explicit HeldTable(std::vector<std::string> columns);

    std::size_t width() const { return columns_.size(); }
    std::size_t rows() const { return width() ? ends_.size() / width() : 0; }
    const std::vector<std::string>& columns() const { return columns_; }
    // The column called `name` (ASCII letters without regard to case, as
    // SQLite compares names), or -1.
    int columnIndex(std::string_view name) const;

    // One cell; nullopt for NULL.
    std::optional<std::string_view> cell(std::size_t row, std::size_t column) const {
        const std::size_t i = row * width() + column;
        const std::uint32_t end = ends_[i];
        if (end & kNull) return std::nullopt;
        const std::uint32_t begin = i ? ends_[i - 1] & ~kNull : 0;
        return std::string_view(bytes_.data() + begin, end - begin);
    }

    // Asks the memory of one cell (its end and its first bytes) ahead.
    void prefetchCell(std::size_t row, std::size_t column) const {
        const std::size_t i = row * width() + column;
        __builtin_prefetch(&ends_[i]);
        if (i) __builtin_prefetch(&ends_[i - 1]);
    }

    // Adds one cell of the row being built (rows are whole after `width()`
    // cells). False once the table would pass the size a table may be held
    // at; the caller then drops it.
    bool add(std::optional<std::string_view> text) {
        if (!text) {
            ends_.push_back(static_cast<std::uint32_t>(bytes_.size()) | kNull);
            return true;
        }
        if (bytes_.size() + text->size() >= kLimit) return false;
        bytes_.append(text->data(), text->size());
        ends_.push_back(static_cast<std::uint32_t>(bytes_.size()));
        return true;
    }

    std::size_t memoryBytes() const { return bytes_.mappedBytes() + ends_.mappedBytes(); }

  private:
    static constexpr std::uint32_t kNull = 0x80000000u;
    static constexpr std::size_t kLimit = 0x7FFFFFFFu;  // offsets keep the top bit for NULL

    std::vector<std::string> columns_;
    BigArray<char> bytes_;
    BigArray<std::uint32_t> ends_;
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
// After a statement that changed no held table: the file as it is now is
// the one the held tables belong to.
void restamp(const std::string& databaseKey, const std::string& path);

void keep(const std::string& databaseKey, const std::string& table,
          std::shared_ptr<const HeldTable> rows);
std::shared_ptr<const HeldTable> find(const std::string& databaseKey, const std::string& table);
// Forgets one table (and the indexes waiting to be built on it), or all.
void forget(const std::string& databaseKey, const std::string& table);
void forgetAll(const std::string& databaseKey);

// Compaction: the copy just made holds what the file held, so what is held
// may carry over to the file that replaces it (carried() after the swap).
void compacted(const std::string& databaseKey, const std::string& path);
void carried(const std::string& databaseKey, const std::string& path);

// An index whose statement has been accepted but not yet run.
struct PendingIndex {
    std::string name;
    std::string table;
    std::string sql;  // SQLite's text
};
// Whether an index statement for `table` may wait (a scratch database, the
// table held).
bool mayDefer(const std::string& databaseKey, const std::string& table);
bool isPendingIndexName(const std::string& databaseKey, const std::string& name);
void defer(const std::string& databaseKey, PendingIndex index);
// Takes the waiting indexes whose table or name is one of `names` (ASCII
// letters without regard to case).
std::vector<PendingIndex> takePending(const std::string& databaseKey,
                                      const std::vector<std::string>& names);

}  // namespace held
}  // namespace varnel::engine
