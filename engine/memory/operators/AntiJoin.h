// The anti-join: the rows of one held table whose key another lacks.
//   SELECT a.x, ... INTO t FROM a
//   WHERE (a.k NOT IN (SELECT b.k FROM b WHERE (a.k = b.k)))
// Input: the outer table (a) read in stored order, the inner table (b)
// looked up by key; each key one text column.
// Output: the outer rows, in stored order, whose key no inner row has or is
// empty; the columns any of the outer table's, in the order asked for.
// Comparison: the collation's; an empty key equals nothing (so its row is
// sent).
// Memory: an index of the inner table's keys (KeyIndex.h), the outer rows
// of a few blocks.
// Threads: as the hash join's (HashJoin.h).
#pragma once

#include <memory>
#include <vector>

#include "engine/memory/operators/Operator.h"

namespace varnel::engine {

class AntiJoin final : public Operator {
  public:
    // `columns`: columns of the outer table.
    AntiJoin(std::shared_ptr<const HeldTable> outer, int outerKey,
             std::shared_ptr<const HeldTable> inner, int innerKey, std::vector<int> columns);

    const char* name() const override { return "anti-join"; }
    std::size_t width() const override { return columns_.size(); }
    bool isIdentity(std::size_t i) const override { return outer_->isIdentity(columns_[i]); }
    const HeldTable* wholeRowsOf() const override;
    Status run(const HeldEmit& emit) const override;

  private:
    std::shared_ptr<const HeldTable> outer_, inner_;
    int outerKey_, innerKey_;
    std::vector<int> columns_;
};

}  // namespace varnel::engine
