/*
 * Sends on the outer rows that find no partner among the inner keys. run() first builds a KeyIndex
 * over the inner table, then lets eachMatchBlock find the rows a block at a time and pass them to
 * a callback that fills the wanted cells and emits them.
 */
#include "engine/memory/operators/AntiJoin.h"

#include "engine/memory/operators/KeyIndex.h"

namespace varnel::engine {

using namespace operators;

AntiJoin::AntiJoin(std::shared_ptr<const HeldTable> outer, int outerKey,
                   std::shared_ptr<const HeldTable> inner, int innerKey, std::vector<int> columns)
    : outer_(std::move(outer)),
      inner_(std::move(inner)),
      outerKey_(outerKey),
      innerKey_(innerKey),
      columns_(std::move(columns)) {}

// Every column is an outer one here, so each is tagged false (not from inner) to fit the check the
// hash join uses.
const HeldTable* AntiJoin::wholeRowsOf() const {
    std::vector<OutputColumn> columns;
    for (int c : columns_) columns.push_back({false, c});
    return wholeRows(*outer_, columns) ? outer_.get() : nullptr;
}

Status AntiJoin::run(const HeldEmit& emit) const {
    const HeldTable& outer = *outer_;
    const KeyIndex keys(*inner_, innerKey_);
    HeldCells cells(columns_.size());
    auto send = [&](const MatchBlock& block) {
        for (const std::uint32_t row : block.outer) {
            for (std::size_t i = 0; i < columns_.size(); ++i)
                cells[i] = outer.value(row, static_cast<std::size_t>(columns_[i]));
            if (Status s = emit(cells, row); !s) return s;
        }
        return Status::ok();
    };
    // With true, a block lists the unmatched outer rows and its inner list stays empty.
    return eachMatchBlock(outer, static_cast<std::size_t>(outerKey_), keys, true, send);
}

}  // namespace varnel::engine
