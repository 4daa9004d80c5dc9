// The key index of the hash join and the anti-join: every distinct key of a
// table's key column (by the collation) with the rows holding it in stored
// order, and the lookup of another table's keys in it a batch at a time. Not
// for use outside engine/memory/operators/.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/memory/BigArray.h"
#include "engine/memory/HeldTables.h"
#include "engine/memory/operators/Blocks.h"

namespace varnel::engine::operators {

class KeyIndex {
  public:
    struct Entry {
        std::uint64_t hash;
        std::uint32_t head, tail;
    };

    // Indexes `table`'s column `key`: the keys are hashed a block ahead on
    // a second core; the slots their hashes look at are asked for some keys
    // ahead. Throws std::bad_alloc when memory runs out.
    KeyIndex(const HeldTable& table, int key);

    // Up to kBatch keys of one table, hashed, with the memory their lookups
    // will read asked for ahead.
    struct Batch {
        std::size_t count = 0;
        std::optional<std::string_view> text[kBatch];
        std::uint64_t hash[kBatch];
        std::string folded;

        void look(const KeyIndex& keys, const HeldTable& table, std::size_t column,
                  std::size_t from);
    };

    // The first row whose key equals `text` (hashed to `hash`), or kNone.
    std::uint32_t first(std::uint64_t hash, std::string_view text) const {
        const std::uint32_t e = lookUp(hash, text);
        return e == kNone ? kNone : index_[e].head;
    }
    // The next row with the same key, in stored order, or kNone.
    std::uint32_t next(std::uint32_t row) const { return next_[row]; }

  private:
    std::uint32_t lookUp(std::uint64_t hash, std::string_view text) const;

    const HeldTable& table_;
    std::size_t key_;
    HashIndex<Entry> index_;
    BigArray<std::uint32_t> next_;
};

// The rows of a block of outer rows [from, to) that a join sends: for the
// pairs, each outer row with each inner row whose key equals its key (outer
// rows in stored order, each one's matches in stored order); for the rows
// missing from the inner table, the outer rows whose key no inner row has.
struct MatchBlock {
    std::vector<std::uint32_t> outer, inner;
};

void findMatches(const HeldTable& outer, std::size_t outerKey, const KeyIndex& keys, bool missing,
                 std::size_t from, std::size_t to, KeyIndex::Batch& batch, MatchBlock& out);

// Sends the match blocks of every outer row in order, each found a block
// ahead on a second core.
Status eachMatchBlock(const HeldTable& outer, std::size_t outerKey, const KeyIndex& keys,
                      bool missing, const std::function<Status(const MatchBlock&)>& send);

}  // namespace varnel::engine::operators
