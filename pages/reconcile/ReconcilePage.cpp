/*
 * Lets a clerk compare two table files: each is opened and read into the result database, key
 * columns are chosen by double click, and the run's outcome fills a summary, a preview and a
 * report. The binding list at the end wraps each handler so that all work on one shared state
 * object. Data moves from file to database table to field names held in the state, and from there
 * into the spec given to the comparison. Handlers that change a file, a key or a pair drop the
 * last run before they redraw, so results on screen match the choices beside them. Buttons are
 * switched from the state alone, so a handler changes the state first and updates the buttons
 * afterwards.
 */
#include "pages/reconcile/ReconcilePage.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "common/Text.h"
#include "formats/csv/PathFunctions.h"
#include "operations/Compare.h"
#include "operations/CompareJob.h"
#include "operations/Import.h"
#include "operations/Sources.h"
#include "operations/Statements.h"
#include "operations/Targets.h"
#include "pages/PageTexts.h"
#include "workdb/WorkFiles.h"

namespace varnel::pages {
namespace {

// Both tables share this one dialog, so openTable copies the chosen path into the table's own
// state at once.
constexpr const char* kOpenDialog = "核对_打开对话框";
constexpr const char* kSaveDialog = "核对_保存对话框";
constexpr const char* kCompared = "核对_比较列";
constexpr const char* kLeftOut = "核对_不比较列";
constexpr const char* kTolerance = "核对_容差";
constexpr const char* kRun = "核对_开始核对";
constexpr const char* kSave = "核对_保存报告";
constexpr const char* kOpenReport = "核对_打开报告";
constexpr const char* kSummary = "核对_汇总";
constexpr const char* kPreview = "核对_预览";
constexpr const char* kShowChanged = "核对_看差异";
constexpr const char* kShowOnlyOne = "核对_看仅表一";
constexpr const char* kShowOnlyTwo = "核对_看仅表二";
// These four work on columns of both tables, so updateButtons switches them together, on when both
// are read. reconcileBindings spells the same names out again; a rename has to be made in both
// places.
constexpr const char* kEditButtons[] = {"核对_配对", "核对_自动配对", "核对_不比较",
                                        "核对_恢复比较"};

// Shown by the run and by the save when the page still holds its choices but the work database no
// longer has both tables.
const char* const kReadAgain =
    "读入的数据已被清除（切换页面或“清除读入的数据”都会清除）。请重新读入表一和表二后再核对。";

using State = ReconcilePageState;

void setStatus(PageContext& page, const std::string& text) {
    page.main().setCaption(kReconcileStatusLabel, text);
}

// The choice goes by address, not by content: `c` must refer to kReconcileOne itself. A copy of it
// with equal members would be taken for table two.
ReconcileTableState& tableOf(State& state, const ReconcileTableControls& c) {
    return &c == &kReconcileOne ? state.one : state.two;
}
const ReconcileTableState& tableOf(const State& state, const ReconcileTableControls& c) {
    return &c == &kReconcileOne ? state.one : state.two;
}

// "F3" for the third column.
std::string fName(size_t column) {
    return "F" + std::to_string(column + 1);
}

// Gives fields.size() when the table has no such field, so callers test the result with `>=
// fields.size()` before using it as an index. When a name occurs twice, the first column is found.
size_t columnOf(const ReconcileTableState& t, const std::string& field) {
    return static_cast<size_t>(std::find(t.fields.begin(), t.fields.end(), field) -
                               t.fields.begin());
}

// A column as the compared lists show it: "F3 工资", or "F3" without titles.
std::string columnLabel(const ReconcileTableState& t, const std::string& field) {
    const size_t column = columnOf(t, field);
    // A field the table does not list, as after its fields were cleared, has no number to show and
    // appears by its bare name.
    if (column >= t.fields.size()) return field;
    return t.source.titleRow ? fName(column) + " " + field : fName(column);
}

std::string pairItem(const State& state, const ops::ComparedColumn& c) {
    return columnLabel(state.one, c.one) + " = " + columnLabel(state.two, c.two);
}

// A file name short enough for the table's line under its buttons.
std::string shortName(const std::string& path) {
    const std::string name = csv::fileNameOfPath(path);
    std::string shown;
    size_t characters = 0;
    for (size_t i = 0; i < name.size(); ++characters) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        // The first byte of a UTF-8 character tells its length. 工 begins with 0xE5, which is below
        // 0xF0, so its three bytes are copied together and the name is not cut in the middle of a
        // character.
        const size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        // Tested before a further character is added: a name of exactly 24 characters leaves the
        // loop and is shown whole, while one of 25 becomes its first 24 and "…".
        if (characters == 24) return shown + "…";
        shown += name.substr(i, length);
        i += length;
    }
    return shown;
}

std::string count(long long n) {
    return groupedCount(n);
}

// --- What the controls show -------------------------------------------------

void fillFieldList(PageContext& page, const ReconcileTableControls& c,
                   const ReconcileTableState& t) {
    ui::Window& w = page.main();
    // Read before listClear, because the rows are built anew. The selection is put back by
    // position at the end if the list still has that row.
    const int selected = w.listSelection(c.fields);
    w.listClear(c.fields);
    for (size_t i = 0; i < t.fields.size(); ++i) {
        const auto key = std::find(t.keys.begin(), t.keys.end(), t.fields[i]);
        // The place is counted from 1 in the order the keys were chosen, not in column order; 0
        // means the column is no key. With keys {F4, F1}, F4 gets 1 and F1 gets 2.
        const int place = key == t.keys.end() ? 0 : static_cast<int>(key - t.keys.begin()) + 1;
        // `shown` may be empty or shorter than the fields, as when the first row could not be
        // read; such a column is listed without a text beside it.
        w.listAdd(c.fields,
                  reconcileFieldItem(i, i < t.shown.size() ? t.shown[i] : std::string(), place));
    }
    if (selected >= 0 && selected < w.listCount(c.fields)) w.setListSelection(c.fields, selected);
}

// Rows are added in the order of the two vectors, so a row number in either list is also the index
// of its pair. movePair depends on this.
void fillComparedLists(PageContext& page, const State& state) {
    ui::Window& w = page.main();
    w.listClear(kCompared);
    for (const ops::ComparedColumn& c : state.compared) w.listAdd(kCompared, pairItem(state, c));
    w.listClear(kLeftOut);
    for (const ops::ComparedColumn& c : state.leftOut) w.listAdd(kLeftOut, pairItem(state, c));
}

// Keys are paired by their order of choice, so both tables need the same number of them: two
// against one is not ready. This looks at the page's state alone; whether the database still has
// the tables is asked separately before a run.
bool keysReady(const State& s) {
    return s.one.read && s.two.read && !s.one.keys.empty() &&
           s.one.keys.size() == s.two.keys.size();
}

void updateButtons(PageContext& page, const State& s) {
    ui::Window& w = page.main();
    // Reading needs no more than an opened file, so each table's button goes by its own file and
    // not by the other table.
    for (const ReconcileTableControls* c : {&kReconcileOne, &kReconcileTwo})
        w.setEnabled(c->read, !tableOf(s, *c).file.empty());
    for (const char* b : kEditButtons) w.setEnabled(b, s.one.read && s.two.read);
    w.setEnabled(kRun, keysReady(s));
    w.setEnabled(kSave, s.lastRun.has_value());
    for (const char* b : {kShowChanged, kShowOnlyOne, kShowOnlyTwo})
        w.setEnabled(b, s.lastRun.has_value());
    // Follows the path of the report rather than the last run: clearing the page or switching away
    // drops the run but keeps the path, and the saved report can still be opened.
    w.setEnabled(kOpenReport, !s.report.empty());
}

// The results shown belong to the tables and choices of their run: any
// change takes them away.
void forgetRun(PageContext& page, State& s) {
    // These go together. saveReport writes from `kept` when it is set, so rows left there would
    // put an old result under new choices. Clearing `report` forgets the path and leaves the file
    // on disk alone. Buttons are not touched here; the caller updates them when its own changes
    // are done.
    s.lastRun.reset();
    s.preview = {};
    s.kept.reset();
    s.report.clear();
    page.main().gridClear(kSummary);
    page.main().gridClear(kPreview);
}

// What the clerk does next, on the status line.
void sayWhatNext(PageContext& page, const State& s, const std::string& before = {}) {
    // The first condition not yet met decides the text, in the order the work is done. The test
    // for missing keys stands before the test for unequal counts, so no key against two asks for
    // keys instead of complaining about the numbers. The last branch is reached under the same
    // conditions as keysReady.
    std::string next;
    if (!s.one.read && !s.two.read)
        next = "请打开并读入表一和表二。";
    else if (!s.one.read)
        next = "请打开并读入表一。";
    else if (!s.two.read)
        next = "请打开并读入表二。";
    else if (s.one.keys.empty() || s.two.keys.empty())
        next = "请在“表一的列”和“表二的列”中双击选择键列（可选多列，按双击的先后配对）。";
    else if (s.one.keys.size() != s.two.keys.size())
        next = "表一选了 " + std::to_string(s.one.keys.size()) + " 列作键，表二选了 " +
               std::to_string(s.two.keys.size()) + " 列；两边的键列数要相同。";
    else
        next = "键列已选好，比较 " + std::to_string(s.compared.size()) + " 列。可以点“开始核对”。";
    setStatus(page, "当前状态：" + before + next);
}

// The spec of the page's tables and choices, switches and tolerance aside.
ops::ReconcileSpec specOf(const State& s) {
    ops::ReconcileSpec spec;
    spec.one = s.one.source;
    spec.two = s.two.source;
    spec.keyOne = s.one.keys;
    spec.keyTwo = s.two.keys;
    spec.compared = s.compared;
    // The columns left out stay out of a proposal; a column also paired by
    // hand is compared all the same.
    const auto compared = [&](const std::string& name) {
        // A name counts as compared when it stands on either side of a pair, because `ignore`
        // holds bare names that do not say which table they belong to.
        return std::any_of(s.compared.begin(), s.compared.end(), [&](const ops::ComparedColumn& c) {
            return c.one == name || c.two == name;
        });
    };
    // Both names of a left-out pair are ignored, each entered once. With A/B left out while A is
    // compared with C, only B is added; A/A alone would add A a single time.
    for (const ops::ComparedColumn& c : s.leftOut)
        for (const std::string& name : {c.one, c.two})
            if (!compared(name) &&
                std::find(spec.ignore.begin(), spec.ignore.end(), name) == spec.ignore.end())
                spec.ignore.push_back(name);
    return spec;
}

// The columns compared by default for the keys chosen, the columns left
// out staying out.
void proposeColumns(PageContext& page, State& s) {
    // The list is replaced as a whole, pairs made by hand included. Emptying it before specOf also
    // means that no name counts as compared there, so all names of the left-out pairs go into
    // `ignore`. Without matching keys in both tables the list stays empty.
    s.compared.clear();
    if (keysReady(s)) {
        ops::ReconcileSpec spec = specOf(s);
        spec.compared.clear();
        Result<std::vector<ops::ComparedColumn>> proposed =
            ops::proposeComparedColumns(page.runDirectory, spec);
        if (proposed) {
            s.compared = proposed.value();
        } else {
            // A failed proposal is reported but stops nothing: the compared list stays empty and
            // pairs can still be added by hand.
            page.toolkit.messageBox("没能配对要比较的列：" + proposed.status().message());
        }
    }
    // A column left out that the tables do not have is dropped from the list.
    std::erase_if(s.leftOut, [&](const ops::ComparedColumn& c) {
        // Both columns must still be listed by their tables. openTable and a failed read empty
        // `fields` before they call proposeColumns, so in those cases the whole left-out list
        // goes.
        return columnOf(s.one, c.one) >= s.one.fields.size() ||
               columnOf(s.two, c.two) >= s.two.fields.size();
    });
    fillComparedLists(page, s);
}

// --- Reading the tables -----------------------------------------------------

void openTable(PageContext& page, State& s, const ReconcileTableControls& c) {
    // Everything that can go wrong comes before the state is touched. A cancelled dialog, an
    // unsupported file or a workbook that cannot be listed leaves the table opened earlier, its
    // keys and the last results as they were.
    ui::Window& w = page.main();
    if (!w.showFileDialog(kOpenDialog)) {
        setStatus(page, "当前状态：用户已取消！");
        return;
    }
    const std::string path = w.fileName(kOpenDialog);
    const ops::FileKind kind = ops::fileKindOf(path);
    if (kind == ops::FileKind::Unsupported) {
        setStatus(page, std::string("当前状态：") + c.table + "的文件类型不支持！");
        page.toolkit.messageBox("只能读入 .xls、.xlsx 工作簿或 .csv、.txt 文本文件：“" +
                                csv::fileNameOfPath(path) + "”。请重新打开，选择其中一种文件。");
        return;
    }
    std::vector<std::string> sheets;
    if (kind == ops::FileKind::Workbook) {
        page.showBusy();
        Result<std::vector<ops::WorksheetEntry>> listed = ops::listWorksheets(path);
        page.closeBusy();
        // A listing that failed and a workbook without sheets end alike on the status line; the
        // message tells them apart. `listed` is tested first because the list can be looked at
        // only when there is one.
        if (!listed || listed->empty()) {
            setStatus(page, std::string("当前状态：") + c.table + "打开失败！");
            page.toolkit.messageBox(listed ? "工作簿“" + csv::fileNameOfPath(path) +
                                                 "”里没有工作表。请打开另一个工作簿。"
                                           : listed.status().message());
            return;
        }
        for (const ops::WorksheetEntry& e : listed.value())
            if (!e.hidden) sheets.push_back(e.name);
        // A workbook whose sheets are all hidden still offers them.
        if (sheets.empty())
            for (const ops::WorksheetEntry& e : listed.value()) sheets.push_back(e.name);
    }
    // The page's table is the file just opened: it counts as not read until
    // it is read from this file.
    ReconcileTableState& t = tableOf(s, c);
    t.file = path;
    t.read = false;
    // Rows read beside table one are dropped even when the same path is chosen again, so the next
    // read of table two goes back to the file.
    if (&c == &kReconcileTwo) s.twoRead.reset();
    t.fields.clear();
    w.listClear(c.fields);
    forgetRun(page, s);
    // With `read` now false no proposal is asked for; the call just empties the compared and the
    // left-out list. The keys stay in the state, and readTable later removes those the new file
    // does not have.
    proposeColumns(page, s);
    w.comboClear(c.sheets);
    for (const std::string& sheet : sheets) w.comboAdd(c.sheets, sheet);
    if (!sheets.empty()) w.setComboSelection(c.sheets, 0);
    // A text file has no sheets, so its drop-down list is empty and switched off. For a workbook
    // the first listed sheet is already selected.
    w.setEnabled(c.sheets, !sheets.empty());
    w.setCaption(c.info, std::string(c.table) + "：已打开 " + shortName(path) + "，还没有读入");
    setStatus(page, std::string("当前状态：已打开") + c.table +
                        (sheets.empty() ? "的文本文件" : "的工作簿，请在下拉菜单中选择工作表") +
                        "，需要时勾选“首行为标题”，再点“读入" + c.table + "”。");
    updateButtons(page, s);
}

// The file's size and time of change, to tell whether it changed since.
std::string stampOf(const std::string& path) {
    // Size and time are joined as "size/ticks". The error_code overloads keep a missing file from
    // throwing; it gives an empty stamp instead, which sideReadFits refuses, so two failed looks
    // at a file do not pass as an unchanged one.
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return {};
    const auto time = std::filesystem::last_write_time(path, ec);
    if (ec) return {};
    return std::to_string(size) + "/" + std::to_string(time.time_since_epoch().count());
}

// Table two's side read, when it was made from the file and check box the
// page shows now and the file is unchanged.
bool sideReadFits(const State& s, bool titleRow) {
    // The optional is tested before it is used, and the file system is asked only after the tests
    // in memory hold. A side read that failed does not fit either, so the click on 读入表二 tries the
    // file again and reports that attempt.
    return s.twoRead && s.twoRead->read && s.twoRead->file == s.two.file &&
           s.twoRead->titleRow == titleRow && s.twoRead->stamp == stampOf(s.two.file) &&
           !s.twoRead->stamp.empty();
}

// Fills the table in the result database and then fetches its field names for the list. The rows
// come by one of three ways: table two may have been read already beside table one, both text
// files may be read together now, or this file is read alone. All three leave their outcome in
// `read`, and the steps after that are the same.
void readTable(PageContext& page, State& s, const ReconcileTableControls& c) {
    ui::Window& w = page.main();
    ReconcileTableState& t = tableOf(s, c);
    if (t.file.empty()) {
        page.toolkit.messageBox(std::string("请先点“打开") + c.table + "”选择文件。");
        return;
    }
    ops::TableSource source;
    source.path = t.file;
    source.titleRow = w.isChecked(c.titles);
    source.existing = ops::Existing::Replace;
    if (ops::fileKindOf(t.file) == ops::FileKind::Workbook) {
        // The checks that return early stand before forgetRun, so a forgotten sheet leaves the
        // last results on the page. For a text file `source.sheet` stays empty.
        if (w.comboSelection(c.sheets) < 0) {
            page.toolkit.messageBox("还没有在下拉菜单中选择工作表。请选择后再读入。");
            return;
        }
        source.sheet = w.comboText(c.sheets);
    }
    const bool one = &c == &kReconcileOne;
    // Table two read beside table one comes from the same file as now.
    const bool fromSideRead = !one && sideReadFits(s, source.titleRow);
    // Table one's read takes table two's text file along on the second core,
    // when it is opened and not read yet: 读入表二 then only shows it.
    ops::TableSource two;
    two.path = s.two.file;
    two.titleRow = w.isChecked(kReconcileTwo.titles);
    two.existing = ops::Existing::Replace;
    // Applies when table one is being read, both files are text and table two is opened but
    // unread. A workbook on either side means a read of its own. If table one is read a second
    // time while a fitting side read waits, that one is kept and table two is not read again.
    const bool sideBySide = one && !s.two.read && !s.two.file.empty() &&
                            ops::fileKindOf(t.file) == ops::FileKind::Text &&
                            ops::fileKindOf(s.two.file) == ops::FileKind::Text &&
                            !sideReadFits(s, two.titleRow);
    forgetRun(page, s);
    // Taken back before the work starts, so each failure below leaves the table as not read
    // without further care.
    t.read = false;
    setStatus(page, std::string("当前状态：正在读入") + c.table + "……");
    page.showBusy();
    // A starting value only; each of the three branches below replaces it.
    Result<ops::TableRead> read = Status::ok();
    if (fromSideRead) {
        read = s.twoRead->read;
    } else if (sideBySide) {
        ops::BothTablesRead both = ops::readBothTables(page.runDirectory, source, two);
        read = std::move(both.one);
        // Stored even when table two's read failed, and nothing is said about it now, since the
        // user asked for table one. The path, title box and stamp saved with it let sideReadFits
        // judge later whether it still holds.
        s.twoRead =
            ReconcileSideRead{two.path, two.titleRow, stampOf(two.path), std::move(both.two)};
    } else {
        read = ops::readTable(page.runDirectory, workdb::WorkDatabase::Result, c.table, source);
    }
    // A side read serves one click. Clicking 读入表二 again reads the file anew, even if it has not
    // changed.
    if (!one) s.twoRead.reset();
    // A failed read hands its status on to `fields`, so the one test below covers both a failed
    // read and a failed listing of the columns.
    Result<std::vector<std::string>> fields =
        read ? ops::listFields(page.runDirectory, workdb::WorkDatabase::Result, c.table)
             : Result<std::vector<std::string>>(read.status());
    // Starts as a successful empty list, which is what a table with titles keeps. Without titles a
    // failed look at the first row does not fail the read; the columns are then listed by their
    // F-names alone.
    Result<std::vector<std::string>> firstRow = std::vector<std::string>();
    if (fields && !source.titleRow)
        firstRow = ops::firstRowValues(page.runDirectory, workdb::WorkDatabase::Result, c.table);
    page.closeBusy();
    if (!fields) {
        // The chosen keys are left in place, so they can be matched against the next read that
        // succeeds.
        t.fields.clear();
        w.listClear(c.fields);
        proposeColumns(page, s);
        w.setCaption(c.info, std::string(c.table) + "：读入失败");
        setStatus(page, std::string("当前状态：") + c.table + "读入失败！");
        updateButtons(page, s);
        page.toolkit.messageBox("读入失败！\r\n" + fields.status().message());
        return;
    }
    t.read = true;
    t.rows = read->rows;
    // Sheet and encoding are those the read reported, not those asked for. specOf passes this on,
    // so the comparison describes the table as it was really read.
    t.source = {t.file, read->sheet, read->encoding, source.titleRow};
    t.fields = fields.value();
    // Beside each F-name: the title, or the first row's value.
    t.shown = source.titleRow || !firstRow ? t.fields : firstRow.value();
    if (!source.titleRow && !firstRow) t.shown.clear();
    // Keys chosen before stay chosen when the table has them still (the
    // same file read again).
    std::erase_if(t.keys, [&](const std::string& k) { return columnOf(t, k) >= t.fields.size(); });
    fillFieldList(page, c, t);
    std::string info = std::string(c.table) + "：" + shortName(t.file);
    if (!read->sheet.empty()) info += "，" + read->sheet;
    info += "，共 " + count(t.rows) + " 行";
    if (!read->encoding.empty()) info += "，编码 " + read->encoding;
    w.setCaption(c.info, info);
    // Needs the read flag, the fields and the pruned keys set above, and comes before sayWhatNext,
    // which tells how many columns are compared.
    proposeColumns(page, s);
    sayWhatNext(page, s, std::string(c.table) + "读入成功，共 " + count(t.rows) + " 行。");
    updateButtons(page, s);
}

// --- Keys and compared columns ----------------------------------------------

void toggleKey(PageContext& page, State& s, const ReconcileTableControls& c) {
    ui::Window& w = page.main();
    ReconcileTableState& t = tableOf(s, c);
    const int selected = w.listSelection(c.fields);
    // `fields` keeps its names after the read data is cleared, so a range check would not do; the
    // table must also count as read.
    if (!t.read || selected < 0 || selected >= static_cast<int>(t.fields.size())) return;
    const std::string& field = t.fields[static_cast<size_t>(selected)];
    const auto at = std::find(t.keys.begin(), t.keys.end(), field);
    // A second double click takes the key out again, and the later ones move up. Removing ① from
    // ①②③ turns the others into ① and ②, so they are now paired with different keys of the other
    // table.
    if (at == t.keys.end())
        t.keys.push_back(field);
    else
        t.keys.erase(at);
    forgetRun(page, s);
    fillFieldList(page, c, t);
    w.setListSelection(c.fields, selected);
    proposeColumns(page, s);
    sayWhatNext(page, s);
    updateButtons(page, s);
}

// Adds one pair to those already compared instead of making a new proposal. Only a pair equal on
// both sides is refused, so a column may take part in several pairs, such as A with B and A with
// C.
void pairSelected(PageContext& page, State& s) {
    ui::Window& w = page.main();
    const int one = w.listSelection(kReconcileOne.fields);
    const int two = w.listSelection(kReconcileTwo.fields);
    if (one < 0 || two < 0) {
        page.toolkit.messageBox(
            "请先在“表一的列”和“表二的列”中各单击选中一列，再点“配对”，"
            "这两列就会互相比较。");
        return;
    }
    ops::ComparedColumn pair;
    // fillFieldList adds one row for each field, so the selected row is the index of the field.
    pair.one = s.one.fields.at(static_cast<size_t>(one));
    pair.two = s.two.fields.at(static_cast<size_t>(two));
    // Equal names give one caption: 工资 with 工资 is "工资", while 工资 with 金额 is "工资/金额". showPreview
    // builds its column titles from it.
    pair.caption = pair.one == pair.two ? pair.one : pair.one + "/" + pair.two;
    const auto same = [&](const ops::ComparedColumn& c) {
        return c.one == pair.one && c.two == pair.two;
    };
    if (std::any_of(s.compared.begin(), s.compared.end(), same)) {
        page.toolkit.messageBox("这两列已经在“比较的列”中了。");
        return;
    }
    // Keeps a pair from standing in both lists at once.
    std::erase_if(s.leftOut, same);
    s.compared.push_back(pair);
    forgetRun(page, s);
    fillComparedLists(page, s);
    sayWhatNext(page, s, "已加入比较的列：" + pairItem(s, pair) + "。");
    updateButtons(page, s);
}

void autoPair(PageContext& page, State& s) {
    if (!keysReady(s)) {
        page.toolkit.messageBox(
            "自动配对要先选好键列：请在“表一的列”和“表二的列”中双击选择同样多的键列。");
        return;
    }
    // Emptied before the proposal, because names in this list are passed on to be ignored; now
    // they may be paired again. Pairs added by hand are lost here, as the proposal replaces the
    // compared list.
    s.leftOut.clear();
    forgetRun(page, s);
    proposeColumns(page, s);
    sayWhatNext(page, s, "已重新配对要比较的列。");
    updateButtons(page, s);
}

// Moves the selected pair of `from` to the end of `to`.
void movePair(PageContext& page, State& s, bool leaveOut) {
    const char* list = leaveOut ? kCompared : kLeftOut;
    std::vector<ops::ComparedColumn>& from = leaveOut ? s.compared : s.leftOut;
    std::vector<ops::ComparedColumn>& to = leaveOut ? s.leftOut : s.compared;
    const int selected = page.main().listSelection(list);
    if (selected < 0 || selected >= static_cast<int>(from.size())) {
        page.toolkit.messageBox(leaveOut ? "请先在“比较的列”中单击选中不要比较的一列。"
                                         : "请先在“不比较的列”中单击选中要比较的一列。");
        return;
    }
    // Copied first, since erasing shifts the later elements and would leave nothing to copy from.
    to.push_back(from[static_cast<size_t>(selected)]);
    from.erase(from.begin() + selected);
    // No new proposal follows, unlike after a change of keys: it would rebuild the compared list
    // and undo the move just made, along with pairs added by hand.
    forgetRun(page, s);
    fillComparedLists(page, s);
    sayWhatNext(page, s);
    updateButtons(page, s);
}

// --- The run, its preview and the report ------------------------------------

void showPreview(PageContext& page, const State& s, int kind) {
    // `kind` is 0 for rows that differ, 1 for rows only in table one and 2 for rows only in table
    // two. Columns are taken from the preview's own list, so titles and cells come from the same
    // run.
    ui::Window& w = page.main();
    const ops::ReconcilePreview& p = s.preview;
    std::vector<std::string> titles;
    // Differing rows need 3 columns plus two for each compared pair, the others 4 plus one: with
    // two pairs that is 7 and 6. The cells added below must keep this order and number.
    if (kind == 0) {
        titles = {"键", "表一行号", "表二行号"};
        for (const ops::ComparedColumn& c : p.compared) {
            titles.push_back(c.caption + "（表一）");
            titles.push_back(c.caption + "（表二）");
        }
    } else {
        titles = {"键", "行号", "最接近的键", "未匹配原因"};
        for (const ops::ComparedColumn& c : p.compared) titles.push_back(c.caption);
    }
    w.gridSetColumns(kPreview, titles);
    const std::vector<ops::ReconcilePreviewRow>& rows = kind == 0   ? p.changed
                                                        : kind == 1 ? p.only1
                                                                    : p.only2;
    for (const ops::ReconcilePreviewRow& r : rows) {
        std::string key;
        // The parts of a key over several columns are joined for one cell: 1001 and 甲 become "1001
        // / 甲".
        for (const std::string& k : r.key) key += (key.empty() ? "" : " / ") + k;
        std::vector<std::string> cells;
        std::vector<bool> marked;
        // Text and mark are added together, so the two vectors stay equally long and each mark
        // belongs to its cell.
        auto add = [&](const std::string& text, bool mark) {
            cells.push_back(text);
            marked.push_back(mark);
        };
        add(key, false);
        if (kind == 0) {
            add(std::to_string(r.row1), false);
            add(std::to_string(r.row2), false);
            for (size_t i = 0; i < p.compared.size(); ++i) {
                // A row with fewer cells or flags than compared columns is filled up with empty,
                // unmarked cells, so that it keeps the width of the titles. Both cells of a
                // differing pair are marked.
                const bool differs = i < r.differs.size() && r.differs[i];
                add(i < r.cells1.size() ? r.cells1[i] : std::string(), differs);
                add(i < r.cells2.size() ? r.cells2[i] : std::string(), differs);
            }
        } else {
            // A row without a partner has its number and cells on its own side only, so `kind`
            // decides which side is read.
            add(std::to_string(kind == 1 ? r.row1 : r.row2), false);
            add(r.nearKey, false);
            add(r.reason, false);
            const std::vector<std::string>& own = kind == 1 ? r.cells1 : r.cells2;
            for (size_t i = 0; i < p.compared.size(); ++i)
                add(i < own.size() ? own[i] : std::string(), false);
        }
        w.gridAddRow(kPreview, cells, marked);
    }
    const char* what = kind == 0 ? "有差异的行" : kind == 1 ? "仅在表一的行" : "仅在表二的行";
    // The number given is that of the rows in the preview, not the total; the totals are in the
    // summary.
    if (rows.empty())
        setStatus(page, std::string("当前状态：没有") + what + "。");
    else
        setStatus(page, std::string("当前状态：预览显示前 ") + std::to_string(rows.size()) + " 行" +
                            what + (kind == 0 ? "，不同的格子标红。" : "。") +
                            "全部的行请看保存的报告。");
}

// Keys, tolerance and the presence of the tables are checked before forgetRun, so a run refused
// for one of these leaves the earlier results standing. Once the comparison itself has started
// they are gone, even if it fails.
void runReconciliation(PageContext& page, State& s) {
    ui::Window& w = page.main();
    if (!keysReady(s)) {
        page.toolkit.messageBox(
            "核对前要读入表一和表二，并在两边选择同样多的键列（双击“表一的列”、“表二的列”中的"
            "列）。");
        return;
    }
    Result<std::optional<double>> tolerance = toleranceOf(w.editText(kTolerance));
    if (!tolerance) {
        setStatus(page, "当前状态：数值容差有误，未核对");
        page.toolkit.messageBox(tolerance.status().message());
        return;
    }
    if (!ops::bothTablesRead(page.runDirectory)) {
        // The flags no longer match the database. Dropping both switches 开始核对 off until both
        // tables are read again.
        s.one.read = s.two.read = false;
        updateButtons(page, s);
        setStatus(page, "当前状态：读入的数据已清除，未核对");
        page.toolkit.messageBox(kReadAgain);
        return;
    }
    ops::ReconcileSpec spec = specOf(s);
    // Each ticked box adds its own bit, so the cleanups can be combined freely.
    for (const CleanupBox& box : kCleanupBoxes)
        if (w.isChecked(box.control)) spec.cleanup |= box.bit;
    spec.tolerance = tolerance.value();
    // Results are dropped and the buttons switched before the work begins, so after a failed
    // comparison there is nothing left that could be saved or previewed.
    forgetRun(page, s);
    updateButtons(page, s);
    setStatus(page, "当前状态：核对中，请稍候……");
    page.showBusy();
    Result<ops::ReconcileOutcome> outcome =
        ops::reconcileTables(page.runDirectory, spec, kReconcilePreviewRows, true);
    page.closeBusy();
    if (!outcome) {
        setStatus(page, "当前状态：核对失败！");
        page.toolkit.messageBox("核对失败：" + outcome.status().message());
        return;
    }
    // Holds the cleanup bits and the tolerance too. Boxes changed after the run do not alter the
    // spec a report is written from.
    s.lastRun = spec;
    s.preview = outcome->preview;
    s.kept = outcome->kept;
    w.gridSetColumns(kSummary, {"项目", "表一", "表二"});
    for (const std::vector<std::string>& line : summaryLines(outcome->summary)) {
        // The sum is marked where it is not the rows read.
        const bool sumLine = line[0].rfind("合计", 0) == 0;
        const ops::ReconcileSummary& m = outcome->summary;
        // The lines hold formatted text, so the rows read go through the same formatting before
        // the two are compared. The first cell is the caption and is not marked.
        w.gridAddRow(
            kSummary, line,
            {false, sumLine && line[1] != count(m.rows1), sumLine && line[2] != count(m.rows2)});
    }
    // Shows the differing rows first. It writes the status line as well, so the totals have to be
    // set after it.
    showPreview(page, s, 0);
    updateButtons(page, s);
    const ops::ReconcileSummary& m = outcome->summary;
    setStatus(page, "当前状态：核对完毕。一致 " + count(m.matchedEqual) + " 对，有差异 " +
                        count(m.matchedChanged) + " 对，仅表一 " + count(m.only1) + " 行，仅表二 " +
                        count(m.only2) + " 行。可点“保存报告”。");
}

// Writes what the last run found, whatever the boxes show now. Each check that fails returns
// before anything is written and leaves the run in place, so the user can click again and choose
// another name.
void saveReport(PageContext& page, State& s) {
    ui::Window& w = page.main();
    if (!s.lastRun) {
        page.toolkit.messageBox("还没有核对结果。请先点“开始核对”，再保存报告。");
        return;
    }
    setStatus(page, "当前状态：等待用户选择保存位置");
    if (!w.showFileDialog(kSaveDialog)) {
        setStatus(page, "当前状态：用户已取消！");
        return;
    }
    const std::string path = w.fileName(kSaveDialog);
    // Put in lower case first, so a name ending in .XLSX is accepted as well.
    const std::string extension = asciiLower(csv::extensionOfPath(path));
    if (extension != "xlsx" && extension != "xls") {
        setStatus(page, "当前状态：文件类型不支持，未保存！");
        page.toolkit.messageBox(
            "核对报告只能保存为 .xlsx 或 .xls 工作簿。请重新点“保存报告”，"
            "保存时选择其中一种文件类型。");
        return;
    }
    // Saving over one of the two opened files would replace the very data being compared.
    const Status notSource = ops::checkTargetIsNotASource(path, {s.one.file, s.two.file});
    if (!notSource) {
        setStatus(page, "当前状态：不能保存到正在核对的文件，未保存！");
        page.toolkit.messageBox(notSource.message() +
                                "\r\n请重新点“保存报告”，保存时另选一个文件名。");
        return;
    }
    // Asked even when the matched rows are still held in `kept`, so both ways of writing below
    // have the same condition.
    if (!ops::bothTablesRead(page.runDirectory)) {
        setStatus(page, "当前状态：读入的数据已清除，未保存");
        page.toolkit.messageBox(kReadAgain);
        return;
    }
    setStatus(page, "当前状态：正在写核对报告……");
    page.showBusy();
    // The rows matched by 开始核对 are written as they are.
    Result<ops::ReconcileSummary> written =
        s.kept ? ops::writeReconcileReport(*s.kept, path)
               : ops::writeReconcileReport(page.runDirectory, *s.lastRun, path);
    page.closeBusy();
    if (!written) {
        setStatus(page, "当前状态：报告保存失败！");
        page.toolkit.messageBox("保存核对报告失败：" + written.status().message());
        return;
    }
    // Set only after a successful write. If a second save fails, the path of the first stays and
    // 打开报告 still leads to it.
    s.report = path;
    updateButtons(page, s);
    setStatus(page,
              "当前状态：报告已保存为 " + csv::fileNameOfPath(path) + "，可点“打开报告”查看。");
    page.toolkit.messageBox("核对报告已保存：" + path);
}

void openReport(PageContext& page, State& s) {
    std::error_code ec;
    // The file may have been moved since it was saved. With `ec` a path that cannot be looked at
    // counts as not found instead of throwing.
    if (s.report.empty() || !std::filesystem::is_regular_file(s.report, ec)) {
        setStatus(page, "当前状态：找不到报告文件");
        page.toolkit.messageBox("找不到报告文件“" + s.report +
                                "”，它可能已被移走或删除。请点“保存报告”重新保存。");
        return;
    }
    if (!page.toolkit.openWithDefaultProgram(s.report)) {
        setStatus(page, "当前状态：报告没能打开");
        page.toolkit.messageBox("没有找到能打开“" + csv::fileNameOfPath(s.report) +
                                "”的程序。请安装 WPS 表格或 LibreOffice 等表格软件，或在文件"
                                "管理器中打开：" +
                                s.report);
        return;
    }
    setStatus(page, "当前状态：已用默认程序打开报告 " + csv::fileNameOfPath(s.report));
}

// The tables are gone from the work database: the lists that showed them
// empty, the choices stay for the next read.
void tablesGone(PageContext& page, State& s) {
    ui::Window& w = page.main();
    for (const ReconcileTableControls* c : {&kReconcileOne, &kReconcileTwo}) {
        ReconcileTableState& t = tableOf(s, *c);
        // A table that was opened but not read had nothing to lose, so its line stays as it is.
        if (t.read) w.setCaption(c->info, std::string(c->table) + "：读入的数据已清除，请重新读入");
        t.read = false;
        w.listClear(c->fields);
    }
    w.listClear(kCompared);
    w.listClear(kLeftOut);
    // Drops the same results as forgetRun, except that the report's path stays. The side read goes
    // too, because the rows it stands for were in the cleared database.
    s.lastRun.reset();
    s.preview = {};
    s.kept.reset();
    s.twoRead.reset();
    w.gridClear(kSummary);
    w.gridClear(kPreview);
}

void clearPage(PageContext& page, State& s) {
    ui::Window& w = page.main();
    // Has to be found out before the files are deleted and the state is reset; afterwards there
    // would be no trace of earlier work.
    bool hadWork =
        workdb::anyWorkFileExists(page.runDirectory) || !s.one.file.empty() || !s.two.file.empty();
    workdb::deleteWorkFiles(page.runDirectory);
    // The saved report outlives the clearing: its path is carried over the reset, so updateButtons
    // leaves 打开报告 on. Files, keys, pairs and results start anew.
    const std::string report = s.report;
    s = State();
    s.report = report;
    for (const ReconcileTableControls* c : {&kReconcileOne, &kReconcileTwo}) {
        w.comboClear(c->sheets);
        // Undoes the switching off that openTable does for a text file.
        w.setEnabled(c->sheets, true);
        w.listClear(c->fields);
        w.setCaption(c->info, std::string(c->table) + "：还没有读入");
    }
    w.listClear(kCompared);
    w.listClear(kLeftOut);
    w.gridClear(kSummary);
    w.gridClear(kPreview);
    updateButtons(page, s);
    setStatus(page, hadWork ? "清除成功！请重新打开并读入表一和表二。" : "无清除数据！");
}

}  // namespace

// Places 1 to 10 get a circled number, so 3 gives "③" before the item; 11 becomes "(11)". A place
// of 0 or less means no key, and the item is returned without a mark.
std::string reconcileFieldItem(size_t column, const std::string& shown, int keyPlace) {
    static const char* const kMarks[] = {"①", "②", "③", "④", "⑤", "⑥", "⑦", "⑧", "⑨", "⑩"};
    std::string item = fieldItem(fName(column), shown);
    if (keyPlace <= 0) return item;
    const std::string mark =
        keyPlace <= 10 ? kMarks[keyPlace - 1] : "(" + std::to_string(keyPlace) + ")";
    return mark + " " + item;
}

// An empty box, or one with spaces only, succeeds with no value, meaning no tolerance. That is not
// the same as a typed 0, which comes back as the value 0.
Result<std::optional<double>> toleranceOf(const std::string& typed) {
    std::string text = typed;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    while (!text.empty() && text.front() == ' ') text.erase(0, 1);
    if (text.empty()) return std::optional<double>();
    // strtod sets errno on a range error but does not reset it on success, so a value left by an
    // earlier call would make a good number look wrong.
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // The whole text must be the number: "0.01元" stops before 元 and is refused. "1e999" sets
    // errno, "nan" and "inf" are parsed but are not finite, and "-1" is negative.
    if (end != text.c_str() + text.size() || errno != 0 || !std::isfinite(value) || value < 0)
        return Status::error(ErrorKind::Invalid,
                             "数值容差“" + typed +
                                 "”不是一个不小于 0 的数。请填如 0.01 这样的数（两个数相差不"
                                 "超过它就算相等），不需要时留空。");
    return std::optional<double>(value);
}

// Each matched pair stands for one row in either table, so its count appears in both columns. The
// sum adds equal, changed, unmatched, repeated and empty-key rows: 6 + 1 + 1 + 1 + 1 accounts for
// a table of 10. Repeated keys and near misses follow the sum and are not part of it.
// runReconciliation finds the sum by its caption's beginning, "合计", so that must stay.
std::vector<std::vector<std::string>> summaryLines(const ops::ReconcileSummary& m) {
    auto line = [](const std::string& what, long long one, long long two) {
        return std::vector<std::string>{what, groupedCount(one), groupedCount(two)};
    };
    std::vector<std::vector<std::string>> lines = {
        line("行数", m.rows1, m.rows2),
        line("键相同且一致（对）", m.matchedEqual, m.matchedEqual),
        line("键相同有差异（对）", m.matchedChanged, m.matchedChanged),
        line("仅本表（行）", m.only1, m.only2),
        line("重复键多出的行", m.repeatedRows1, m.repeatedRows2),
        line("空键（行）", m.emptyKeys1, m.emptyKeys2),
        line("合计（应等于行数）",
             m.matchedEqual + m.matchedChanged + m.only1 + m.repeatedRows1 + m.emptyKeys1,
             m.matchedEqual + m.matchedChanged + m.only2 + m.repeatedRows2 + m.emptyKeys2),
        line("重复键（个）", m.repeatedKeys1, m.repeatedKeys2),
        line("有相近键的行", m.nearMiss1, m.nearMiss2),
    };
    // A differing cell belongs to the pair and not to one table, so its count stands once and the
    // last cell stays empty.
    for (const auto& [caption, cells] : m.changedCells)
        lines.push_back({"差异单元格：" + caption, groupedCount(cells), ""});
    return lines;
}

void afterReconcilePageSwitch(PageContext& page, ReconcilePageState& state) {
    // Remembered first, because tablesGone resets both flags. Without a table read there is
    // nothing to tell, and the status line keeps its text.
    const bool hadTables = state.one.read || state.two.read;
    tablesGone(page, state);
    updateButtons(page, state);
    if (hadTables)
        setStatus(page, "当前状态：切换页面时读入的数据已清除，请重新读入表一和表二后再核对。");
}

std::vector<ui::Binding> reconcileBindings(const std::string& dir,
                                           std::shared_ptr<ReconcilePageState> state) {
    using ui::Event;
    // The helper itself holds references, which is enough while this function runs. The inner
    // lambda copies the shared pointer, so the state lives as long as a binding that uses it.
    auto op = [&dir, &state](auto f) {
        return pageOperation(dir, [state, f](PageContext& p) { f(p, *state); });
    };
    std::vector<ui::Binding> rows;
    // `c` points to the two constants themselves, so the handlers may keep it, and the address
    // test in tableOf still tells the tables apart.
    for (const ReconcileTableControls* c : {&kReconcileOne, &kReconcileTwo}) {
        rows.push_back(
            {c->open, Event::Clicked, op([c](PageContext& p, State& s) { openTable(p, s, *c); })});
        rows.push_back(
            {c->read, Event::Clicked, op([c](PageContext& p, State& s) { readTable(p, s, *c); })});
        rows.push_back({c->fields, Event::ItemDoubleClicked,
                        op([c](PageContext& p, State& s) { toggleKey(p, s, *c); })});
    }
    auto move = [&op](bool leaveOut) {
        return op([leaveOut](PageContext& p, State& s) { movePair(p, s, leaveOut); });
    };
    auto show = [&op](int kind) {
        return op([kind](PageContext& p, State& s) { showPreview(p, s, kind); });
    };
    // A double click in either pair list does the same as the button for that list, through the
    // same handler.
    for (ui::Binding& b : std::vector<ui::Binding>{
             {"核对_配对", Event::Clicked, op(pairSelected)},
             {"核对_自动配对", Event::Clicked, op(autoPair)},
             {"核对_不比较", Event::Clicked, move(true)},
             {kCompared, Event::ItemDoubleClicked, move(true)},
             {"核对_恢复比较", Event::Clicked, move(false)},
             {kLeftOut, Event::ItemDoubleClicked, move(false)},
             {kRun, Event::Clicked, op(runReconciliation)},
             {kSave, Event::Clicked, op(saveReport)},
             {kOpenReport, Event::Clicked, op(openReport)},
             {kShowChanged, Event::Clicked, show(0)},
             {kShowOnlyOne, Event::Clicked, show(1)},
             {kShowOnlyTwo, Event::Clicked, show(2)},
             {"核对_清空", Event::Clicked, op(clearPage)},
         })
        rows.push_back(std::move(b));
    // A click on one of these six counts as leaving the page's data behind. Unlike clearPage, the
    // handler deletes no work files; it brings the page in line with tables that are gone.
    for (const char* button :
         {"图形按钮2", "图形按钮3", "图形按钮4", "图形按钮5", "图形按钮6", "图片框1"})
        rows.push_back({button, Event::Clicked, op(afterReconcilePageSwitch)});
    return rows;
}

}  // namespace varnel::pages
