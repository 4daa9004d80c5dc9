/*
 * Finds the least identity of each group in a single pass over the table, followed by a pass over
 * the groups. The first pass works through batches of kBatch rows: it hashes the keys, prefetches
 * what the lookups will touch, then assigns each row to a group and records that group's first and
 * last row. The second pass reads the identities of those two rows and emits the smaller.
 */
#include "engine/memory/operators/GroupMinimum.h"

#include "engine/Collation.h"
#include "engine/memory/operators/Blocks.h"

namespace varnel::engine {

using namespace operators;

// While the identity waits, the result is described as one integer column under the given name;
// otherwise there is nothing to override.
std::optional<std::vector<Column>> GroupMinimum::columnsWhileIdentityWaits() const {
    if (!identityWaits_) return std::nullopt;
    return std::vector<Column>{{name_, ColumnType::Integer}};
}

Status GroupMinimum::run(const HeldEmit& emit) const {
    const HeldTable& table = *table_;
    const auto column = static_cast<std::size_t>(column_);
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
    // Empty cells have no hash and stay out of the index; their group's number is kept here once
    // the first one is met.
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
            // A guess from the first slot alone. The entry wanted may lie in a later slot, which
            // find() reaches by probing.
            candidate[i] = text[i] ? index.slot(hash[i]) : kNone;
            if (candidate[i] != kNone) prefetch(&index[candidate[i]]);
        }
        for (std::size_t i = 0; i < count; ++i) {
            if (candidate[i] == kNone || index[candidate[i]].hash != hash[i]) {
                // Dropping the guess costs a prefetch, not a match: the last loop looks the key up
                // afresh.
                candidate[i] = kNone;
                continue;
            }
            table.prefetchStart(index[candidate[i]].first);
            prefetch(&groups[index[candidate[i]].group]);
        }
        for (std::size_t i = 0; i < count; ++i)
            if (candidate[i] != kNone) table.prefetchRow(index[candidate[i]].first);
        // Must go row by row with a fresh lookup, since a row may belong to a group that an
        // earlier row of the same batch has just opened, which the guesses above could not know.
        for (std::size_t i = 0; i < count; ++i) {
            const auto r = static_cast<std::uint32_t>(from + i);
            std::uint32_t g = kNone;
            if (!text[i]) {
                g = nullGroup;
                // The number is taken before the push_back below, so it is the index the new group
                // will get.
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
            // Keys a, b, a in rows 0 to 2 give the groups {0, 2} and {1, 1}.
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
        // With identities 10, 9, 8 in rows 0 to 2 and a group {0, 2}, this takes min(10, 8) = 8.
        cells[0].integer = std::min(table.identityOf(g.first), table.identityOf(g.last));
        if (Status s = emit(cells, g.first); !s) return s;
    }
    return Status::ok();
}

}  // namespace varnel::engine
