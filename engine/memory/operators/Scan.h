// Scan and count: one held table's rows as they are, or how many.
//   SELECT * INTO t FROM a          SELECT * FROM a [LIMIT n]
//   SELECT a.x, ... FROM a          SELECT COUNT(*) FROM a
// Input: one held table in stored order.
// Output: the scan sends the rows (the first n with a limit) in stored
// order with the columns asked for (SELECT *: every column, an identity
// column last); the count sends one row of one cell, the number of rows.
// Memory: none beyond one row's cells. Threads: the caller's only.
#pragma once

#include <memory>
#include <vector>

#include "engine/memory/operators/Operator.h"

namespace varnel::engine {

class Scan final : public Operator {
  public:
    // `limit`: at most this many rows (-1: every one).
    Scan(std::shared_ptr<const HeldTable> table, std::vector<int> columns, long long limit)
        : table_(std::move(table)), columns_(std::move(columns)), limit_(limit) {}

    const char* name() const override { return "scan"; }
    std::size_t width() const override { return columns_.size(); }
    bool isIdentity(std::size_t i) const override { return table_->isIdentity(columns_[i]); }
    const HeldTable* wholeRowsOf() const override;
    Status run(const HeldEmit& emit) const override;

  private:
    std::shared_ptr<const HeldTable> table_;
    std::vector<int> columns_;
    long long limit_;
};

class Count final : public Operator {
  public:
    explicit Count(std::shared_ptr<const HeldTable> table) : table_(std::move(table)) {}

    const char* name() const override { return "count"; }
    std::size_t width() const override { return 1; }
    bool isIdentity(std::size_t) const override { return false; }
    Status run(const HeldEmit& emit) const override;

  private:
    std::shared_ptr<const HeldTable> table_;
};

}  // namespace varnel::engine
