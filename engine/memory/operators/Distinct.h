// Distinct: the rows of a held table, each only the first time it occurs.
//   SELECT DISTINCT * INTO t FROM a
// Input: a held table without an identity column, read in stored order.
// Output: every row whose cells no earlier row has all of, in stored order,
// with all its columns.
// Comparison: two rows are the same when every cell is equal by the
// collation; here two empty cells (NULLs) are the same.
// Memory: a hash index of the first row of every distinct row, the hashes
// of a few blocks of rows.
// Threads: the rows are hashed a block at a time on a second thread a few
// blocks ahead of the caller's thread, which looks them up and sends them.
#pragma once

#include <memory>

#include "engine/memory/operators/Operator.h"

namespace varnel::engine {

class Distinct final : public Operator {
  public:
    explicit Distinct(std::shared_ptr<const HeldTable> table) : table_(std::move(table)) {}

    const char* name() const override { return "distinct"; }
    std::size_t width() const override { return table_->width(); }
    bool isIdentity(std::size_t) const override { return false; }
    const HeldTable* wholeRowsOf() const override { return table_.get(); }
    Status run(const HeldEmit& emit) const override;

  private:
    std::shared_ptr<const HeldTable> table_;
};

}  // namespace varnel::engine
