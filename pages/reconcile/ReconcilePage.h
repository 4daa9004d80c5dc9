// The reconciliation page (核对报告): two tables of any kind read (two text
// files opened before 读入表一 are read side by side), their key columns
// chosen in order by double-clicks, the columns compared proposed and
// edited, the key clean-up switches and a numeric tolerance; 开始核对 shows
// the counts and the first rows that differ or find no partner, 保存报告
// writes the report workbook and 打开报告 opens it with the desktop's
// program.
//
// Besides its controls the page keeps what they cannot hold: the files
// opened, the columns each table was read with, the keys chosen (by column
// name, so that they survive a second read of the same table) and the
// reconciliation whose summary it shows, kept whole so that 保存报告 only
// writes the report.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "operations/ReconcileTables.h"
#include "operations/Sources.h"
#include "pages/PageContext.h"
#include "ui/Binding.h"

namespace varnel::pages {

inline constexpr const char* kReconcileStatusLabel = "核对_状态标签";

// The controls of one of the page's two tables.
struct ReconcileTableControls {
    const char* open;    // 核对_打开表一
    const char* sheets;  // 核对_组合框1
    const char* titles;  // 核对_标题表一
    const char* read;    // 核对_读入表一
    const char* info;    // 核对_表一信息
    const char* fields;  // 核对_列表一
    const char* table;   // 表一
};
inline constexpr ReconcileTableControls kReconcileOne{
    "核对_打开表一", "核对_组合框1", "核对_标题表一", "核对_读入表一",
    "核对_表一信息", "核对_列表一",  "表一"};
inline constexpr ReconcileTableControls kReconcileTwo{
    "核对_打开表二", "核对_组合框2", "核对_标题表二", "核对_读入表二",
    "核对_表二信息", "核对_列表二",  "表二"};

// The check boxes of the key clean-up switches, with their bits.
struct CleanupBox {
    const char* control;
    unsigned bit;
};
inline constexpr CleanupBox kCleanupBoxes[] = {{"核对_全角半角", ops::kCleanWidth},
                                               {"核对_空白", ops::kCleanBlanks},
                                               {"核对_前导零", ops::kCleanZeros},
                                               {"核对_数字格式", ops::kCleanNumbers},
                                               {"核对_身份证", ops::kCleanIds}};

// Rows of each kind the preview shows.
inline constexpr int kReconcilePreviewRows = 20;

struct ReconcileTableState {
    std::string file;                 // the file opened; "" before one is
    bool read = false;                // read into the result database
    ops::ReconcileSourceInfo source;  // what was read, as the report names it
    long long rows = 0;
    std::vector<std::string> fields;  // the columns as read: titles, or F1 .. Fn
    std::vector<std::string> shown;   // beside each: its title, or its first row's value
    std::vector<std::string> keys;    // key columns, in the order chosen
};

// Table two read beside table one (读入表一 with table two's text file
// opened and not read yet), waiting for 读入表二: what it was read from and
// how, and what the read found.
struct ReconcileSideRead {
    std::string file;
    bool titleRow = false;
    std::string stamp;  // the file's size and time of change when it was read
    Result<ops::TableRead> read = Status::ok();
};

struct ReconcilePageState {
    ReconcileTableState one, two;
    std::optional<ReconcileSideRead> twoRead;
    std::vector<ops::ComparedColumn> compared, leftOut;  // as the two lists show them
    // The reconciliation whose summary and preview the page shows.
    std::optional<ops::ReconcileSpec> lastRun;
    ops::ReconcilePreview preview;
    std::shared_ptr<const ops::KeptReconciliation> kept;  // its rows, for the report
    std::string report;                                   // the report saved last for it
};

// A field list's item: the key mark of a key column ("①" for the first
// key), the column's F-name and, beside it, its title or its first row's
// value ("① F1 工号").
std::string reconcileFieldItem(size_t column, const std::string& shown, int keyPlace);

// The tolerance typed ("" for none); Invalid, saying what to type.
Result<std::optional<double>> toleranceOf(const std::string& typed);

// The page's counts as lines of three cells (what, table one, table two):
// rows read, each kind of row, their sum beside the rows read, repeated
// keys, near misses and the differing cells of each compared column.
std::vector<std::vector<std::string>> summaryLines(const ops::ReconcileSummary& summary);

// The event bindings of the page; `state` is shared by its operations.
std::vector<ui::Binding> reconcileBindings(
    const std::string& runDirectory,
    std::shared_ptr<ReconcilePageState> state = std::make_shared<ReconcilePageState>());

// What the page does after a page button switched pages (the work files are
// gone): the tables must be read again; keys, switches and the report saved
// stay.
void afterReconcilePageSwitch(PageContext& page, ReconcilePageState& state);

}  // namespace varnel::pages
