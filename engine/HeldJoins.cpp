#include "engine/HeldJoins.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "common/Progress.h"
#include "common/Text.h"
#include "engine/BigArray.h"
#include "engine/Collation.h"
#include "engine/Sqlite.h"
#include "engine/Tokenizer.h"

namespace varnel::engine {
namespace {

using sql::Token;
using sql::TokenKind;

bool sameName(const std::string& a, const std::string& b) {
    return asciiLower(a) == asciiLower(b);
}

// Walks the tokens of one statement; every step either matches and moves on
// or leaves the match failed.
class Matcher {
  public:
    explicit Matcher(const std::vector<Token>& tokens) : t_(tokens) {}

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
    // A column by its bare name: c or [c].
    bool column(std::string& out) {
        if (!name(out)) return false;
        return !(i_ < t_.size() && (t_[i_].isPunct(".") || t_[i_].isPunct("!")));
    }
    // A select list of table.column items, as (table, column) pairs.
    bool items(std::vector<std::pair<std::string, std::string>>& out) {
        do {
            std::string table, column;
            if (!qualified(table, column)) return false;
            out.emplace_back(table, column);
        } while (punct(","));
        return true;
    }
    // (x.k = y.k) or x.k = y.k
    bool equality(std::string& t1, std::string& c1, std::string& t2, std::string& c2) {
        const bool open = punct("(");
        if (!qualified(t1, c1) || !punct("=") || !qualified(t2, c2)) return false;
        return !open || punct(")");
    }
    // The INTO target: a table, or an outside file ([Text;...].[name]).
    bool target() {
        if (i_ < t_.size() && t_[i_].kind == TokenKind::External) return ++i_, true;
        std::string ignored;
        return name(ignored);
    }
    // A whole number as written (a row count).
    bool count(long long& out) {
        if (i_ >= t_.size() || t_[i_].kind != TokenKind::Number) return false;
        const std::string& text = t_[i_].text;
        if (text.empty() || text.size() > 18 ||
            text.find_first_not_of("0123456789") != std::string::npos)
            return false;
        out = std::stoll(text);
        return ++i_, true;
    }
    bool atEnd() const { return i_ == t_.size(); }

  private:
    const std::vector<Token>& t_;
    std::size_t i_ = 0;
};

// The key of `outer` and of `inner` in an equality written either way round.
bool keysOf(const std::string& t1, const std::string& c1, const std::string& t2,
            const std::string& c2, HeldJoin& join) {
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

std::uint64_t hashOf(std::string_view key) {
    return std::hash<std::string_view>()(key);
}

// Open addressing over a power-of-two table of entry numbers; each entry a
// hash and whatever the caller keeps with it.
template <typename Entry>
class HashIndex {
  public:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    explicit HashIndex(std::size_t expected) {
        std::size_t size = 1024;
        while (size < expected * 2) size *= 2;
        slots_.assign(size, kNone);
        entries_.reserve(expected);
    }
    // The entry with `hash` that `same` accepts, or kNone.
    template <typename Same>
    std::uint32_t find(std::uint64_t hash, Same&& same) const {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t s = hash & mask;; s = (s + 1) & mask) {
            const std::uint32_t e = slots_[s];
            if (e == kNone) return kNone;
            if (entries_[e].hash == hash && same(entries_[e])) return e;
        }
    }
    // The first slot a hash looks at, and asking for it ahead.
    std::uint32_t slot(std::uint64_t hash) const { return slots_[hash & (slots_.size() - 1)]; }
    void prefetchSlot(std::uint64_t hash) const {
        __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
    }
    std::uint32_t insert(Entry entry) {
        if ((entries_.size() + 1) * 2 > slots_.size()) grow();
        const std::size_t mask = slots_.size() - 1;
        std::size_t s = entry.hash & mask;
        while (slots_[s] != kNone) s = (s + 1) & mask;
        slots_[s] = static_cast<std::uint32_t>(entries_.size());
        entries_.push_back(entry);
        return slots_[s];
    }
    std::size_t size() const { return entries_.size(); }
    Entry& operator[](std::uint32_t e) { return entries_[e]; }
    const Entry& operator[](std::uint32_t e) const { return entries_[e]; }

  private:
    void grow() {
        BigArray<std::uint32_t> bigger;
        bigger.assign(slots_.size() * 2, kNone);
        const std::size_t mask = bigger.size() - 1;
        for (std::uint32_t e = 0; e < entries_.size(); ++e) {
            std::size_t s = entries_[e].hash & mask;
            while (bigger[s] != kNone) s = (s + 1) & mask;
            bigger[s] = e;
        }
        slots_.swap(bigger);
    }

    BigArray<std::uint32_t> slots_;
    BigArray<Entry> entries_;
};

constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// Hash tables over a million keys live in main memory: a lookup is a few
// dependent loads that each miss the caches. Keys are therefore looked up a
// batch at a time, each step of the lookup first asked for (prefetched) for
// the whole batch and then taken, so the misses of a batch overlap instead of
// following one another.
constexpr std::size_t kBatch = 16;

inline void prefetch(const void* p) {
    __builtin_prefetch(p);
}

// Reports a sign of life for whoever listens: the engine's roads read no
// file, so there is no row count to give.
class Pace {
  public:
    void step(std::size_t rows) {
        rows_ += rows;
        if (rows_ >= kProgressRows) {
            rows_ = 0;
            reportProgress(ProgressPhase::Working, -1);
        }
    }

  private:
    std::size_t rows_ = 0;
};

// Work on a table's rows a block at a time, on a second core and, while it
// would otherwise wait, on the thread that takes the blocks in order and
// sends their rows on. Blocks are claimed in order, at most a few ahead of
// the one being sent. A block is a multiple of the lookup batch.
constexpr std::size_t kBlockRows = 4096;
constexpr std::size_t kBlocksAhead = 8;
static_assert(kBlockRows % kBatch == 0);

template <typename Block>
class BlocksAhead {
  public:
    using Make = std::function<void(std::size_t, std::size_t, Block&)>;

    // `make(from, to, block)` fills `block` from rows [from, to); each
    // thread works with its own copy of it.
    BlocksAhead(std::size_t rows, const Make& make)
        : rows_(rows),
          blocks_((rows + kBlockRows - 1) / kBlockRows),
          ring_(kBlocksAhead),
          made_(kBlocksAhead, 0),
          own_(make),
          theirs_(make) {
        // Without a second thread (none could be started) take() makes
        // every block itself.
        try {
            worker_ = std::thread([this] {
                std::unique_lock lock(mutex_);
                while (true) {
                    changed_.wait(lock, [&] { return stopped_ || failed_ || mayClaim(); });
                    if (stopped_ || failed_) return;
                    makeClaimed(lock, theirs_);
                }
            });
        } catch (const std::system_error&) {
        }
    }
    ~BlocksAhead() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        changed_.notify_all();
        if (worker_.joinable()) worker_.join();
    }
    std::size_t blocks() const { return blocks_; }

    // Block `b` once made (blocks are taken in order, each once), or nothing
    // when there was no memory to make it.
    const Block* take(std::size_t b) {
        std::unique_lock lock(mutex_);
        if (b > 0) ++taken_;  // the block before is sent: its place is free
        changed_.notify_all();
        while (!failed_ && made_[b % kBlocksAhead] != b + 1) {
            if (mayClaim())
                makeClaimed(lock, own_);
            else
                changed_.wait(lock);
        }
        return failed_ ? nullptr : &ring_[b % kBlocksAhead];
    }

  private:
    bool mayClaim() const { return claimed_ < blocks_ && claimed_ < taken_ + kBlocksAhead; }

    // Claims the next block and makes it with the lock let go meanwhile.
    void makeClaimed(std::unique_lock<std::mutex>& lock, Make& make) {
        const std::size_t b = claimed_++;
        lock.unlock();
        bool made = true;
        try {
            make(b * kBlockRows, std::min(rows_, (b + 1) * kBlockRows), ring_[b % kBlocksAhead]);
        } catch (const std::bad_alloc&) {
            made = false;
        }
        lock.lock();
        if (made)
            made_[b % kBlocksAhead] = b + 1;
        else
            failed_ = true;
        changed_.notify_all();
    }

    const std::size_t rows_, blocks_;
    std::vector<Block> ring_;
    std::vector<std::size_t> made_;  // per place: the block made there, plus one
    Make own_, theirs_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t claimed_ = 0, taken_ = 0;
    bool stopped_ = false, failed_ = false;
    std::thread worker_;
};

// Sends the blocks of a table's rows in order as they are made ahead (on
// one thread, without a second, when the table is a block or less).
template <typename Block>
Status eachBlockAhead(std::size_t rows,
                      const std::function<void(std::size_t, std::size_t, Block&)>& make,
                      const std::function<Status(const Block&)>& send) {
    Pace pace;
    if (rows <= kBlockRows) {
        Block block;
        make(0, rows, block);
        pace.step(rows);
        return send(block);
    }
    BlocksAhead<Block> ahead(rows, make);
    for (std::size_t b = 0; b < ahead.blocks(); ++b) {
        const Block* block = ahead.take(b);
        if (!block) return outOfMemory();
        pace.step(kBlockRows);
        if (Status s = send(*block); !s) return s;
    }
    return Status::ok();
}

// The inner table's keys: every distinct key (by the collation) with the
// rows holding it in stored order, chained through `next`.
class KeyRows {
  public:
    struct Entry {
        std::uint64_t hash;
        std::uint32_t head, tail;
    };

    // The keys are hashed a block ahead on a second core; the slots their
    // hashes look at are asked for some keys ahead.
    KeyRows(const HeldTable& table, int key)
        : table_(table), key_(static_cast<std::size_t>(key)), index_(table.rows()) {
        next_.assign(table.rows(), kNone);
        struct Hashes {
            std::size_t from = 0;
            std::vector<std::uint64_t> hash;
            std::vector<char> empty;
        };
        auto hashKeys = [this, folded = std::string()](std::size_t from, std::size_t to,
                                                       Hashes& block) mutable {
            block.from = from;
            block.hash.resize(to - from);
            block.empty.assign(to - from, 0);
            for (std::size_t row = from; row < to; ++row) {
                const auto text = table_.cell(row, key_);
                if (!text) {
                    block.empty[row - from] = 1;
                    continue;
                }
                collationKeyInto(*text, folded);
                block.hash[row - from] = hashOf(folded);
            }
        };
        constexpr std::size_t kAhead = 16;
        auto add = [this](const Hashes& block) {
            const std::size_t n = block.hash.size();
            for (std::size_t i = 0; i < n; ++i) {
                if (i + kAhead < n) index_.prefetchSlot(block.hash[i + kAhead]);
                if (block.empty[i]) continue;  // an empty key equals nothing
                const auto r = static_cast<std::uint32_t>(block.from + i);
                const std::uint32_t e = lookUp(block.hash[i], *table_.cell(r, key_));
                if (e == kNone) {
                    index_.insert({block.hash[i], r, r});
                } else {
                    next_[index_[e].tail] = r;
                    index_[e].tail = r;
                }
            }
            return Status::ok();
        };
        if (!eachBlockAhead<Hashes>(table.rows(), hashKeys, add)) throw std::bad_alloc();
    }

    // Up to kBatch keys of one table, hashed, with the memory their lookups
    // will read asked for ahead.
    struct Batch {
        std::size_t count = 0;
        std::optional<std::string_view> text[kBatch];
        std::uint64_t hash[kBatch];
        std::string folded;

        void look(const KeyRows& keys, const HeldTable& table, std::size_t column,
                  std::size_t from) {
            count = std::min(kBatch, table.rows() - from);
            for (std::size_t i = 0; i < count; ++i) {
                text[i] = table.cell(from + i, column);
                if (!text[i]) continue;
                collationKeyInto(*text[i], folded);
                hash[i] = hashOf(folded);
                keys.index_.prefetchSlot(hash[i]);
            }
            std::uint32_t candidate[kBatch];
            for (std::size_t i = 0; i < count; ++i) {
                candidate[i] = text[i] ? keys.index_.slot(hash[i]) : kNone;
                if (candidate[i] != kNone) prefetch(&keys.index_[candidate[i]]);
            }
            for (std::size_t i = 0; i < count; ++i) {
                if (candidate[i] != kNone && keys.index_[candidate[i]].hash == hash[i]) {
                    keys.table_.prefetchStart(keys.index_[candidate[i]].head);
                    prefetch(&keys.next_[keys.index_[candidate[i]].head]);
                } else {
                    candidate[i] = kNone;
                }
            }
            for (std::size_t i = 0; i < count; ++i)
                if (candidate[i] != kNone) keys.table_.prefetchRow(keys.index_[candidate[i]].head);
        }
    };

    // The first row whose key equals `text` (hashed to `hash`), or kNone.
    std::uint32_t first(std::uint64_t hash, std::string_view text) const {
        const std::uint32_t e = lookUp(hash, text);
        return e == kNone ? kNone : index_[e].head;
    }
    std::uint32_t next(std::uint32_t row) const { return next_[row]; }

  private:
    std::uint32_t lookUp(std::uint64_t hash, std::string_view text) const {
        return index_.find(hash, [&](const Entry& e) {
            return compareText(*table_.cell(e.head, key_), text) == 0;
        });
    }

    const HeldTable& table_;
    std::size_t key_;
    HashIndex<Entry> index_;
    BigArray<std::uint32_t> next_;
};

// The rows of table one that a comparison sends, found a block of outer rows
// at a time: for the pairs, each outer row with each inner row whose key
// equals its key; for the rows missing from the inner table, the outer rows
// whose key no inner row has.
struct MatchBlock {
    std::vector<std::uint32_t> outer, inner;
};

void findMatches(const HeldRoad& road, const KeyRows& keys, std::size_t from, std::size_t to,
                 KeyRows::Batch& batch, MatchBlock& out) {
    const HeldTable& outer = *road.outer;
    const auto outerKey = static_cast<std::size_t>(road.outerKey);
    const bool missing = road.kind == HeldJoin::Kind::Missing;
    out.outer.clear();
    out.inner.clear();
    for (std::size_t at = from; at < to; at += kBatch) {
        batch.look(keys, outer, outerKey, at);
        const std::size_t count = std::min(batch.count, to - at);
        for (std::size_t i = 0; i < count; ++i) {
            const auto row = static_cast<std::uint32_t>(at + i);
            std::uint32_t match = batch.text[i] ? keys.first(batch.hash[i], *batch.text[i]) : kNone;
            if (missing) {
                if (match == kNone) out.outer.push_back(row);
                continue;
            }
            for (; match != kNone; match = keys.next(match)) {
                out.outer.push_back(row);
                out.inner.push_back(match);
            }
        }
    }
}

Status pairsOrMissing(const HeldRoad& road, const HeldEmit& emit) {
    const HeldTable& outer = *road.outer;
    const HeldTable& inner = *road.inner;
    const KeyRows keys(inner, road.innerKey);
    HeldCells cells(road.columns.size());
    // The inner rows of the pairs are scattered through the inner table:
    // where a row starts, and then the row, are asked for some pairs ahead.
    constexpr std::size_t kAhead = 8;
    auto send = [&](const MatchBlock& block) {
        const std::size_t pairs = block.inner.size();
        for (std::size_t m = 0; m < block.outer.size(); ++m) {
            if (m + 2 * kAhead < pairs) inner.prefetchStart(block.inner[m + 2 * kAhead]);
            if (m + kAhead < pairs) inner.prefetchRow(block.inner[m + kAhead]);
            const std::size_t outerRow = block.outer[m];
            for (std::size_t i = 0; i < road.columns.size(); ++i) {
                const auto [fromInner, column] = road.columns[i];
                cells[i] = fromInner ? inner.value(block.inner[m], static_cast<std::size_t>(column))
                                     : outer.value(outerRow, static_cast<std::size_t>(column));
            }
            if (Status s = emit(cells, outerRow); !s) return s;
        }
        return Status::ok();
    };
    return eachBlockAhead<MatchBlock>(
        outer.rows(),
        [&, batch = KeyRows::Batch()](std::size_t from, std::size_t to, MatchBlock& block) mutable {
            findMatches(road, keys, from, to, batch, block);
        },
        send);
}

// The hashes of a block of rows, each over all its cells by the collation.
struct RowHashes {
    std::size_t from = 0;
    std::vector<std::uint64_t> hash;
};

Status distinctRows(const HeldRoad& road, const HeldEmit& emit) {
    const HeldTable& table = *road.outer;
    const std::size_t width = table.width();
    struct Entry {
        std::uint64_t hash;
        std::uint32_t row;
    };
    HashIndex<Entry> seen(table.rows());
    HeldCells cells(width);
    auto same = [&](std::size_t a, std::size_t b) {
        return table.sameRows(
            a, b, [](std::string_view x, std::string_view y) { return compareText(x, y) == 0; });
    };
    auto hashRows = [&, folded = std::string()](std::size_t from, std::size_t to,
                                                RowHashes& block) mutable {
        block.from = from;
        block.hash.resize(to - from);
        for (std::size_t row = from; row < to; ++row) {
            std::uint64_t hash = 0x9E3779B97F4A7C15ull;
            table.eachCell(row, [&](std::optional<std::string_view> text) {
                std::uint64_t h = 0x51ED27u;  // an empty cell
                if (text) {
                    collationKeyInto(*text, folded);
                    h = hashOf(folded);
                }
                hash = (hash ^ h) * 0x100000001B3ull + (hash >> 29);
            });
            block.hash[row - from] = hash;
        }
    };
    // The hashes are known ahead: the slots they look at, and then the
    // entries those hold, are asked for some rows ahead.
    constexpr std::size_t kAhead = 8;
    auto send = [&](const RowHashes& block) {
        const std::size_t rows = block.hash.size();
        for (std::size_t i = 0; i < rows; ++i) {
            if (i + 2 * kAhead < rows) seen.prefetchSlot(block.hash[i + 2 * kAhead]);
            if (i + kAhead < rows)
                if (const std::uint32_t e = seen.slot(block.hash[i + kAhead]); e != kNone)
                    prefetch(&seen[e]);
            const std::size_t row = block.from + i;
            const std::uint64_t hash = block.hash[i];
            if (seen.find(hash, [&](const Entry& e) { return same(e.row, row); }) != kNone)
                continue;
            seen.insert({hash, static_cast<std::uint32_t>(row)});
            std::size_t c = 0;
            table.eachCell(row, [&](std::optional<std::string_view> text) {
                cells[c++] = text ? HeldValue{HeldValue::Kind::Text, *text, 0} : HeldValue{};
            });
            if (Status s = emit(cells, row); !s) return s;
        }
        return Status::ok();
    };
    return eachBlockAhead<RowHashes>(table.rows(), hashRows, send);
}

// The least identity of every group of rows equal in one column (by the
// collation; NULLs one group), the groups in the order of their first rows
// (the order the engine gives GROUP BY over one table).
Status firstOfGroups(const HeldRoad& road, const HeldEmit& emit) {
    const HeldTable& table = *road.outer;
    const auto column = static_cast<std::size_t>(road.outerKey);
    struct Entry {
        std::uint64_t hash;
        std::uint32_t group, first;
    };
    struct Group {
        std::uint32_t first, last;
    };
    HashIndex<Entry> index(table.rows());
    std::vector<Group> groups;
    std::string folded;
    Pace pace;
    std::uint32_t nullGroup = kNone;
    std::optional<std::string_view> text[kBatch];
    std::uint64_t hash[kBatch];
    std::uint32_t candidate[kBatch];
    for (std::size_t from = 0; from < table.rows(); from += kBatch) {
        // The lookups of a batch asked for step by step (see kBatch).
        const std::size_t count = std::min(kBatch, table.rows() - from);
        pace.step(count);
        for (std::size_t i = 0; i < count; ++i) {
            text[i] = table.cell(from + i, column);
            if (!text[i]) continue;
            collationKeyInto(*text[i], folded);
            hash[i] = hashOf(folded);
            index.prefetchSlot(hash[i]);
        }
        for (std::size_t i = 0; i < count; ++i) {
            candidate[i] = text[i] ? index.slot(hash[i]) : kNone;
            if (candidate[i] != kNone) prefetch(&index[candidate[i]]);
        }
        for (std::size_t i = 0; i < count; ++i) {
            if (candidate[i] == kNone || index[candidate[i]].hash != hash[i]) {
                candidate[i] = kNone;
                continue;
            }
            table.prefetchStart(index[candidate[i]].first);
            prefetch(&groups[index[candidate[i]].group]);
        }
        for (std::size_t i = 0; i < count; ++i)
            if (candidate[i] != kNone) table.prefetchRow(index[candidate[i]].first);
        for (std::size_t i = 0; i < count; ++i) {
            const auto r = static_cast<std::uint32_t>(from + i);
            std::uint32_t g = kNone;
            if (!text[i]) {
                g = nullGroup;
                if (g == kNone) nullGroup = static_cast<std::uint32_t>(groups.size());
            } else {
                const std::uint32_t e = index.find(hash[i], [&](const Entry& x) {
                    return compareText(*table.cell(x.first, column), *text[i]) == 0;
                });
                if (e != kNone)
                    g = index[e].group;
                else
                    index.insert({hash[i], static_cast<std::uint32_t>(groups.size()), r});
            }
            if (g == kNone)
                groups.push_back({r, r});
            else
                groups[g].last = r;
        }
    }
    // Identities rise with the rows when the step is positive and fall when
    // it is negative: the least is the group's first row or its last.
    HeldCells cells(1);
    cells[0].kind = HeldValue::Kind::Integer;
    for (const Group& g : groups) {
        cells[0].integer = std::min(table.identityOf(g.first), table.identityOf(g.last));
        if (Status s = emit(cells, g.first); !s) return s;
    }
    return Status::ok();
}

// The rows whose identity is one of a set, in stored order.
Status rowsWithIds(const HeldRoad& road, const HeldEmit& emit) {
    const HeldTable& table = *road.outer;
    // The identities as the rows holding them: identity = seed + row * step.
    std::vector<char> kept(table.rows(), 0);
    if (table.rows()) {
        const long long seed = table.identityOf(0);
        const long long step = table.rows() > 1 ? table.identityOf(1) - seed : 1;
        for (long long id : *road.ids) {
            if (step == 0) {
                if (id == seed) std::fill(kept.begin(), kept.end(), 1);
                continue;
            }
            long long offset = 0;
            if (__builtin_sub_overflow(id, seed, &offset) || offset % step != 0) continue;
            const long long row = offset / step;
            if (row >= 0 && static_cast<unsigned long long>(row) < table.rows())
                kept[static_cast<std::size_t>(row)] = 1;
        }
    }
    HeldCells cells(road.columns.size());
    Pace pace;
    for (std::size_t row = 0; row < table.rows(); ++row) {
        pace.step(1);
        if (!kept[row]) continue;
        for (std::size_t i = 0; i < cells.size(); ++i)
            cells[i] = table.value(row, static_cast<std::size_t>(road.columns[i].second));
        if (Status s = emit(cells, row); !s) return s;
    }
    return Status::ok();
}

}  // namespace

bool HeldRoad::isIdentity(std::size_t i) const {
    if (kind == HeldJoin::Kind::FirstOfGroups) return true;
    const auto [fromInner, column] = columns[i];
    return (fromInner ? inner : outer)->isIdentity(column);
}

bool HeldRoad::wholeOuterRows() const {
    if (kind == HeldJoin::Kind::FirstOfGroups || kind == HeldJoin::Kind::Count ||
        columns.size() != outer->width())
        return false;
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i] != std::pair<bool, int>(false, static_cast<int>(i))) return false;
    return true;
}

const char* heldOperatorName(HeldJoin::Kind kind) {
    switch (kind) {
        case HeldJoin::Kind::Pairs:
            return "hash join";
        case HeldJoin::Kind::Missing:
            return "anti-join";
        case HeldJoin::Kind::Distinct:
            return "distinct";
        case HeldJoin::Kind::Scan:
            return "scan";
        case HeldJoin::Kind::Count:
            return "count";
        case HeldJoin::Kind::FirstOfGroups:
            return "group minimum";
        case HeldJoin::Kind::InIds:
            return "semi-join";
    }
    return "";
}

std::optional<HeldJoin> recogniseHeldJoin(std::string_view statement) {
    auto tokens = sql::tokenize(statement);
    if (!tokens) return std::nullopt;
    return recogniseHeldJoin(*tokens);
}

std::optional<HeldJoin> recogniseHeldQuery(std::string_view statement) {
    auto tokens = sql::tokenize(statement);
    if (!tokens) return std::nullopt;
    return recogniseHeldQuery(*tokens);
}

std::optional<HeldJoin> recogniseHeldJoin(const std::vector<sql::Token>& tokens) {
    Matcher m(tokens);
    HeldJoin join;
    if (!m.word("SELECT")) return std::nullopt;
    if (m.word("MIN")) {
        join.kind = HeldJoin::Kind::FirstOfGroups;
        if (!m.punct("(") || !m.column(join.innerKey) || !m.punct(")") || !m.word("AS") ||
            !m.name(join.alias) || !m.word("INTO") || !m.target() || !m.word("FROM") ||
            !m.name(join.outer) || !m.word("GROUP") || !m.word("BY") || !m.column(join.outerKey) ||
            !m.atEnd())
            return std::nullopt;
        return join;
    }
    if (m.punct("*")) {
        if (!m.word("INTO") || !m.target() || !m.word("FROM") || !m.name(join.outer))
            return std::nullopt;
        if (m.atEnd()) {
            join.kind = HeldJoin::Kind::Scan;  // every column
            return join;
        }
        join.kind = HeldJoin::Kind::InIds;
        if (!m.word("WHERE") || !m.column(join.outerKey) || !m.word("IN") || !m.punct("(") ||
            !m.word("SELECT") || !m.column(join.innerKey) || !m.word("FROM") ||
            !m.name(join.inner) || !m.punct(")") || !m.atEnd() || sameName(join.outer, join.inner))
            return std::nullopt;
        return join;
    }
    if (m.word("DISTINCT")) {
        join.kind = HeldJoin::Kind::Distinct;
        if (!m.punct("*") || !m.word("INTO") || !m.target() || !m.word("FROM") ||
            !m.name(join.outer) || !m.atEnd())
            return std::nullopt;
        return join;
    }
    std::vector<std::pair<std::string, std::string>> items;
    if (!m.items(items)) return std::nullopt;
    if (!m.word("INTO") || !m.target() || !m.word("FROM") || !m.name(join.outer))
        return std::nullopt;
    std::string t1, c1, t2, c2;
    if (m.punct(",")) {
        join.kind = HeldJoin::Kind::Pairs;
        if (!m.name(join.inner) || !m.word("WHERE") || !m.equality(t1, c1, t2, c2) ||
            !keysOf(t1, c1, t2, c2, join))
            return std::nullopt;
    } else {
        join.kind = HeldJoin::Kind::Missing;
        std::string outerTable, outerKey, innerTable, innerKey;
        if (!m.word("WHERE") || !m.punct("(") || !m.qualified(outerTable, outerKey) ||
            !m.word("NOT") || !m.word("IN") || !m.punct("(") || !m.word("SELECT") ||
            !m.qualified(innerTable, innerKey) || !m.word("FROM") || !m.name(join.inner) ||
            !m.word("WHERE") || !m.equality(t1, c1, t2, c2) || !m.punct(")") || !m.punct(")"))
            return std::nullopt;
        if (!sameName(outerTable, join.outer) || !sameName(innerTable, join.inner) ||
            !keysOf(t1, c1, t2, c2, join) || !sameName(join.outerKey, outerKey) ||
            !sameName(join.innerKey, innerKey))
            return std::nullopt;
    }
    if (!m.atEnd() || sameName(join.outer, join.inner)) return std::nullopt;
    for (const auto& [table, column] : items) {
        const bool inner = sameName(table, join.inner);
        if (!inner && !sameName(table, join.outer)) return std::nullopt;
        if (inner && join.kind == HeldJoin::Kind::Missing) return std::nullopt;
        join.columns.push_back({inner, column});
    }
    return join;
}

std::optional<HeldJoin> recogniseHeldQuery(const std::vector<sql::Token>& tokens) {
    Matcher m(tokens);
    HeldJoin join;
    if (!m.word("SELECT")) return std::nullopt;
    if (m.word("COUNT")) {
        join.kind = HeldJoin::Kind::Count;
        if (!m.punct("(") || !m.punct("*") || !m.punct(")") || !m.word("FROM") ||
            !m.name(join.outer) || !m.atEnd())
            return std::nullopt;
        return join;
    }
    join.kind = HeldJoin::Kind::Scan;
    if (m.punct("*")) {  // every column; with LIMIT n only the first rows
        if (!m.word("FROM") || !m.name(join.outer)) return std::nullopt;
        if (m.word("LIMIT") && !m.count(join.limit)) return std::nullopt;
        if (!m.atEnd()) return std::nullopt;
        return join;
    }
    std::vector<std::pair<std::string, std::string>> items;
    if (!m.items(items)) return std::nullopt;
    if (!m.word("FROM") || !m.name(join.outer) || !m.atEnd()) return std::nullopt;
    for (const auto& [table, column] : items) {
        if (!sameName(table, join.outer)) return std::nullopt;
        join.columns.push_back({false, column});
    }
    return join;
}

std::optional<HeldRoad> heldRoad(const HeldJoin& join, const std::string& databaseKey) {
    HeldRoad road;
    road.kind = join.kind;
    road.limit = join.limit;
    road.outer = held::find(databaseKey, join.outer);
    if (!road.outer || road.outer->rows() >= kNone) return std::nullopt;
    if (join.kind == HeldJoin::Kind::Count) return road;
    if (join.kind == HeldJoin::Kind::FirstOfGroups || join.kind == HeldJoin::Kind::InIds) {
        // Over the identity column of the table, grouped by a text column.
        const HeldTable& t = *road.outer;
        const int identity = t.columnIndex(
            join.kind == HeldJoin::Kind::FirstOfGroups ? join.innerKey : join.outerKey);
        if (!t.isIdentity(identity)) return std::nullopt;
        road.alias = join.alias;
        road.identityWaits = held::hasPendingIdentity(databaseKey, join.outer);
        if (join.kind == HeldJoin::Kind::InIds) {
            for (std::size_t c = 0; c <= t.width(); ++c)
                road.columns.emplace_back(false, static_cast<int>(c));
            road.idTable = join.inner;
            road.idColumn = join.innerKey;
            return road;
        }
        road.outerKey = t.columnIndex(join.outerKey);
        if (road.outerKey < 0 || t.isIdentity(road.outerKey)) return std::nullopt;
        return road;
    }
    if (join.kind == HeldJoin::Kind::Scan) {
        if (join.columns.empty())  // SELECT *: the identity column too
            for (std::size_t c = 0; c < road.outer->columns().size(); ++c)
                road.columns.emplace_back(false, static_cast<int>(c));
        for (const HeldJoin::Output& c : join.columns) {
            const int column = road.outer->columnIndex(c.column);
            if (column < 0) return std::nullopt;
            road.columns.emplace_back(false, column);
        }
        return road;
    }
    if (join.kind == HeldJoin::Kind::Distinct) {
        if (road.outer->hasIdentity()) return std::nullopt;
        for (std::size_t c = 0; c < road.outer->width(); ++c)
            road.columns.emplace_back(false, static_cast<int>(c));
        return road;
    }
    road.inner = held::find(databaseKey, join.inner);
    if (!road.inner || road.inner->rows() >= kNone) return std::nullopt;
    road.outerKey = road.outer->columnIndex(join.outerKey);
    road.innerKey = road.inner->columnIndex(join.innerKey);
    if (road.outerKey < 0 || road.innerKey < 0 || road.outer->isIdentity(road.outerKey) ||
        road.inner->isIdentity(road.innerKey))
        return std::nullopt;
    for (const HeldJoin::Output& c : join.columns) {
        const int column = (c.inner ? road.inner : road.outer)->columnIndex(c.column);
        if (column < 0) return std::nullopt;
        road.columns.emplace_back(c.inner, column);
    }
    return road;
}

Status runHeldRoad(const HeldRoad& road, const HeldEmit& emit) {
    switch (road.kind) {
        case HeldJoin::Kind::Distinct:
            return distinctRows(road, emit);
        case HeldJoin::Kind::Pairs:
        case HeldJoin::Kind::Missing:
            return pairsOrMissing(road, emit);
        case HeldJoin::Kind::FirstOfGroups:
            return firstOfGroups(road, emit);
        case HeldJoin::Kind::InIds:
            return rowsWithIds(road, emit);
        case HeldJoin::Kind::Scan:
            break;
        case HeldJoin::Kind::Count:
            return Status::ok();
    }
    const HeldTable& table = *road.outer;
    HeldCells cells(road.columns.size());
    Pace pace;
    const std::size_t rows = road.limit < 0
                                 ? table.rows()
                                 : std::min(table.rows(), static_cast<std::size_t>(road.limit));
    for (std::size_t row = 0; row < rows; ++row) {
        pace.step(1);
        for (std::size_t i = 0; i < cells.size(); ++i)
            cells[i] = table.value(row, static_cast<std::size_t>(road.columns[i].second));
        if (Status s = emit(cells, row); !s) return s;
    }
    return Status::ok();
}

}  // namespace varnel::engine
