/*
 * Joins two held tables by looking up each outer key in an index of the inner keys. run() builds
 * that index in full before any outer row is matched, then receives blocks of row number pairs
 * from eachMatchBlock. For each pair it gathers the cells from both tables and emits them with the
 * outer row's number. A failed emit ends the run with its status.
 */
#include "engine/memory/operators/HashJoin.h"

#include "engine/memory/operators/KeyIndex.h"

namespace varnel::engine {

using namespace operators;

HashJoin::HashJoin(std::shared_ptr<const HeldTable> outer, int outerKey,
                   std::shared_ptr<const HeldTable> inner, int innerKey,
                   std::vector<OutputColumn> columns)
    : outer_(std::move(outer)),
      inner_(std::move(inner)),
      outerKey_(outerKey),
      innerKey_(innerKey),
      columns_(std::move(columns)) {}

// The answer comes from whichever table supplies the column, asked by that table's own column
// number.
bool HashJoin::isIdentity(std::size_t i) const {
    const OutputColumn& c = columns_[i];
    return (c.fromInner ? inner_ : outer_)->isIdentity(c.column);
}

const HeldTable* HashJoin::wholeRowsOf() const {
    return wholeRows(*outer_, columns_) ? outer_.get() : nullptr;
}

Status HashJoin::run(const HeldEmit& emit) const {
    const HeldTable& outer = *outer_;
    const HeldTable& inner = *inner_;
    const KeyIndex keys(inner, innerKey_);
    HeldCells cells(columns_.size());
    // The inner rows of the pairs are scattered through the inner table:
    // where a row starts, and then the row, are asked for some pairs ahead.
    constexpr std::size_t kAhead = 8;
    auto send = [&](const MatchBlock& block) {
        // With missing passed as false, the outer and inner lists grow together, so this is the
        // length of both.
        const std::size_t pairs = block.inner.size();
        for (std::size_t m = 0; m < block.outer.size(); ++m) {
            // At m = 0 the start of pair 16's inner row is asked for and, below, the row of pair
            // 8, whose start was asked for eight pairs ago. The bounds keep both inside the block.
            if (m + 2 * kAhead < pairs) inner.prefetchStart(block.inner[m + 2 * kAhead]);
            if (m + kAhead < pairs) inner.prefetchRow(block.inner[m + kAhead]);
            const std::size_t outerRow = block.outer[m];
            for (std::size_t i = 0; i < columns_.size(); ++i) {
                const auto [fromInner, column] = columns_[i];
                cells[i] = fromInner ? inner.value(block.inner[m], static_cast<std::size_t>(column))
                                     : outer.value(outerRow, static_cast<std::size_t>(column));
            }
            if (Status s = emit(cells, outerRow); !s) return s;
        }
        return Status::ok();
    };
    return eachMatchBlock(outer, static_cast<std::size_t>(outerKey_), keys, false, send);
}

}  // namespace varnel::engine
