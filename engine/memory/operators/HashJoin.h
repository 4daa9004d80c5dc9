// The hash join: every pair of rows of two held tables whose keys are equal.
//   SELECT a.x, b.y, ... INTO t FROM a, b WHERE (a.k = b.k)
// Input: the outer table (a) read in stored order, the inner table (b)
// looked up by key; each key one text column.
// Output: for each outer row in stored order, one row per inner row whose
// key equals its key, those in the inner table's stored order; the columns
// any of either table's, in the order asked for.
// Comparison: the collation's; an empty key equals nothing.
// Memory: an index of the inner table's keys (KeyIndex.h: a slot and an
// entry per distinct key, a link per inner row), the matches of a few blocks
// of outer rows.
// Threads: the inner keys are hashed, and the outer rows matched, a block at
// a time on a second thread a few blocks ahead of the caller's thread, which
// sends the rows in order (one thread when the table is a block or less, or
// when no second thread can be started).
#pragma once

#include <memory>
#include <vector>

#include "engine/memory/operators/Operator.h"

namespace varnel::engine {

class HashJoin final : public Operator {
  public:
    HashJoin(std::shared_ptr<const HeldTable> outer, int outerKey,
             std::shared_ptr<const HeldTable> inner, int innerKey,
             std::vector<OutputColumn> columns);

    const char* name() const override { return "hash join"; }
    std::size_t width() const override { return columns_.size(); }
    bool isIdentity(std::size_t i) const override;
    const HeldTable* wholeRowsOf() const override;
    Status run(const HeldEmit& emit) const override;

  private:
    std::shared_ptr<const HeldTable> outer_, inner_;
    int outerKey_, innerKey_;
    std::vector<OutputColumn> columns_;
};

}  // namespace varnel::engine
