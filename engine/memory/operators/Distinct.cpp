/*
 * Passes on the first of each set of equal rows. Row hashes are computed in blocks, possibly on a
 * second thread, and taken in row order by one callback, which looks each row up in an index of
 * the rows already sent. A row that is found is skipped; another is inserted and emitted. Because
 * the blocks arrive in order, the row kept is the earliest.
 */
#include "engine/memory/operators/Distinct.h"

#include "engine/Collation.h"
#include "engine/memory/operators/Blocks.h"

namespace varnel::engine {

using namespace operators;

namespace {

// The hashes of a block of rows, each over all its cells by the collation.
struct RowHashes {
    std::size_t from = 0;
    std::vector<std::uint64_t> hash;
};

}  // namespace

Status Distinct::run(const HeldEmit& emit) const {
    const HeldTable& table = *table_;
    struct Entry {
        std::uint64_t hash;
        std::uint32_t row;
    };
    // Sized as if every row were distinct, so insert() has no need to grow it: 1000 rows get 2048
    // slots, and 1000 entries fill less than half.
    HashIndex<Entry> seen(table.rows());
    HeldCells cells(table.width());
    auto same = [&](std::size_t a, std::size_t b) {
        return table.sameRows(
            a, b, [](std::string_view x, std::string_view y) { return compareText(x, y) == 0; });
    };
    // Each thread works on its own copy of this lambda, so folded is not shared between them.
    auto hashRows = [&, folded = std::string()](std::size_t from, std::size_t to,
                                                RowHashes& block) mutable {
        block.from = from;
        block.hash.resize(to - from);
        for (std::size_t row = from; row < to; ++row) {
            std::uint64_t hash = 0x9E3779B97F4A7C15ull;
            table.eachCell(row, [&](std::optional<std::string_view> text) {
                std::uint64_t h = 0x51ED27u;  // an empty cell
                if (text) {
                    collationKeyInto(*text, folded);
                    h = hashOf(folded);
                }
                // The running hash is multiplied between cells, so the order of the cells counts:
                // (a, b) and (b, a) normally hash apart.
                hash = (hash ^ h) * 0x100000001B3ull + (hash >> 29);
            });
            block.hash[row - from] = hash;
        }
    };
    // The hashes are known ahead: the slots they look at, and then the
    // entries those hold, are asked for some rows ahead.
    constexpr std::size_t kAhead = 8;
    // Runs on the caller's thread alone, so seen needs no lock although hashing goes on beside it.
    auto send = [&](const RowHashes& block) {
        const std::size_t rows = block.hash.size();
        for (std::size_t i = 0; i < rows; ++i) {
            // At i = 0 this asks for the slot of row 16 of the block, and the step below for the
            // entry of row 8, whose slot was asked for earlier. Both are hints: an insert in
            // between can make them stale, and find() still decides.
            if (i + 2 * kAhead < rows) seen.prefetchSlot(block.hash[i + 2 * kAhead]);
            if (i + kAhead < rows)
                if (const std::uint32_t e = seen.slot(block.hash[i + kAhead]); e != kNone)
                    prefetch(&seen[e]);
            const std::size_t row = block.from + i;
            const std::uint64_t hash = block.hash[i];
            // Equal hashes do not prove equal rows, so the cells are compared too.
            if (seen.find(hash, [&](const Entry& e) { return same(e.row, row); }) != kNone)
                continue;
            seen.insert({hash, static_cast<std::uint32_t>(row)});
            std::size_t c = 0;
            table.eachCell(row, [&](std::optional<std::string_view> text) {
                cells[c++] = text ? HeldValue{HeldValue::Kind::Text, *text, 0} : HeldValue{};
            });
            if (Status s = emit(cells, row); !s) return s;
        }
        return Status::ok();
    };
    return eachBlockAhead<RowHashes>(table.rows(), hashRows, send);
}

}  // namespace varnel::engine
