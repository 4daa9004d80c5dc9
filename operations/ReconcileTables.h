// Reconciling two tables read into the result database (表一 and 表二): for
// the rows whose keys match, which compared cells differ; for the rows that
// find no partner, why not; every row of both tables accounted for; and the
// report workbook a clerk hands over. The command line (`varnel-cli
// reconcile`) and the reconciliation page both call these functions.
//
// Keys are one or more columns per table (the same count on both sides) and
// match as everywhere in the program (case and trailing blanks aside; an
// empty key matches nothing), and further as the chosen clean-up switches
// say. The switches serve matching only: every cell is written as read.
// A key that repeats on both sides pairs its rows in order of occurrence;
// the rows left over are listed as repeated.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/Status.h"

namespace varnel::ops {

// The key clean-up switches, combined as bits.
enum KeyCleanup : unsigned {
    kCleanWidth = 1,    // full-width and half-width forms equal (Ａ１ = A1)
    kCleanBlanks = 2,   // blanks of every kind at both ends and invisible characters ignored
    kCleanZeros = 4,    // leading zeros of all-digit keys ignored
    kCleanNumbers = 8,  // a number and its text equal (123, 123.0, 1.23E+2)
    kCleanIds = 16,     // ID numbers: X in any case, a 15-digit ID equal to its 18-digit form
    kCleanAll = 31,
};

// The switches named in `names` ("width,blanks,zeros,numbers,id" or "all");
// InvalidArgument naming an unknown one.
Result<unsigned> keyCleanupOfNames(const std::string& names);
// Their names, comma separated, in the order above ("" for none).
std::string keyCleanupNames(unsigned cleanup);
// Their names in the report and on the page (全角半角, 空白与不可见字符,
// 前导零, 数字格式, 身份证), separated by "、" ("无" for none).
std::string keyCleanupCaptions(unsigned cleanup);

// One compared column: a column of 表一 and the column of 表二 it is
// compared with, and the name it is shown under.
struct ComparedColumn {
    std::string one, two;
    std::string caption;  // the title when the tables have titles, else "F3" or "F3/F4"
};

// Where a table came from, as the report's summary sheet names it.
struct ReconcileSourceInfo {
    std::string file;      // the path as the user gave it
    std::string sheet;     // a workbook's sheet ("" for text)
    std::string encoding;  // the encoding found (text files)
    bool titleRow = false;
};

struct ReconcileSpec {
    ReconcileSourceInfo one, two;
    std::vector<std::string> keyOne, keyTwo;  // column names of 表一 / 表二
    unsigned cleanup = 0;                     // KeyCleanup bits
    std::vector<ComparedColumn> compared;     // empty: proposeComparedColumns()
    std::vector<std::string> ignore;          // column names (of either table) left out
    std::optional<double> tolerance;          // numbers this close are equal
    bool withEqual = false;                   // the report gets a sheet of equal pairs
};

// The columns compared by default: with titles, every column (key columns
// aside) whose title both tables have, in table one's order; without, the
// columns after the key by position. `ignore` left out.
Result<std::vector<ComparedColumn>> proposeComparedColumns(const std::string& runDir,
                                                           const ReconcileSpec& spec);

// The counts of a reconciliation. For each table: rows = matched pairs
// (equal + changed) + only in it + repeated rows left over + empty keys.
struct ReconcileSummary {
    long long rows1 = 0, rows2 = 0;
    long long matchedEqual = 0, matchedChanged = 0;  // pairs
    long long only1 = 0, only2 = 0;
    long long repeatedKeys1 = 0, repeatedRows1 = 0;  // keys left with rows over, and those rows
    long long repeatedKeys2 = 0, repeatedRows2 = 0;
    long long emptyKeys1 = 0, emptyKeys2 = 0;
    long long nearMiss1 = 0, nearMiss2 = 0;  // only-rows whose near key the other table holds
    std::vector<std::pair<std::string, long long>>
        changedCells;  // caption -> cells, compared order
};

// The first rows of each kind, for a page to show before any report is
// written. Cells are texts as shown; row numbers are the rows' places in
// their source files (counting a title row).
struct ReconcilePreviewRow {
    std::vector<std::string> key;             // the key cells as written in the row's table
    long long row1 = 0, row2 = 0;             // 0: no row of that table
    std::vector<std::string> cells1, cells2;  // the compared cells, in compared order
    std::vector<bool> differs;                // per compared column (changed pairs)
    std::string nearKey, reason;              // only-rows: the near key and why it missed
};
struct ReconcilePreview {
    std::vector<ComparedColumn> compared;
    std::vector<ReconcilePreviewRow> changed, only1, only2;
};

// A reconciliation kept after it ran, for its report: its counts, every row
// the report lists (its kind, its pair, which compared cells differ, its
// near key and why it missed) and the two tables' rows, which it holds
// while it is kept (the rows read in, or their copy when they were read out
// of the database). It stays the reconciliation that ran even when the
// tables are read again. While it is kept, its .xlsx report is written
// ahead on a thread of its own into a file of the run folder, begun as the
// rows are matched and gone with it.
class KeptReconciliation;

struct ReconcileOutcome {
    ReconcileSummary summary;
    ReconcilePreview preview;  // at most `previewRows` rows of each kind
    // With `keep`: the reconciliation for writeReconcileReport; none when
    // there was no memory to keep it (the report then matches again).
    std::shared_ptr<const KeptReconciliation> kept;
};

// Reconciles 表一 and 表二 of the result database of `runDir`.
Result<ReconcileOutcome> reconcileTables(const std::string& runDir, const ReconcileSpec& spec,
                                         int previewRows = 0, bool keep = false);

// Reconciles and writes the report workbook to `path` (.xlsx, or .xls whose
// sheets continue on "仅表一 (2)" and so on past its row limit), atomically;
// never over a source file. Returns the summary written.
Result<ReconcileSummary> writeReconcileReport(const std::string& runDir, const ReconcileSpec& spec,
                                              const std::string& path);

// Writes the report of a kept reconciliation to `path`: the workbook the
// call above writes for the same choices and tables, without matching again.
// An .xlsx report is the one written ahead (waited for, then moved to `path`,
// or copied across file systems); an .xls one, a second one, or one whose
// draft failed, is written from the rows kept.
Result<ReconcileSummary> writeReconcileReport(const KeptReconciliation& kept,
                                              const std::string& path);

// The summary as one JSON object (the command line's --json).
std::string reconcileSummaryJson(const ReconcileSummary& summary);

}  // namespace varnel::ops
