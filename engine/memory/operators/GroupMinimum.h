// Group minimum: the least identity of every group of rows equal in one
// column, the first step of keeping the first row of every value.
//   SELECT MIN(id) AS n INTO t FROM a GROUP BY g
// Input: a held table given an identity column (HeldTables.h), grouped by
// one of its text columns, read in stored order.
// Output: one row per group, one integer cell (the least identity of the
// group's rows), the groups in the order of their first rows (the order the
// engine gives GROUP BY over one table).
// Comparison: the collation's; all empty cells (NULLs) are one group.
// Memory: a hash index of the first row of every group and a pair of row
// numbers per group.
// Threads: the caller's only.
#pragma once

#include <memory>
#include <string>

#include "engine/memory/operators/Operator.h"

namespace varnel::engine {

class GroupMinimum final : public Operator {
  public:
    // `name`: the result column's name; `identityWaits`: whether the
    // identity column is still only held.
    GroupMinimum(std::shared_ptr<const HeldTable> table, int groupColumn, std::string name,
                 bool identityWaits)
        : table_(std::move(table)),
          column_(groupColumn),
          name_(std::move(name)),
          identityWaits_(identityWaits) {}

    const char* name() const override { return "group minimum"; }
    std::size_t width() const override { return 1; }
    bool isIdentity(std::size_t) const override { return true; }
    std::optional<std::vector<Column>> columnsWhileIdentityWaits() const override;
    Status run(const HeldEmit& emit) const override;

  private:
    std::shared_ptr<const HeldTable> table_;
    int column_;
    std::string name_;
    bool identityWaits_;
};

}  // namespace varnel::engine
