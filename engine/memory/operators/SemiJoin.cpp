/*
 * Picks rows by identity in two passes: the ids of the set first mark their rows by arithmetic,
 * then the marked rows are sent in stored order. The order in which the set yields its ids
 * therefore has no effect on the output.
 */
#include "engine/memory/operators/SemiJoin.h"

#include <algorithm>

#include "engine/memory/operators/Blocks.h"

namespace varnel::engine {

using namespace operators;

std::optional<std::vector<Column>> SemiJoin::columnsWhileIdentityWaits() const {
    if (!identityWaits_) return std::nullopt;
    return table_->columns();
}

Status SemiJoin::run(const HeldEmit& emit) const {
    const HeldTable& table = *table_;
    // The identities as the rows holding them: identity = seed + row * step.
    std::vector<char> kept(table.rows(), 0);
    if (table.rows()) {
        // With identities 10, 15, 20 the seed is 10 and the step 5: id 20 is row 10 / 5 = 2, while
        // id 12 leaves a remainder and is skipped.
        const long long seed = table.identityOf(0);
        const long long step = table.rows() > 1 ? table.identityOf(1) - seed : 1;
        for (long long id : *ids_) {
            // Handled apart because the remainder and the division below need a step other than 0.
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
    HeldCells cells(width());
    Pace pace;
    for (std::size_t row = 0; row < table.rows(); ++row) {
        pace.step(1);
        if (!kept[row]) continue;
        for (std::size_t i = 0; i < cells.size(); ++i) cells[i] = table.value(row, i);
        if (Status s = emit(cells, row); !s) return s;
    }
    return Status::ok();
}

}  // namespace varnel::engine
