// What the in-memory operators share inside: a hash index of entry numbers,
// lookups a batch at a time, work on a table's rows a block at a time ahead
// on a second core, and signs of life while they run. Not for use outside
// engine/memory/operators/.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <new>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "common/Progress.h"
#include "common/Status.h"
#include "engine/exec/Sqlite.h"
#include "engine/memory/BigArray.h"

namespace varnel::engine::operators {

constexpr std::uint32_t kNone = 0xFFFFFFFFu;

inline std::uint64_t hashOf(std::string_view key) {
    return std::hash<std::string_view>()(key);
}

inline void prefetch(const void* p) {
    __builtin_prefetch(p);
}

// Hash tables over a million keys live in main memory: a lookup is a few
// dependent loads that each miss the caches. Keys are therefore looked up a
// batch at a time, each step of the lookup first asked for (prefetched) for
// the whole batch and then taken, so the misses of a batch overlap instead of
// following one another.
constexpr std::size_t kBatch = 16;

// Open addressing over a power-of-two table of entry numbers; each entry a
// hash and whatever the caller keeps with it.
template <typename Entry>
class HashIndex {
  public:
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

// Reports a sign of life for whoever listens: the operators read no file,
// so there is no row count to give.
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

}  // namespace varnel::engine::operators
