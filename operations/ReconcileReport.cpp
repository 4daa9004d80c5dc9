// The reconciliation report: the engine's rows, kind by kind, written as the
// report workbook's sheets in their order as they come, so no row is kept;
// and the report of a kept reconciliation, written ahead or from its rows.
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "common/PendingFile.h"
#include "common/Text.h"
#include "engine/Values.h"
#include "formats/csv/AtomicFile.h"
#include "formats/csv/PathFunctions.h"
#include "formats/report/ReportWorkbook.h"
#include "formats/xls/DateSerial.h"
#include "operations/ReconcileTables.h"
#include "operations/ReconcileWork.h"
#include "operations/Targets.h"

namespace varnel::ops {
namespace {

using engine::ReconcileKind;
using engine::ReconcileSide;
using report::ReportCell;

// The order of the sheets in the workbook and the index into the names below, so both lists must
// change together. reach walks these numbers upwards. kEqual stands last because it is the sheet
// that may be left out, and kSheets is the end mark.
enum Sheet { kSummary, kChanged, kOnlyOne, kOnlyTwo, kRepeated, kEmpty, kEqual, kSheets };
const char* sheetName(int sheet) {
    static const char* const names[] = {"汇总",   "有差异", "仅表一", "仅表二",
                                        "重复键", "空键",   "一致"};
    return names[sheet];
}

// Both tables' repeated keys share one sheet, as do both tables' empty keys; the rows there say
// which table they come from. The numbers must not fall from one item to the next, since a sheet
// once passed cannot be written again.
int sheetOf(ReconcileKind kind) {
    switch (kind) {
        case ReconcileKind::Changed:
            return kChanged;
        case ReconcileKind::OnlyOne:
            return kOnlyOne;
        case ReconcileKind::OnlyTwo:
            return kOnlyTwo;
        case ReconcileKind::RepeatedOne:
        case ReconcileKind::RepeatedTwo:
            return kRepeated;
        case ReconcileKind::EmptyOne:
        case ReconcileKind::EmptyTwo:
            return kEmpty;
        case ReconcileKind::Equal:
            break;
    }
    return kEqual;
}

// An empty text becomes an empty cell, not a text cell of length zero. The mark is kept either
// way, so a difference against an empty value still shows.
ReportCell textCell(std::string text, bool marked = false) {
    if (text.empty()) return {xls::Cell::empty(), marked};
    return {xls::Cell::ofText(std::move(text)), marked};
}

// A double holds whole numbers exactly up to 2^53, far above any row count here.
ReportCell numberCell(long long n) {
    return {xls::Cell::ofNumber(static_cast<double>(n)), false};
}

// A value as the cell of its kind: numbers as numbers, dates as dates.
ReportCell cellOf(const engine::Value& v, bool marked = false) {
    switch (v.kind) {
        case engine::Value::Kind::Null:
            return {xls::Cell::empty(), marked};
        case engine::Value::Kind::Text:
            return textCell(v.text, marked);
        case engine::Value::Kind::Number:
            return {xls::Cell::ofNumber(v.number), marked};
        case engine::Value::Kind::Date:
            // A date is held as text. One that has no serial number is written as that text, so
            // the value is not lost.
            if (const auto serial = xls::dateTextToSerial(v.text))
                return {xls::Cell::ofDate(*serial), marked};
            return textCell(v.text, marked);
        // A boolean is held in the number field: 0 is false, any other number true.
        case engine::Value::Kind::Boolean:
            return {xls::Cell::ofBoolean(v.number != 0), marked};
    }
    return {xls::Cell::empty(), marked};
}

// A missing text and a text of length zero look the same in the list of changes; a blank on one
// side of the arrow would be hard to read.
std::string shown(std::optional<std::string_view> text) {
    if (!text || text->empty()) return "（空）";
    return std::string(*text);
}

// The separator goes before a name once something has been written: "a" and "b" with " + " give "a
// + b", and an empty list gives "".
std::string joined(const std::vector<std::string>& names, const char* between) {
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : between) + n;
    return out;
}

// Turns reconciliation events into sheets. The calls must come in the order counts, items grouped
// by sheet, end. The book, the specification and the column list are held by reference and must
// outlive the sink. The column order in pairRow, onlyRow and leftOverRow must match the titles set
// in beginSheet.
class ReportSink : public engine::ReconcileSink {
  public:
    ReportSink(report::ReportWorkbook& book, const ReconcileSpec& spec,
               const std::vector<ComparedColumn>& compared)
        : book_(book), spec_(spec), compared_(compared) {}

    // The summary is the first sheet and rows are not kept, so the totals must be known before the
    // first item arrives.
    Status counts(const engine::ReconcileCounts& counts, const engine::ReconcileRows&) override {
        summary = summaryOf(counts, compared_);
        return writeSummary();
    }

    Status item(const engine::ReconcileItem& item, const engine::ReconcileRows& rows) override {
        // The sheet is begun before the row is built; if it cannot be, the row is not written.
        if (Status s = reach(sheetOf(item.kind), rows); !s) return s;
        cells_.clear();
        switch (item.kind) {
            case ReconcileKind::Changed:
            case ReconcileKind::Equal:
                pairRow(item, rows);
                break;
            case ReconcileKind::OnlyOne:
            case ReconcileKind::OnlyTwo:
                onlyRow(item, rows);
                break;
            // Repeated and empty keys, of either table.
            default:
                leftOverRow(item, rows);
                break;
        }
        return book_.writeRow(cells_);
    }

    // Begins the sheets no row reached, so every report has all of them.
    Status end(const engine::ReconcileRows& rows) override { return reach(kSheets, rows); }

    // Filled by counts and read by the callers once the book is finished.
    ReconcileSummary summary;

  private:
    // Begins the sheets up to `sheet` in their order.
    Status reach(int sheet, const engine::ReconcileRows& rows) {
        // Sheets passed on the way are begun too, with titles and no rows: from kChanged, a
        // repeated key begins 仅表一, 仅表二 and then 重复键. A row for the current sheet or an earlier one
        // begins nothing.
        while (current_ < sheet) {
            ++current_;
            // The end mark is no sheet, and 一致 is left out unless asked for. current_ has still
            // moved past them.
            if (current_ == kSheets || (current_ == kEqual && !spec_.withEqual)) continue;
            if (Status s = beginSheet(current_, rows); !s) return s;
        }
        return Status::ok();
    }

    // Table one's names stand for the key on the shared sheets, even when table two calls its
    // columns something else.
    std::vector<std::string> keyTitles() const { return spec_.keyOne; }

    // Collects the titles and, in `text`, the positions of the columns to be treated as text. With
    // one key and two compared columns, 有差异 has 1 + 2 + 4 + 1 = 8 columns and 一致 has 1 + 2 + 2 =
    // 5.
    Status beginSheet(int sheet, const engine::ReconcileRows& rows) {
        std::vector<std::string> titles;
        std::vector<int> text;
        const std::size_t keys = spec_.keyOne.size();
        switch (sheet) {
            case kChanged:
            case kEqual:
                titles = keyTitles();
                for (std::size_t k = 0; k < keys; ++k) text.push_back(static_cast<int>(k));
                titles.push_back("表一行号");
                titles.push_back("表二行号");
                for (const ComparedColumn& c : compared_) {
                    // Equal rows show one value per compared column, so one title is enough.
                    if (sheet == kEqual) {
                        titles.push_back(c.caption);
                        continue;
                    }
                    titles.push_back(c.caption + "（表一）");
                    titles.push_back(c.caption + "（表二）");
                }
                if (sheet == kChanged) titles.push_back("变更字段");
                break;
            case kOnlyOne:
            case kOnlyTwo: {
                const ReconcileSide side =
                    sheet == kOnlyOne ? ReconcileSide::One : ReconcileSide::Two;
                titles.push_back("行号");
                for (const engine::Column& c : rows.columns(side)) titles.push_back(c.name);
                // The row number stands in front, so key column k of the table is column k + 1 of
                // the sheet.
                for (int k : rows.keyColumns(side)) text.push_back(k + 1);
                // Taken before the push, the size is the position of the title about to be added.
                // With three table columns, titles holds 4 entries and 最接近的键 becomes column 4,
                // counted from 0.
                text.push_back(static_cast<int>(titles.size()));
                titles.push_back("最接近的键");
                titles.push_back("未匹配原因");
                break;
            }
            default:
                titles = {"表", "行号"};
                // The table name and the row number come first, hence the 2.
                for (std::size_t k = 0; k < keys; ++k) text.push_back(static_cast<int>(k) + 2);
                for (const std::string& k : keyTitles()) titles.push_back(k);
                for (const ComparedColumn& c : compared_) titles.push_back(c.caption);
                break;
        }
        // One flag per title. A position outside the titles is skipped instead of written past the
        // end.
        std::vector<bool> textColumns(titles.size(), false);
        for (int c : text)
            if (c >= 0 && static_cast<std::size_t>(c) < titles.size())
                textColumns[static_cast<std::size_t>(c)] = true;
        return book_.beginSheet(sheetName(sheet), titles, textColumns);
    }

    Status writeSummary() {
        if (Status s = book_.beginSheet(sheetName(kSummary), {"项目", "内容"}, {}); !s) return s;
        auto line = [&](const std::string& what, ReportCell value) {
            return book_.writeRow({textCell(what), std::move(value)});
        };
        for (const auto& [name, info] :
             {std::pair{"表一", &spec_.one}, std::pair{"表二", &spec_.two}}) {
            if (Status s = line(std::string(name) + "文件", textCell(info->file)); !s) return s;
            // The sheet and encoding lines appear only where there is something to say.
            if (!info->sheet.empty())
                if (Status s = line(std::string(name) + "工作表", textCell(info->sheet)); !s)
                    return s;
            if (!info->encoding.empty())
                if (Status s = line(std::string(name) + "编码", textCell(info->encoding)); !s)
                    return s;
            if (Status s =
                    line(std::string(name) + "有标题行", textCell(info->titleRow ? "是" : "否"));
                !s)
                return s;
        }
        // A column of the same name in both tables is shown by its caption; otherwise both names
        // are given, as in "金额=总价".
        std::string columns;
        for (const ComparedColumn& c : compared_)
            columns +=
                (columns.empty() ? "" : "、") + (c.one == c.two ? c.caption : c.one + "=" + c.two);
        const ReconcileSummary& m = summary;
        // Writes the check as a readable equation, such as "10 = 6 + 1 + 1 + 1 + 1". It adds
        // nothing up itself: the row total and the parts are separate counts, so a mismatch would
        // be visible. Matched pairs take one row from each table and therefore stand in both
        // equations. Rows with a near key have no term of their own.
        const auto sum = [](long long rows, long long a, long long b, long long c, long long d,
                            long long e) {
            return std::to_string(rows) + " = " + std::to_string(a) + " + " + std::to_string(b) +
                   " + " + std::to_string(c) + " + " + std::to_string(d) + " + " +
                   std::to_string(e) + "（一致 + 有差异 + 仅本表 + 重复键多出的行 + 空键）";
        };
        const std::vector<std::pair<std::string, ReportCell>> lines = {
            {"表一的键", textCell(joined(spec_.keyOne, " + "))},
            {"表二的键", textCell(joined(spec_.keyTwo, " + "))},
            {"键的清理", textCell(keyCleanupCaptions(spec_.cleanup))},
            {"比较的列", textCell(columns.empty() ? "无" : columns)},
            {"数字容差", spec_.tolerance ? ReportCell{xls::Cell::ofNumber(*spec_.tolerance), false}
                                         : textCell("无")},
            {"表一行数", numberCell(m.rows1)},
            {"表二行数", numberCell(m.rows2)},
            {"键相同且一致（对）", numberCell(m.matchedEqual)},
            {"键相同有差异（对）", numberCell(m.matchedChanged)},
            {"仅表一（行）", numberCell(m.only1)},
            {"仅表二（行）", numberCell(m.only2)},
            {"表一重复键（个）", numberCell(m.repeatedKeys1)},
            {"表一重复键多出的行", numberCell(m.repeatedRows1)},
            {"表二重复键（个）", numberCell(m.repeatedKeys2)},
            {"表二重复键多出的行", numberCell(m.repeatedRows2)},
            {"表一空键（行）", numberCell(m.emptyKeys1)},
            {"表二空键（行）", numberCell(m.emptyKeys2)},
            {"表一有相近键的行", numberCell(m.nearMiss1)},
            {"表二有相近键的行", numberCell(m.nearMiss2)},
            {"表一核对", textCell(sum(m.rows1, m.matchedEqual, m.matchedChanged, m.only1,
                                      m.repeatedRows1, m.emptyKeys1))},
            {"表二核对", textCell(sum(m.rows2, m.matchedEqual, m.matchedChanged, m.only2,
                                      m.repeatedRows2, m.emptyKeys2))},
        };
        for (const auto& [what, value] : lines)
            if (Status s = line(what, value); !s) return s;
        // The number of these lines depends on the comparison, so they follow the fixed ones.
        for (const auto& [caption, count] : m.changedCells)
            if (Status s = line("差异单元格：" + caption, numberCell(count)); !s) return s;
        // Tells reach that the summary is done. Left at -1, the first item would begin a second 汇总
        // sheet.
        current_ = kSummary;
        return Status::ok();
    }

    // The text may lie in room_, which the next call uses again, so it is copied into the cell at
    // once. A missing key part becomes an empty cell, which keeps the later columns in place.
    void keyCells(const engine::ReconcileRows& rows, ReconcileSide side, long long row) {
        for (int k : rows.keyColumns(side))
            cells_.push_back(textCell(std::string(rows.text(side, row, k, room_).value_or(""))));
    }

    // The key is taken from table one, as the rows were paired by it. Position c means the same
    // column pair in both index lists, in the captions and in the difference flags.
    void pairRow(const engine::ReconcileItem& item, const engine::ReconcileRows& rows) {
        keyCells(rows, ReconcileSide::One, item.row1);
        cells_.push_back(numberCell(sourceRowOf(item.row1, spec_.one)));
        cells_.push_back(numberCell(sourceRowOf(item.row2, spec_.two)));
        rows.rowValues(ReconcileSide::One, item.row1, values1_);
        rows.rowValues(ReconcileSide::Two, item.row2, values2_);
        const std::vector<int>& one = rows.comparedColumns(ReconcileSide::One);
        const std::vector<int>& two = rows.comparedColumns(ReconcileSide::Two);
        std::string changes;
        for (std::size_t c = 0; c < one.size(); ++c) {
            // Without flags, or with too few of them, the column counts as not different.
            const bool differs = item.differs && c < item.differs->size() && (*item.differs)[c];
            cells_.push_back(cellOf(values1_[static_cast<std::size_t>(one[c])], differs));
            // On the sheet of equal rows the value of table one stands for both.
            if (item.kind == ReconcileKind::Equal) continue;
            cells_.push_back(cellOf(values2_[static_cast<std::size_t>(two[c])], differs));
            if (!differs) continue;
            // A second buffer, because both texts are in use within the one expression below;
            // sharing room_ could let the second overwrite the first. The result reads like "金额：10
            // → 12；备注：（空） → x".
            std::string other;
            changes += (changes.empty() ? "" : "；") + compared_[c].caption + "：" +
                       shown(rows.text(ReconcileSide::One, item.row1, one[c], room_)) + " → " +
                       shown(rows.text(ReconcileSide::Two, item.row2, two[c], other));
        }
        if (item.kind == ReconcileKind::Changed) cells_.push_back(textCell(changes));
    }

    // Writes all columns of the row, compared or not, and then what is known about the missing
    // partner.
    void onlyRow(const engine::ReconcileItem& item, const engine::ReconcileRows& rows) {
        const bool one = item.kind == ReconcileKind::OnlyOne;
        const ReconcileSide side = one ? ReconcileSide::One : ReconcileSide::Two;
        const long long row = one ? item.row1 : item.row2;
        cells_.push_back(numberCell(sourceRowOf(row, one ? spec_.one : spec_.two)));
        rows.rowValues(side, row, values1_);
        const std::vector<int>& key = rows.keyColumns(side);
        for (std::size_t c = 0; c < values1_.size(); ++c) {
            bool isKey = false;
            for (int k : key) isKey = isKey || k == static_cast<int>(c);
            // Key columns are written as text, to agree with the text columns set in beginSheet;
            // the others keep their kind.
            if (isKey)
                cells_.push_back(textCell(
                    std::string(rows.text(side, row, static_cast<int>(c), room_).value_or(""))));
            else
                cells_.push_back(cellOf(values1_[c]));
        }
        const ReconcileSide other = one ? ReconcileSide::Two : ReconcileSide::One;
        // nearRow is a row of the other table. A negative number means there is none, and the cell
        // stays empty.
        cells_.push_back(textCell(item.nearRow >= 0 ? keyTextOf(rows, other, item.nearRow) : ""));
        cells_.push_back(textCell(item.reason));
    }

    void leftOverRow(const engine::ReconcileItem& item, const engine::ReconcileRows& rows) {
        // Repeated and empty keys concern one table; the side is told by which row number is set,
        // so the unused one must be negative.
        const bool one = item.row1 >= 0;
        const ReconcileSide side = one ? ReconcileSide::One : ReconcileSide::Two;
        const long long row = one ? item.row1 : item.row2;
        cells_.push_back(textCell(one ? "表一" : "表二"));
        cells_.push_back(numberCell(sourceRowOf(row, one ? spec_.one : spec_.two)));
        keyCells(rows, side, row);
        rows.rowValues(side, row, values1_);
        for (int c : rows.comparedColumns(side))
            cells_.push_back(cellOf(values1_[static_cast<std::size_t>(c)]));
    }

    report::ReportWorkbook& book_;
    const ReconcileSpec& spec_;
    const std::vector<ComparedColumn>& compared_;
    // The sheet being written, -1 before the summary. It only grows.
    int current_ = -1;
    // These buffers are reused from row to row, which saves allocating them for each one.
    std::vector<ReportCell> cells_;
    std::vector<engine::Value> values1_, values2_;
    std::string room_;
};

// Sends listed rows to `sink` as the engine sent them.
Status sendListed(const ListedRows& listed, std::size_t compared, const engine::ReconcileRows& rows,
                  engine::ReconcileSink& sink) {
    engine::ReconcileItem item;
    std::vector<bool> differs;
    // Runs on through all items, because the flags of a batch lie in one flat list. With 3
    // compared columns, the first pair uses flags 0 to 2 and the second 3 to 5. The other kinds
    // take none, exactly as ListedRows::add stores them.
    std::size_t bit = 0;
    auto near = listed.nearMisses.begin();
    const auto row = [](std::uint32_t r) {
        return r == ListedRows::kNoRow ? -1LL : static_cast<long long>(r);
    };
    for (std::size_t i = 0; i < listed.items.size(); ++i) {
        const ListedRows::Item& listedItem = listed.items[i];
        item.kind = listedItem.kind;
        item.row1 = row(listedItem.row1);
        item.row2 = row(listedItem.row2);
        // The item is reused, so whatever the previous one left must be reset. The flags point to
        // a local list and hold only during the call to the sink.
        item.differs = nullptr;
        if (item.kind == ReconcileKind::Changed || item.kind == ReconcileKind::Equal) {
            differs.assign(compared, false);
            for (std::size_t c = 0; c < compared && bit < listed.differs.size(); ++c)
                differs[c] = listed.differs[bit++];
            item.differs = &differs;
        }
        item.nearRow = -1;
        item.reason.clear();
        // Near misses are stored in item order, so one cursor is enough and no search is needed.
        if (near != listed.nearMisses.end() && near->item == i) {
            item.nearRow = row(near->row);
            item.reason = near->reason;
            ++near;
        }
        if (Status s = sink.item(item, rows); !s) return s;
    }
    return Status::ok();
}

// Copies a written draft to `path`, atomically; false when the draft cannot
// be read (the report is then written from the rows).
Result<bool> copyDraft(const std::string& draft, const std::string& path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(draft.c_str(), "rb"),
                                                       &std::fclose);
    if (!in) return false;
    auto out = csv::AtomicFile::create(path);
    if (!out) return out.status();
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), in.get());
        if (got > 0)
            if (Status s = (*out)->append(std::string_view(buffer.data(), got)); !s) return s;
        // A short read means the end or an error; ferror below tells them apart.
        if (got < buffer.size()) break;
    }
    // A half-read draft must not replace the file at `path`, so the new file is discarded and the
    // caller writes the report from the rows.
    if (std::ferror(in.get())) {
        (*out)->discard();
        return false;
    }
    if (Status s = (*out)->commit(); !s) return s;
    return true;
}

// Puts a written draft at `path`: moved there, not copied, when both are on
// one file system (the draft is then gone: a later save writes the report
// from the rows); false when the draft cannot be read.
Result<bool> placeDraft(const std::string& draft, const std::string& path) {
    // Tested first, so that a draft already moved away by an earlier save counts as unreadable and
    // not as a failed save.
    if (::access(draft.c_str(), R_OK) != 0) return false;
    if (PendingFile::moveFile(draft, path) == 0) return true;
    // Two file systems, or a failure (the draft is still there): the copy
    // says why in the words of every other save.
    return copyDraft(draft, path);
}

}  // namespace

// Runs the reconciliation and writes the sheets while its rows arrive.
Result<ReconcileSummary> writeReconcileReport(const std::string& runDir, const ReconcileSpec& spec,
                                              const std::string& path) {
    // Comes before the book is created, as a report saved over one of the compared files would
    // destroy the source.
    if (Status s = checkTargetIsNotASource(path, {spec.one.file, spec.two.file}); !s) return s;
    Result<std::vector<ComparedColumn>> compared = comparedColumnsOf(runDir, spec);
    if (!compared) return compared.status();
    auto book = report::ReportWorkbook::create(path);
    if (!book) return book.status();
    engine::ReconcileRequest request = requestOf(spec, *compared);
    // Equal rows are sent just when their sheet is wanted. Without that sheet they would land on
    // whichever one is current.
    request.sendEqual = spec.withEqual;
    ReportSink sink(**book, spec, *compared);
    Status s = runReconcile(runDir, request, sink);
    // The book is finished only after a complete run; the first failure is the one returned.
    if (s) s = (*book)->finish();
    if (!s) return s;
    return sink.summary;
}

// Saves without comparing again. The draft is used when there is one, and otherwise the stored
// rows are replayed through the same sink the engine would feed.
Result<ReconcileSummary> writeReconcileReport(const KeptReconciliation& kept,
                                              const std::string& path) {
    const ReconcileSpec& spec = kept.spec;
    if (Status s = checkTargetIsNotASource(path, {spec.one.file, spec.two.file}); !s) return s;
    if (!kept.rows)
        return Status::error(ErrorKind::Invalid, "核对结果不完整，请重新点“开始核对”。");
    // The draft is an .xlsx file, so it cannot serve a target with another extension; the case of
    // the letters does not matter. wait blocks until the draft is complete. If it failed, the
    // report is written from the rows below.
    if (kept.draft && asciiLower(csv::extensionOfPath(path)) == "xlsx" && kept.draft->wait()) {
        Result<bool> placed = placeDraft(kept.draft->path(), path);
        if (!placed) return placed.status();
        // False means the draft could not be read, for instance because the previous save moved
        // it. That is no error: the report is then built from the rows.
        if (*placed) return summaryOf(kept.counts, kept.compared);
    }
    auto book = report::ReportWorkbook::create(path);
    if (!book) return book.status();
    ReportSink sink(**book, spec, kept.compared);
    const engine::ReconcileRows& rows = *kept.rows;
    Status s = sink.counts(kept.counts, rows);
    // Batches go out in the order they were sealed, which keeps the kinds in sheet order. The loop
    // stops at the first failure.
    for (std::size_t b = 0; s && b < kept.listed.size(); ++b)
        s = sendListed(*kept.listed[b], kept.compared.size(), rows, sink);
    if (s) s = sink.end(rows);
    if (s) s = (*book)->finish();
    if (!s) return s;
    return sink.summary;
}

// Packs an item for sendListed, which reads it back the same way; the two must change together. A
// negative row becomes kNoRow, since the stored numbers are unsigned.
void ListedRows::add(const engine::ReconcileItem& item, std::size_t compared) {
    const auto row = [](long long r) { return r < 0 ? kNoRow : static_cast<std::uint32_t>(r); };
    items.push_back({item.kind, row(item.row1), row(item.row2)});
    // Pairs store exactly `compared` flags, with false for missing ones. One flag more or less
    // would shift those of all later pairs in the batch.
    if (item.kind == ReconcileKind::Changed || item.kind == ReconcileKind::Equal)
        for (std::size_t c = 0; c < compared; ++c)
            differs.push_back(item.differs && c < item.differs->size() && (*item.differs)[c]);
    // Refers to the item just added, so this must come after the push. The indexes therefore rise,
    // as sendListed needs.
    if (item.nearRow >= 0) nearMisses.push_back({items.size() - 1, row(item.nearRow), item.reason});
}

namespace {

// Drafts are named and later recognised by this beginning, so leftovers made under another one
// would not be removed.
constexpr const char* kDraftHead = "核对报告草稿-";
constexpr std::size_t kBatchRows = 4096;

}  // namespace

KeptReconciliation::KeptReconciliation() = default;
KeptReconciliation::~KeptReconciliation() = default;

// Items gather until a batch is full. 10000 items make two batches of 4096, and close hands over
// the remaining 1808.
void KeptReconciliation::add(const engine::ReconcileItem& item) {
    filling_.add(item, compared.size());
    if (filling_.size() >= kBatchRows) seal();
}

// The last, partly filled batch must go first: once closed, the writer ends as soon as its queue
// is empty and could miss it.
void KeptReconciliation::close() {
    seal();
    if (draft) draft->close();
}

// Moves the gathered items into a batch that is not changed again. The kept list and the draft's
// thread can therefore share it without a lock or a copy.
void KeptReconciliation::seal() {
    // An empty batch is never handed on, so sealing twice does no harm.
    if (filling_.size() == 0) return;
    auto batch = std::make_shared<const ListedRows>(std::move(filling_));
    // The moved-from object is replaced by a fresh one, so the next batch starts from a known
    // empty state.
    filling_ = ListedRows();
    listed.push_back(batch);
    if (draft) draft->add(std::move(batch));
}

// What the writing thread and its owner share. The mutex guards the queue, the flags and the
// status. wake tells the writer of new batches or flags, and done tells a waiting save that the
// writer has ended.
struct ReportDraft::Shared {
    std::mutex mutex;
    std::condition_variable wake, done;
    std::deque<std::shared_ptr<const ListedRows>> batches;  // handed over, not yet written
    // closed: no more batches will come, write what is queued. stop: give up, the draft is not
    // wanted. finished: the writer has ended and status is final.
    bool closed = false, stop = false, finished = false;
    Status status = Status::ok();
    std::thread thread;
};

namespace {

// A draft left by a Varnel that ended while writing it (another process's:
// the run folder is one Varnel's at a time).
bool isLeftoverDraft(const std::string& name, const std::string& ours) {
    // `ours` ends in "-" after the process number, so process 12 does not take the drafts of 123
    // for its own. Drafts of this process may still be in use and are spared.
    const std::string head = kDraftHead;
    return name.rfind(head, 0) == 0 && name.rfind(ours, 0) != 0 && name.size() > 5 &&
           name.compare(name.size() - 5, 5, ".xlsx") == 0;
}

}  // namespace

// The thread reads the specification, columns, counts and rows of `kept` without the lock, so they
// must be filled in before the draft is made. Batches may follow later through add.
ReportDraft::ReportDraft(const std::string& runDir, const KeptReconciliation& kept)
    : kept_(kept), shared_(std::make_unique<Shared>()) {
    // Counts the drafts of this process, so that two of them never share a file:
    // "核对报告草稿-4321-1.xlsx", then "-2.xlsx".
    static std::atomic<unsigned> drafts{0};
    const std::string ours = kDraftHead + std::to_string(::getpid()) + "-";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(runDir, ec))
        if (isLeftoverDraft(entry.path().filename().string(), ours))
            std::filesystem::remove(entry.path(), ec);
    path_ = runDir + "/" + ours + std::to_string(++drafts) + ".xlsx";
    try {
        // Started last, because write needs path_ at once.
        shared_->thread = std::thread([this] { write(); });
    } catch (const std::system_error&) {
        // Without a thread nobody else would set finished, and wait would block for good after
        // close. Set here, add drops its batches and a save goes on from the rows. No lock is
        // needed, as no second thread exists.
        shared_->finished = true;
        shared_->status = Status::error(ErrorKind::Internal, "没有能写报告的线程。");
    }
}

ReportDraft::~ReportDraft() {
    {
        std::lock_guard lock(shared_->mutex);
        // Set under the lock, so the writer cannot miss it between testing its condition and going
        // to sleep. It is looked at between batches, so the join below may last as long as one
        // batch.
        shared_->stop = true;
    }
    shared_->wake.notify_all();
    if (shared_->thread.joinable()) shared_->thread.join();
    std::error_code ec;
    // After the join, when the thread no longer writes the file. A draft already moved to its
    // target is simply not there, and the error is ignored.
    std::filesystem::remove(path_, ec);
}

void ReportDraft::add(std::shared_ptr<const ListedRows> batch) {
    {
        std::lock_guard lock(shared_->mutex);
        // A writer that ended early takes nothing more; queued batches would just hold memory.
        if (!shared_->finished) shared_->batches.push_back(std::move(batch));
    }
    shared_->wake.notify_all();
}

void ReportDraft::close() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->closed = true;
    }
    shared_->wake.notify_all();
}

// Blocks only after close. Before that it returns an error at once, because a caller that still
// has to close the draft itself would otherwise wait forever. It may be called again later and
// gives the same status.
Status ReportDraft::wait() {
    std::unique_lock lock(shared_->mutex);
    shared_->done.wait(lock, [&] { return shared_->finished || !shared_->closed; });
    if (!shared_->finished) return Status::error(ErrorKind::Invalid, "报告的行还没有给完。");
    return shared_->status;
}

// Runs on the draft's thread, from the summary to the last sheet, and reports how it ended through
// status and finished.
void ReportDraft::write() {
    Shared& shared = *shared_;
    // The work sits in a lambda so that its many early returns all reach the closing part below,
    // which must run for wait to come back.
    auto written = [&]() -> Status {
        // Not synced: saving syncs the file it puts at the clerk's path.
        report::ReportOptions options;
        options.sync = false;
        auto book = report::ReportWorkbook::create(path_, options);
        if (!book) return book.status();
        ReportSink sink(**book, kept_.spec, kept_.compared);
        const engine::ReconcileRows& rows = *kept_.rows;
        if (Status s = sink.counts(kept_.counts, rows); !s) return s;
        for (;;) {
            std::shared_ptr<const ListedRows> batch;
            {
                std::unique_lock lock(shared.mutex);
                shared.wake.wait(
                    lock, [&] { return shared.stop || shared.closed || !shared.batches.empty(); });
                // Tested before the queue, so batches still waiting are abandoned when the draft
                // is not wanted.
                if (shared.stop) return Status::error(ErrorKind::Invalid, "报告不再需要。");
                // Awake with nothing queued and no stop means closed: all rows are written. If
                // batches remain after close, they are written first.
                if (shared.batches.empty()) break;
                batch = std::move(shared.batches.front());
                shared.batches.pop_front();
            }
            // Written outside the lock, so the thread that adds batches does not wait for the
            // file.
            if (Status s = sendListed(*batch, kept_.compared.size(), rows, sink); !s) return s;
        }
        if (Status s = sink.end(rows); !s) return s;
        return (*book)->finish();
    };
    Status status = Status::ok();
    // An exception leaving a thread ends the whole program. Running out of memory becomes a failed
    // draft instead, and a save then writes the report from the rows.
    try {
        status = written();
    } catch (const std::bad_alloc&) {
        status = Status::error(ErrorKind::Invalid, "内存不足，报告没有写完。");
    }
    // Status and finished change under one lock, so a waiter that sees finished also sees the
    // final status. Batches left after a failure are released here; the kept list still holds
    // them.
    std::lock_guard lock(shared.mutex);
    shared.status = status;
    shared.finished = true;
    shared.batches.clear();
    shared.done.notify_all();
}

}  // namespace varnel::ops
