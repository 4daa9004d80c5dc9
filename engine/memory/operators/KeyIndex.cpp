/*
 * Builds a lookup from key text to the rows of a table holding it, and matches another table's
 * rows against it. The index has one entry per distinct key, and next_ links the rows that share a
 * key. The constructor fills both from blocks of hashes; after that they are just read, which lets
 * findMatches run on two threads at once. eachMatchBlock ties findMatches to the block machinery
 * and hands the results on in row order.
 */
#include "engine/memory/operators/KeyIndex.h"

#include <new>

#include "engine/Collation.h"

namespace varnel::engine::operators {

KeyIndex::KeyIndex(const HeldTable& table, int key)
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
        // Blocks are reused for later rows, so the flags must be reset and not merely resized.
        block.empty.assign(to - from, 0);
        for (std::size_t row = from; row < to; ++row) {
            const auto text = table_.cell(row, key_);
            if (!text) {
                // The hash for this row is left as it was, possibly from an earlier block, so the
                // flag has to be checked before the hash is relied on.
                block.empty[row - from] = 1;
                continue;
            }
            collationKeyInto(*text, folded);
            block.hash[row - from] = hashOf(folded);
        }
    };
    constexpr std::size_t kAhead = 16;
    // Called with the blocks in row order on the constructing thread; the hashing beside it reads
    // the table but not index_ or next_, so neither needs a lock.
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
                // Appending at the tail keeps a chain in stored order: a key in rows 3, 7 and 9
                // gets head 3, tail 9 and the links 3 to 7 to 9. The link must be set before the
                // tail moves, as it starts from the old tail.
                next_[index_[e].tail] = r;
                index_[e].tail = r;
            }
        }
        return Status::ok();
    };
    // add returns ok every time, so a failed status here means a block could not be made for lack
    // of memory. A constructor has no status to return, hence the exception.
    if (!eachBlockAhead<Hashes>(table.rows(), hashKeys, add)) throw std::bad_alloc();
}

// Comparing with the head row is enough, as all rows of a chain have equal keys. The head's cell
// can be dereferenced because empty keys are not inserted.
std::uint32_t KeyIndex::lookUp(std::uint64_t hash, std::string_view text) const {
    return index_.find(
        hash, [&](const Entry& e) { return compareText(*table_.cell(e.head, key_), text) == 0; });
}

// Prepares up to kBatch rows from `from` on: fills text and hash, then prefetches slots, entries,
// and the head rows with their links. It settles no match; findMatches does that. For an empty
// cell hash keeps an old value, so text must be tested first.
void KeyIndex::Batch::look(const KeyIndex& keys, const HeldTable& table, std::size_t column,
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

// Replaces the contents of out with the result for rows [from, to): pairs of row numbers or, when
// missing is set, the outer rows without a match.
void findMatches(const HeldTable& outer, std::size_t outerKey, const KeyIndex& keys, bool missing,
                 std::size_t from, std::size_t to, KeyIndex::Batch& batch, MatchBlock& out) {
    out.outer.clear();
    out.inner.clear();
    for (std::size_t at = from; at < to; at += kBatch) {
        batch.look(keys, outer, outerKey, at);
        // look() stops at the end of the table, not at `to`, so the count is cut here as well.
        const std::size_t count = std::min(batch.count, to - at);
        for (std::size_t i = 0; i < count; ++i) {
            const auto row = static_cast<std::uint32_t>(at + i);
            // An empty key counts as unmatched: it yields no pair, but is listed when missing is
            // set.
            std::uint32_t match = batch.text[i] ? keys.first(batch.hash[i], *batch.text[i]) : kNone;
            if (missing) {
                if (match == kNone) out.outer.push_back(row);
                continue;
            }
            // Outer row 5 whose key has the chain 3, 7 adds the pairs (5, 3) and (5, 7).
            for (; match != kNone; match = keys.next(match)) {
                out.outer.push_back(row);
                out.inner.push_back(match);
            }
        }
    }
}

// The batch is held inside the lambda, so each thread's copy has its own; outer and keys are
// shared by reference and must outlive the call.
Status eachMatchBlock(const HeldTable& outer, std::size_t outerKey, const KeyIndex& keys,
                      bool missing, const std::function<Status(const MatchBlock&)>& send) {
    return eachBlockAhead<MatchBlock>(
        outer.rows(),
        [&, batch = KeyIndex::Batch()](std::size_t from, std::size_t to,
                                       MatchBlock& block) mutable {
            findMatches(outer, outerKey, keys, missing, from, to, batch, block);
        },
        send);
}

}  // namespace varnel::engine::operators
