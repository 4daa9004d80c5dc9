/*
 * Sends a held table's rows, or just their number, to the receiver on the calling thread. One set
 * of cells is refilled for each row, so what the receiver is handed changes with the next row.
 */
#include "engine/memory/operators/Scan.h"

#include <algorithm>

#include "engine/memory/operators/Blocks.h"

namespace varnel::engine {

using namespace operators;

// An identity column is not counted in width(), so a list that also ends with it fails the size
// test.
bool wholeRows(const HeldTable& table, const std::vector<OutputColumn>& columns) {
    if (columns.size() != table.width()) return false;
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i] != OutputColumn{false, static_cast<int>(i)}) return false;
    return true;
}

const HeldTable* Scan::wholeRowsOf() const {
    std::vector<OutputColumn> columns;
    for (int c : columns_) columns.push_back({false, c});
    return wholeRows(*table_, columns) ? table_.get() : nullptr;
}

Status Scan::run(const HeldEmit& emit) const {
    const HeldTable& table = *table_;
    HeldCells cells(columns_.size());
    Pace pace;
    // Of 5 rows, limit 3 sends rows 0 to 2, limit 9 sends all 5 and limit 0 none.
    const std::size_t rows =
        limit_ < 0 ? table.rows() : std::min(table.rows(), static_cast<std::size_t>(limit_));
    for (std::size_t row = 0; row < rows; ++row) {
        pace.step(1);
        for (std::size_t i = 0; i < cells.size(); ++i)
            cells[i] = table.value(row, static_cast<std::size_t>(columns_[i]));
        if (Status s = emit(cells, row); !s) return s;
    }
    return Status::ok();
}

// An empty table still sends a row, holding 0.
Status Count::run(const HeldEmit& emit) const {
    HeldCells cells(1);
    cells[0].kind = HeldValue::Kind::Integer;
    cells[0].integer = static_cast<long long>(table_->rows());
    return emit(cells, 0);
}

}  // namespace varnel::engine
