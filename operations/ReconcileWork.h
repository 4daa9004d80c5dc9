// What the reconciliation's summary, preview and report share inside
// operations/ (ReconcileTables.cpp, ReconcileReport.cpp). Not for the pages.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/memory/Reconciliation.h"
#include "operations/ReconcileTables.h"

namespace varnel::ops {

// What a kept reconciliation holds (ReconcileTables.h).
class KeptReconciliation {
  public:
    static constexpr std::uint32_t kNoRow = 0xFFFFFFFFu;  // the engine takes fewer rows

    // One row of the report, as the engine sent it.
    struct Item {
        engine::ReconcileKind kind;
        std::uint32_t row1, row2;  // kNoRow: none
    };
    // An only-row's near miss: the item it belongs to, the near row, why.
    struct NearMiss {
        std::size_t item;
        std::uint32_t row;
        std::string reason;
    };

    ReconcileSpec spec;
    std::vector<ComparedColumn> compared;
    engine::ReconcileCounts counts;
    std::unique_ptr<engine::ReconcileRows> rows;  // the tables the items' rows are of
    std::vector<Item> items;                      // in the engine's order
    std::vector<bool> differs;         // per pair item, one bit per compared column, in item order
    std::vector<NearMiss> nearMisses;  // in item order
};

// The engine's key rules of the clean-up switches.
unsigned engineKeyRules(unsigned cleanup);
// The compared columns of a spec (given, or proposed), `ignore` left out;
// Invalid when the keys are missing or their counts differ.
Result<std::vector<ComparedColumn>> comparedColumnsOf(const std::string& runDir,
                                                      const ReconcileSpec& spec);
// The engine's request for 表一 and 表二.
engine::ReconcileRequest requestOf(const ReconcileSpec& spec,
                                   const std::vector<ComparedColumn>& compared);
ReconcileSummary summaryOf(const engine::ReconcileCounts& counts,
                           const std::vector<ComparedColumn>& compared);
// A row's place in its source file: stored place + 1, + 1 more for a title row.
long long sourceRowOf(long long storedRow, const ReconcileSourceInfo& source);
// A row's key cells as written, " / " between columns.
std::string keyTextOf(const engine::ReconcileRows& rows, engine::ReconcileSide side, long long row);
ReconcilePreviewRow previewRowOf(const engine::ReconcileItem& item,
                                 const engine::ReconcileRows& rows, const ReconcileSpec& spec);
// Runs the engine's reconciliation of the result database of `runDir`.
Status runReconcile(const std::string& runDir, const engine::ReconcileRequest& request,
                    engine::ReconcileSink& sink);

}  // namespace varnel::ops
