/*
 * Keeps a process-wide registry of in-memory tables per database, along with the work on them that
 * is not yet done in the database file. Rows enter through keep, are read through find, and leave
 * by forget, by eviction past the memory limit, or when validate sees that the file's stamp no
 * longer matches. restamp has to follow the engine's own writes, or the next validate takes them
 * for foreign ones. Unstored rows, identity columns and indexes queue up through defer, are
 * claimed by takePending and go back by putBack if not done. One mutex guards the registry; the
 * two locks of each database are only handed out here.
 */
#include "engine/memory/HeldTables.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "common/Text.h"
#include "engine/Options.h"

namespace varnel::engine {

HeldTable::HeldTable(std::vector<Column> columns)
    : columns_(std::move(columns)), data_(std::make_shared<Data>()) {}

// The identity column goes last, so its place equals width(), the same number columnIndex gives
// for it.
std::vector<Column> HeldTable::columns() const {
    std::vector<Column> all = columns_;
    if (identity_) all.push_back({identity_->name, ColumnType::Integer});
    return all;
}

int HeldTable::columnIndex(std::string_view name) const {
    const std::string wanted = asciiLower(std::string(name));
    for (std::size_t i = 0; i < columns_.size(); ++i)
        if (asciiLower(columns_[i].name) == wanted) return static_cast<int>(i);
    // Stored columns are searched first, so one of them wins over an identity column of the same
    // name.
    if (identity_ && asciiLower(identity_->name) == wanted) return static_cast<int>(width());
    return -1;
}

std::shared_ptr<HeldTable> HeldTable::withIdentity(const std::string& name, long long seed,
                                                   long long step) const {
    // The copy shares data_ with this table, so no row is copied: only the column list and the
    // identity are the new table's own. Row 3 with seed 10 and step 5 reads as 25, computed when
    // asked for.
    auto table = std::make_shared<HeldTable>(*this);
    table->identity_ = Identity{name, seed, step};
    return table;
}

std::shared_ptr<HeldTable> HeldTable::selectionOf(const HeldTable& source,
                                                  std::vector<Column> columns) {
    auto table = std::make_shared<HeldTable>(std::move(columns));
    // Replaces the fresh, empty byte array with the source's own one, held jointly, so the
    // selection stays readable after the source is dropped. The starts remain separate and empty
    // until addRowOf fills them with offsets into those shared bytes.
    table->data_->bytes = source.data_->bytes;
    // Makes add, addRow and spill refuse, since each of them would change bytes that belong to the
    // source.
    table->selection_ = true;
    return table;
}

namespace held {
namespace {

// What a database file is at one moment: the file itself, its times, and
// SQLite's change counter (bytes 24-27 of its header, moved by every
// committed write).
struct Stamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    long long modified = 0;  // nanoseconds
    long long changed = 0;
    std::uint32_t counter = 0;
    bool operator==(const Stamp&) const = default;
};

// Gives nullopt when the file cannot be opened or is shorter than 28 bytes, as an empty file is:
// the counter's four bytes must be read whole.
std::optional<Stamp> stampOf(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    unsigned char header[4] = {};
    // Both reads use one descriptor, so they describe the same file even if the path is replaced
    // between them.
    const bool read = ::fstat(fd, &st) == 0 && ::pread(fd, header, 4, 24) == 4;
    ::close(fd);
    if (!read) return std::nullopt;
    // The counter is stored big-endian: header bytes 0, 0, 1, 2 make 258.
    return Stamp{st.st_dev,
                 st.st_ino,
                 st.st_size,
                 st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec,
                 st.st_ctim.tv_sec * 1'000'000'000LL + st.st_ctim.tv_nsec,
                 std::uint32_t(header[0]) << 24 | std::uint32_t(header[1]) << 16 |
                     std::uint32_t(header[2]) << 8 | header[3]};
}

// The most the process holds at once (EngineOptions::holdLimit); past it the
// oldest tables go and their statements run in SQLite.
std::size_t mostHeld() {
    return engineOptions().holdLimit;
}

// An entry is made on first use and outlives its tables: dropping everything leaves the locks, the
// stamp and the scratch flag in place.
struct Database {
    std::shared_mutex file, statements;
    // Empty until the first restamp; validate treats an empty stamp as a mismatch.
    std::optional<Stamp> stamp;
    bool scratch = false;
    std::map<std::string, std::shared_ptr<const HeldTable>> tables;  // by lower-case name
    std::vector<PendingWork> pending;
};

// The member functions do not lock: the caller must already hold `mutex`. Each held table has
// exactly one entry in `order`, so tables and `order` must change together.
struct Registry {
    std::mutex mutex;
    std::map<std::string, Database> databases;
    std::vector<std::pair<std::string, std::string>> order;  // (database, table), oldest first

    // `table` must already be lower-case, as the keys of `tables` and `order` are. Pending work
    // keeps the spelling it came with, so it is lowered for the comparison.
    void drop(Database& d, const std::string& key, const std::string& table) {
        d.tables.erase(table);
        std::erase_if(d.pending,
                      [&](const PendingWork& p) { return asciiLower(p.table) == table; });
        std::erase(order, std::make_pair(key, table));
    }
    void dropAll(Database& d, const std::string& key) {
        d.tables.clear();
        d.pending.clear();
        std::erase_if(order, [&](const auto& entry) { return entry.first == key; });
    }
    std::size_t heldBytes() const {
        std::size_t total = 0;
        for (const auto& [key, d] : databases)
            for (const auto& [name, rows] : d.tables) total += rows->memoryBytes();
        return total;
    }
};

Registry& registry() {
    static Registry r;
    return r;
}

}  // namespace

void markScratch(const std::string& databaseKey) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.databases[databaseKey].scratch = true;
}

// Returns without opening the file when nothing is held or waiting, as there is then nothing to
// distrust.
void validate(const std::string& databaseKey, const std::string& path) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.databases.find(databaseKey);
    if (it == r.databases.end() || (it->second.tables.empty() && it->second.pending.empty()))
        return;
    // The first test matters: two empty optionals compare equal, so without it a database never
    // stamped, whose file cannot be read either, would pass as unchanged.
    if (it->second.stamp && it->second.stamp == stampOf(path)) return;
    // Changed by someone else: what is held may no longer be what is stored,
    // and a waiting index would be built on a table that may be gone.
    r.dropAll(it->second, databaseKey);
}

void restamp(const std::string& databaseKey, const std::string& path,
             const std::function<bool()>& othersWrote) {
    // The file first, then whether anyone else wrote: a write after the look
    // at the file leaves a stamp the next statement finds changed.
    const std::optional<Stamp> now = stampOf(path);
    const bool foreign = othersWrote && othersWrote();
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.databases.find(databaseKey);
    if (it == r.databases.end()) return;
    if (foreign) {
        r.dropAll(it->second, databaseKey);
        return;
    }
    it->second.stamp = now;
}

// Does not touch the stamp, so rows kept after a write to the file survive the next validate only
// if restamp runs in between.
void keep(const std::string& databaseKey, const std::string& table,
          std::shared_ptr<const HeldTable> rows) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    Database& d = r.databases[databaseKey];
    const std::string name = asciiLower(table);
    // Work waiting on the table stays: the same table held anew (given an
    // identity column) still needs it. A new table of an old name follows a
    // DROP, which let go of the old one's.
    std::erase(r.order, std::make_pair(databaseKey, name));
    d.tables[name] = std::move(rows);
    r.order.emplace_back(databaseKey, name);
    // The oldest go first; a table whose rows or identity column are not yet
    // in its database stays (they would be lost with it).
    const std::size_t most = mostHeld();
    // With a limit of 100, tables of 40 and 50 held and one of 30 just kept, the total is 120: the
    // 40 goes and 80 remains.
    while (r.heldBytes() > most) {
        // The search stops before the last entry, the table just kept, so that one is never
        // evicted. end() - 1 is valid because the entry was added above.
        auto old = std::find_if(r.order.begin(), r.order.end() - 1, [&](const auto& entry) {
            const auto& pending = r.databases[entry.first].pending;
            return std::none_of(pending.begin(), pending.end(), [&](const PendingWork& p) {
                return (p.identity || p.fill()) && asciiLower(p.table) == entry.second;
            });
        });
        // No older table can go, so the total is left above the limit.
        if (old == r.order.end() - 1) break;
        // A copy, not a reference: drop erases this very entry from `order` while still using both
        // strings.
        const auto [oldKey, oldTable] = *old;
        r.drop(r.databases[oldKey], oldKey, oldTable);
    }
}

// The caller shares ownership of the rows, so they stay valid even if the table is forgotten or
// evicted while being read.
std::shared_ptr<const HeldTable> find(const std::string& databaseKey, const std::string& table) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.databases.find(databaseKey);
    if (it == r.databases.end()) return nullptr;
    auto t = it->second.tables.find(asciiLower(table));
    return t == it->second.tables.end() ? nullptr : t->second;
}

void forget(const std::string& databaseKey, const std::string& table) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.databases.find(databaseKey);
    if (it != r.databases.end()) r.drop(it->second, databaseKey, asciiLower(table));
}

void forgetAll(const std::string& databaseKey) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.databases.find(databaseKey);
    if (it != r.databases.end()) r.dropAll(it->second, databaseKey);
}

std::size_t heldBytes() {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.heldBytes();
}

// Exactly reaching the limit still fits: with a limit of 100 and 70 held, 30 more is accepted and
// 31 is not. The answer reserves nothing.
bool mayHoldOnly(std::size_t growing) {
    const std::size_t most = mostHeld();
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.heldBytes() + growing <= most;
}

// The table must not be in the registry yet, or its bytes would count twice. With a limit of 100
// and 60 held, a table of 40 row bytes and 10 of starts makes 110; spilled, it counts only 10 and
// fits at 70. A failed spill gives false.
bool fitsHeldOnly(HeldTable& table) {
    return mayHoldOnly(table.memoryBytes()) || (table.spill() && mayHoldOnly(table.memoryBytes()));
}

// The registry lock is released on return, so the caller waits on the file lock without blocking
// the registry.
std::shared_mutex& fileLock(const std::string& databaseKey) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.databases[databaseKey].file;  // never erased: the reference stays good
}

std::shared_mutex& statementLock(const std::string& databaseKey) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.databases[databaseKey].statements;  // never erased: the reference stays good
}

bool isScratch(const std::string& databaseKey) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.databases.find(databaseKey);
    return it != r.databases.end() && it->second.scratch;
}

bool mayDefer(const std::string& databaseKey, const std::string& table) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.databases.find(databaseKey);
    return it != r.databases.end() && it->second.scratch &&
           it->second.tables.count(asciiLower(table)) > 0;
}

namespace {

// Whether work that `matches` waits in the database.
template <typename Match>
bool anyPending(const std::string& databaseKey, Match&& matches) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.databases.find(databaseKey);
    return it != r.databases.end() &&
           std::any_of(it->second.pending.begin(), it->second.pending.end(), matches);
}

}  // namespace

bool isPendingName(const std::string& databaseKey, const std::string& name) {
    const std::string wanted = asciiLower(name);
    return anyPending(databaseKey,
                      [&](const PendingWork& p) { return asciiLower(p.name) == wanted; });
}

// Takes any kind of work, not just indexes. Adding at the end keeps the order of acceptance that
// takePending hands back.
void defer(const std::string& databaseKey, PendingWork index) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.databases[databaseKey].pending.push_back(std::move(index));
}

// Works in two passes: the first finds the tables with work that was asked for, the second takes
// that work and those tables' waiting rows. Say rows of T and indexes IX and IY on T wait: asking
// for "ix" takes the rows and IX, and leaves IY.
std::vector<PendingWork> takePending(const std::string& databaseKey,
                                     const std::vector<std::string>& names, bool all,
                                     bool identitiesOnly) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.databases.find(databaseKey);
    std::vector<PendingWork> taken;
    if (it == r.databases.end() || it->second.pending.empty()) return taken;
    std::vector<std::string> lower;
    for (const std::string& n : names) lower.push_back(asciiLower(n));
    auto named = [&](const std::string& n) {
        return std::find(lower.begin(), lower.end(), asciiLower(n)) != lower.end();
    };
    auto& pending = it->second.pending;
    // The tables some taken work is on: their rows must be stored first.
    std::vector<std::string> tables;
    for (const PendingWork& p : pending)
        if ((!identitiesOnly || p.identity) &&
            (all || named(p.table) || (!p.identity && !p.fill() && named(p.name))))
            tables.push_back(asciiLower(p.table));
    for (auto p = pending.begin(); p != pending.end();) {
        const bool onTable =
            std::find(tables.begin(), tables.end(), asciiLower(p->table)) != tables.end();
        if ((!identitiesOnly || p->identity || p->fill()) && onTable &&
            (all || p->fill() || named(p->table) || (!p->identity && named(p->name)))) {
            // The moved-from entry is erased at once, and erase gives the next one, so both the
            // taken and the remaining work keep their order.
            taken.push_back(std::move(*p));
            p = pending.erase(p);
        } else {
            ++p;
        }
    }
    return taken;
}

void putBack(const std::string& databaseKey, std::vector<PendingWork> work) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto& pending = r.databases[databaseKey].pending;
    // Inserted as a block in its own order: a, b put back before a waiting c gives a, b, c, so
    // rows still come ahead of later work that needs them stored.
    pending.insert(pending.begin(), std::make_move_iterator(work.begin()),
                   std::make_move_iterator(work.end()));
}

bool hasPendingIdentity(const std::string& databaseKey, const std::string& table) {
    const std::string wanted = asciiLower(table);
    return anyPending(databaseKey, [&](const PendingWork& p) {
        return p.identity && asciiLower(p.table) == wanted;
    });
}

}  // namespace held
}  // namespace varnel::engine
