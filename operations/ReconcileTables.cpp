/*
 * Reconciles two tables held in a run's Result database and packages what the engine reports. The
 * path runs from reconcileTables, which settles the column pairs through comparedColumnsOf and
 * turns the spec into an engine request, to runReconcile, which drives a PreviewSink. The sink
 * turns the engine's counts and items into a summary, a bounded preview and, on request, a kept
 * copy of the full result. One table of key cleanups serves the parser, the two text forms and the
 * translation to engine rules, so these agree on names and order. Row numbers are translated from
 * stored to source numbering only when a preview row is built.
 */
#include "operations/ReconcileTables.h"

#include <cstdio>
#include <new>
#include <sstream>

#include "common/Json.h"
#include "engine/KeyRules.h"
#include "engine/memory/Reconciliation.h"
#include "operations/Import.h"
#include "operations/ReconcileWork.h"
#include "operations/Statements.h"
#include "operations/WorkSession.h"

namespace varnel::ops {
namespace {

// Ties one cleanup bit to its typed name, its display caption and the engine rule it switches on.
// A new cleanup needs a row in the table below, or the functions that loop over it will not see
// it. The order of the rows is the order in which names and captions are written out.
struct CleanupName {
    KeyCleanup bit;
    const char* name;
    const char* caption;
    engine::KeyRule rule;
};
constexpr CleanupName kCleanups[] = {
    {kCleanWidth, "width", "全角半角", engine::kKeyWidth},
    {kCleanBlanks, "blanks", "空白与不可见字符", engine::kKeyBlanks},
    {kCleanZeros, "zeros", "前导零", engine::kKeyZeros},
    {kCleanNumbers, "numbers", "数字格式", engine::kKeyNumbers},
    {kCleanIds, "id", "身份证", engine::kKeyIds},
};

std::string trimmed(const std::string& s) {
    const std::size_t b = s.find_first_not_of(" \t");
    // A blank string must leave here, because substr with a start of npos would throw.
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
    for (const std::string& n : names)
        if (n == name) return true;
    return false;
}

// Keeps the counts and the first rows of each kind, and with `keep` every
// row the report lists.
class PreviewSink : public engine::ReconcileSink {
  public:
    // runDir and spec are held by reference, so both must outlive the sink. The kept result gets
    // its own copies of spec and compared, since it can live on after the call that made it.
    PreviewSink(const std::string& runDir, const ReconcileSpec& spec,
                const std::vector<ComparedColumn>& compared, int previewRows, bool keep)
        : runDir_(runDir), spec_(spec), previewRows_(previewRows) {
        outcome.preview.compared = compared;
        if (!keep) return;
        kept_ = std::make_shared<KeptReconciliation>();
        kept_->spec = spec;
        kept_->compared = compared;
    }

    Status counts(const engine::ReconcileCounts& counts,
                  const engine::ReconcileRows& rows) override {
        outcome.summary = summaryOf(counts, outcome.preview.compared);
        if (kept_)
            keeping([&] {
                kept_->counts = counts;
                kept_->rows = std::make_unique<engine::ReconcileRows>(rows);
                // Built last, because it is handed *kept_, whose spec, columns, counts and rows
                // are filled by now.
                kept_->draft = std::make_unique<ReportDraft>(runDir_, *kept_);
            });
        return Status::ok();
    }

    Status item(const engine::ReconcileItem& item, const engine::ReconcileRows& rows) override {
        // Done before the preview limit is tested, so the kept result also receives items that the
        // preview has no room or no list for.
        if (kept_) keeping([&] { kept_->add(item); });
        using K = engine::ReconcileKind;
        std::vector<ReconcilePreviewRow>* list = nullptr;
        if (item.kind == K::Changed) list = &outcome.preview.changed;
        if (item.kind == K::OnlyOne) list = &outcome.preview.only1;
        if (item.kind == K::OnlyTwo) list = &outcome.preview.only2;
        // The limit applies to each list separately: with previewRows 20 the preview can hold 20
        // changed rows plus 20 from each single side. A full list returns ok rather than an error,
        // so the run goes on.
        if (!list || static_cast<int>(list->size()) >= previewRows_) return Status::ok();
        list->push_back(previewRowOf(item, rows, spec_));
        return Status::ok();
    }

    Status end(const engine::ReconcileRows&) override {
        if (kept_) keeping([&] { kept_->close(); });
        // Null when nothing was to be kept or memory ran out on the way. The summary and preview
        // are valid either way.
        outcome.kept = std::move(kept_);
        return Status::ok();
    }

    ReconcileOutcome outcome;

  private:
    // Runs `work`; without the memory for it nothing is kept.
    template <typename Work>
    void keeping(Work&& work) {
        try {
            work();
        } catch (const std::bad_alloc&) {
            // Dropping the partial result frees its memory, and the null pointer makes later
            // callbacks skip keeping while counts and preview continue. Other exceptions pass
            // through.
            kept_.reset();
        }
    }

    const std::string& runDir_;
    const ReconcileSpec& spec_;
    int previewRows_;
    std::shared_ptr<KeptReconciliation> kept_;
};

}  // namespace

// Parses a comma-separated list into cleanup bits. "width, zeros" gives kCleanWidth | kCleanZeros;
// repeats change nothing, empty items are skipped, and an empty list gives 0 rather than an error.
// A single unknown item fails the whole list.
Result<unsigned> keyCleanupOfNames(const std::string& names) {
    unsigned bits = 0;
    std::stringstream list(names);
    for (std::string item; std::getline(list, item, ',');) {
        item = trimmed(item);
        if (item.empty()) continue;
        if (item == "all") {
            bits |= kCleanAll;
            continue;
        }
        bool known = false;
        // "ids" is accepted as a second spelling, but keyCleanupNames writes only "id".
        for (const CleanupName& c : kCleanups)
            if (item == c.name || (c.bit == kCleanIds && item == "ids")) {
                bits |= c.bit;
                known = true;
            }
        if (!known)
            return Status::error(ErrorKind::Invalid,
                                 "不认识的键清理方式“" + item +
                                     "”。可用的有：width、blanks、zeros、numbers、id，或 all。");
    }
    return bits;
}

std::string keyCleanupNames(unsigned cleanup) {
    std::string out;
    for (const CleanupName& c : kCleanups)
        if (cleanup & c.bit) out += (out.empty() ? "" : ",") + std::string(c.name);
    return out;
}

std::string keyCleanupCaptions(unsigned cleanup) {
    std::string out;
    for (const CleanupName& c : kCleanups)
        if (cleanup & c.bit) out += (out.empty() ? "" : "、") + std::string(c.caption);
    return out.empty() ? "无" : out;
}

// Maps bit by bit through the table, so the cleanup bits and the engine's rule bits need not share
// values.
unsigned engineKeyRules(unsigned cleanup) {
    unsigned rules = 0;
    for (const CleanupName& c : kCleanups)
        if (cleanup & c.bit) rules |= c.rule;
    return rules;
}

// Pairs the columns that are neither keys nor ignored. When both tables have a title row, columns
// pair by equal name in table one's order, and a name found in only one table is left out.
// Otherwise they pair by position among the remaining columns: with key A, then B and C in table
// one, and key X, then Y in table two, the only pair is B with Y.
Result<std::vector<ComparedColumn>> proposeComparedColumns(const std::string& runDir,
                                                           const ReconcileSpec& spec) {
    Result<std::vector<std::string>> one =
        listFields(runDir, workdb::WorkDatabase::Result, kTableOne);
    if (!one) return one.status();
    Result<std::vector<std::string>> two =
        listFields(runDir, workdb::WorkDatabase::Result, kTableTwo);
    if (!two) return two.status();
    std::vector<ComparedColumn> compared;
    const bool titles = spec.one.titleRow && spec.two.titleRow;
    std::vector<std::string> restTwo;
    for (const std::string& f : *two)
        if (!contains(spec.keyTwo, f) && !contains(spec.ignore, f)) restTwo.push_back(f);
    std::size_t position = 0;
    for (const std::string& f : *one) {
        if (contains(spec.keyOne, f) || contains(spec.ignore, f)) continue;
        if (titles) {
            if (contains(restTwo, f)) compared.push_back({f, f, f});
            continue;
        }
        if (position >= restTwo.size()) break;
        const std::string& g = restTwo[position++];
        // Differing names give a joint caption such as "B/Y", so the reader sees both columns.
        compared.push_back({f, g, f == g ? f : f + "/" + g});
    }
    return compared;
}

Result<std::vector<ComparedColumn>> comparedColumnsOf(const std::string& runDir,
                                                      const ReconcileSpec& spec) {
    if (spec.keyOne.empty() || spec.keyTwo.empty())
        return Status::error(ErrorKind::Invalid, "没有给出键列。请给两个表各指定至少一个键列。");
    if (spec.keyOne.size() != spec.keyTwo.size())
        return Status::error(ErrorKind::Invalid,
                             "两个表的键列数目不同（表一 " + std::to_string(spec.keyOne.size()) +
                                 " 列，表二 " + std::to_string(spec.keyTwo.size()) +
                                 " 列）。请给两个表同样多的键列。");
    if (spec.compared.empty()) return proposeComparedColumns(runDir, spec);
    std::vector<ComparedColumn> compared;
    // Ignoring either side removes the pair. If this removes every pair the list stays empty;
    // there is no fallback to the proposed columns.
    for (const ComparedColumn& c : spec.compared)
        if (!contains(spec.ignore, c.one) && !contains(spec.ignore, c.two)) compared.push_back(c);
    return compared;
}

engine::ReconcileRequest requestOf(const ReconcileSpec& spec,
                                   const std::vector<ComparedColumn>& compared) {
    engine::ReconcileRequest request;
    request.tableOne = kTableOne;
    request.tableTwo = kTableTwo;
    request.keyOne = spec.keyOne;
    request.keyTwo = spec.keyTwo;
    request.keyRules = engineKeyRules(spec.cleanup);
    // The order must stay that of compared, because summaryOf matches changed-cell counts to
    // captions by index.
    for (const ComparedColumn& c : compared) request.compared.emplace_back(c.one, c.two);
    request.tolerance = spec.tolerance;
    return request;
}

ReconcileSummary summaryOf(const engine::ReconcileCounts& c,
                           const std::vector<ComparedColumn>& compared) {
    ReconcileSummary s;
    s.rows1 = c.rows1;
    s.rows2 = c.rows2;
    s.matchedEqual = c.equal;
    s.matchedChanged = c.changed;
    s.only1 = c.only1;
    s.only2 = c.only2;
    s.repeatedKeys1 = c.repeatedKeys1;
    s.repeatedRows1 = c.repeatedRows1;
    s.repeatedKeys2 = c.repeatedKeys2;
    s.repeatedRows2 = c.repeatedRows2;
    s.emptyKeys1 = c.empty1;
    s.emptyKeys2 = c.empty2;
    s.nearMiss1 = c.nearMiss1;
    s.nearMiss2 = c.nearMiss2;
    for (std::size_t i = 0; i < compared.size() && i < c.changedCells.size(); ++i)
        s.changedCells.emplace_back(compared[i].caption, c.changedCells[i]);
    return s;
}

// Stored rows count from 0 and source rows from 1, with a title row taking up one more. Stored row
// 0 is thus source row 2 under a title row and row 1 without one.
long long sourceRowOf(long long storedRow, const ReconcileSourceInfo& source) {
    return storedRow + 1 + (source.titleRow ? 1 : 0);
}

std::string keyTextOf(const engine::ReconcileRows& rows, engine::ReconcileSide side,
                      long long row) {
    std::string out, room;
    const std::vector<int>& key = rows.keyColumns(side);
    for (std::size_t k = 0; k < key.size(); ++k) {
        if (k) out += " / ";
        // A missing value becomes empty text but keeps its separator, so the number of key parts
        // stays visible. Each value is appended before the next call reuses room.
        out += rows.text(side, row, key[k], room).value_or("");
    }
    return out;
}

ReconcilePreviewRow previewRowOf(const engine::ReconcileItem& item,
                                 const engine::ReconcileRows& rows, const ReconcileSpec& spec) {
    using engine::ReconcileSide;
    ReconcilePreviewRow p;
    // A negative row number means the item has no row in that table. When both rows exist, the key
    // is shown as table one has it.
    const ReconcileSide side = item.row1 >= 0 ? ReconcileSide::One : ReconcileSide::Two;
    const long long row = item.row1 >= 0 ? item.row1 : item.row2;
    std::string room;
    for (int k : rows.keyColumns(side))
        p.key.emplace_back(rows.text(side, row, k, room).value_or(""));
    if (item.row1 >= 0) p.row1 = sourceRowOf(item.row1, spec.one);
    if (item.row2 >= 0) p.row2 = sourceRowOf(item.row2, spec.two);
    if (item.row1 >= 0)
        for (int c : rows.comparedColumns(ReconcileSide::One))
            p.cells1.emplace_back(rows.text(ReconcileSide::One, item.row1, c, room).value_or(""));
    if (item.row2 >= 0)
        for (int c : rows.comparedColumns(ReconcileSide::Two))
            p.cells2.emplace_back(rows.text(ReconcileSide::Two, item.row2, c, room).value_or(""));
    if (item.differs) p.differs = *item.differs;
    // nearRow is a row of the opposite table: for an item found only in table one, the near key is
    // read from table two.
    if (item.nearRow >= 0) {
        const ReconcileSide other =
            side == ReconcileSide::One ? ReconcileSide::Two : ReconcileSide::One;
        p.nearKey = keyTextOf(rows, other, item.nearRow);
        p.reason = item.reason;
    }
    return p;
}

Status runReconcile(const std::string& runDir, const engine::ReconcileRequest& request,
                    engine::ReconcileSink& sink) {
    WorkSession result;
    if (Status s = result.open(runDir, workdb::WorkDatabase::Result); !s) return s;
    return result.reconcile(request, sink);
}

Result<ReconcileOutcome> reconcileTables(const std::string& runDir, const ReconcileSpec& spec,
                                         int previewRows, bool keep) {
    Result<std::vector<ComparedColumn>> compared = comparedColumnsOf(runDir, spec);
    if (!compared) return compared.status();
    engine::ReconcileRequest request = requestOf(spec, *compared);
    // With no preview and nothing to keep, the counts alone are enough, so no rows are requested.
    // Equal rows are requested only for the kept result, since the preview has no list for them.
    request.sendRows = previewRows > 0 || keep;
    request.sendEqual = keep && spec.withEqual;
    PreviewSink sink(runDir, spec, *compared, previewRows, keep);
    if (Status s = runReconcile(runDir, request, sink); !s) return s;
    return sink.outcome;
}

std::string reconcileSummaryJson(const ReconcileSummary& s) {
    std::string out = "{";
    auto number = [&](const char* name, long long value) {
        // out holds just the opening brace before the first number, so a size above 1 means a
        // comma is due.
        out += std::string(out.size() > 1 ? "," : "") + "\"" + name + "\":" + std::to_string(value);
    };
    number("rows1", s.rows1);
    number("rows2", s.rows2);
    number("matched_equal", s.matchedEqual);
    number("matched_changed", s.matchedChanged);
    number("only1", s.only1);
    number("only2", s.only2);
    number("repeated_keys1", s.repeatedKeys1);
    number("repeated_rows1", s.repeatedRows1);
    number("repeated_keys2", s.repeatedKeys2);
    number("repeated_rows2", s.repeatedRows2);
    number("empty_keys1", s.emptyKeys1);
    number("empty_keys2", s.emptyKeys2);
    number("near_miss1", s.nearMiss1);
    number("near_miss2", s.nearMiss2);
    out += ",\"changed_cells\":{";
    // Captions can contain column names taken from the tables, so they go through jsonString,
    // unlike the fixed names above.
    for (std::size_t i = 0; i < s.changedCells.size(); ++i)
        out += (i ? "," : "") + jsonString(s.changedCells[i].first) + ":" +
               std::to_string(s.changedCells[i].second);
    out += "}}";
    return out;
}

}  // namespace varnel::ops
