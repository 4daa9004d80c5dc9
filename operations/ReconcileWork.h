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

// The rows a report lists, as the engine sent them: each row's kind and
// pair, which compared cells of a pair differ, an only-row's near miss.
struct ListedRows {
    static constexpr std::uint32_t kNoRow = 0xFFFFFFFFu;  // the engine takes fewer rows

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

    std::vector<Item> items;           // in the engine's order
    std::vector<bool> differs;         // per pair item, one bit per compared column, in item order
    std::vector<NearMiss> nearMisses;  // in item order

    // Adds one row of a reconciliation comparing `compared` columns.
    void add(const engine::ReconcileItem& item, std::size_t compared);
    std::size_t size() const { return items.size(); }
};

class ReportDraft;

// What a kept reconciliation holds (ReconcileTables.h).
class KeptReconciliation {
  public:
    KeptReconciliation();
    ~KeptReconciliation();

    ReconcileSpec spec;
    std::vector<ComparedColumn> compared;
    engine::ReconcileCounts counts;
    std::unique_ptr<engine::ReconcileRows> rows;  // the tables the listed rows are of
    // The listed rows in the engine's order, a few thousand to a batch; a
    // batch once full never changes (the draft reads it on its thread).
    std::vector<std::shared_ptr<const ListedRows>> listed;
    // Its .xlsx report, written ahead (declared last: it reads the members
    // above until it is gone).
    std::unique_ptr<ReportDraft> draft;

    // The next row, in the engine's order: a full batch goes to `listed`
    // and to the draft. close() after the last one.
    void add(const engine::ReconcileItem& item);
    void close();

  private:
    void seal();
    ListedRows filling_;  // the batch being filled
};

// The .xlsx report of a kept reconciliation written ahead on a thread of its
// own, into a file of the run folder, as the engine sends the rows: the
// clerk sees the summary without waiting for it, and saving the report
// moves the file. Gone with the kept reconciliation (its file too).
class ReportDraft {
  public:
    // Begins writing the report of `kept`, whose choices, columns, counts and
    // rows are set, into a new file of `runDir`; the rows follow by add().
    ReportDraft(const std::string& runDir, const KeptReconciliation& kept);
    ~ReportDraft();
    ReportDraft(const ReportDraft&) = delete;
    ReportDraft& operator=(const ReportDraft&) = delete;

    // The next batch of rows, in the engine's order; close() after the last.
    void add(std::shared_ptr<const ListedRows> batch);
    void close();

    // Waits until the report is written (after close()); then the file is at
    // path(). A failure says why; the report can still be written from the
    // kept rows.
    Status wait();
    const std::string& path() const { return path_; }

  private:
    void write();

    const KeptReconciliation& kept_;
    std::string path_;

    struct Shared;
    std::unique_ptr<Shared> shared_;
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
