// The semi-join on identities: the rows of a held table whose identity is
// one of a set, the second step of keeping the first row of every value.
//   SELECT * INTO t FROM a WHERE id IN (SELECT n FROM s)
// Input: a held table given an identity column (HeldTables.h), read in
// stored order; the identities s holds (the planner reads them from the
// database: s's column n must be an integer column holding only integers
// and NULLs).
// Output: the rows whose identity is in the set, in stored order, with all
// their columns, the identity last.
// Memory: a byte per row of the table, the set.
// Threads: the caller's only.
#pragma once

#include <memory>
#include <unordered_set>

#include "engine/memory/operators/Operator.h"

namespace varnel::engine {

class SemiJoin final : public Operator {
  public:
    using Identities = std::unordered_set<long long>;
    // `identityWaits`: whether the identity column is still only held.
    SemiJoin(std::shared_ptr<const HeldTable> table, std::shared_ptr<const Identities> ids,
             bool identityWaits)
        : table_(std::move(table)), ids_(std::move(ids)), identityWaits_(identityWaits) {}

    const char* name() const override { return "semi-join"; }
    std::size_t width() const override { return table_->width() + 1; }
    bool isIdentity(std::size_t i) const override { return i == table_->width(); }
    std::optional<std::vector<Column>> columnsWhileIdentityWaits() const override;
    Status run(const HeldEmit& emit) const override;

  private:
    std::shared_ptr<const HeldTable> table_;
    std::shared_ptr<const Identities> ids_;
    bool identityWaits_;
};

}  // namespace varnel::engine
