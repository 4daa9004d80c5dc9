/*
 * Carries a workbook from the file dialog to a filled field list, in two steps started by separate
 * buttons. Opening lists the sheets into a drop-down and keeps the path in `page.files`; reading
 * takes that path and the picked sheet, checks the header row, imports into the result database
 * and lists the fields. An empty path stands for "no workbook" throughout, so opening has to
 * succeed before a read can. The listing functions also serve callers that bring their own
 * controls or database.
 */
#include "pages/import/ExcelImport.h"

#include "operations/Import.h"
#include "pages/PageTexts.h"
#include "pages/selection/FieldSelection.h"

namespace varnel::pages {
namespace {

const char* const kHeaderWarning =
    "系统检测到您的excel第一行有非文本数据，可能是未添加表字段名造成的。系统将检测前8行数据以自动确"
    "定数据类型，"
    "8行以后与前面类型不相符的数据会按文本读入，不会丢失；但没有字段名时，第一行会当作数据参与对比"
    "，"
    "列只能按F1、F2……区分。您坚持要进行下去吗？"
    "选是将继续，选否后请自行手工添加excel表字段名（文本）";

}  // namespace

// The reference points into `page.files`, so assigning through it records the workbook. The name
// is compared as text, not as a pointer, and anything other than 表一 selects the second table's
// path.
std::string& workbookOf(PageContext& page, const ExcelTableControls& table) {
    return std::string(table.table) == "表一" ? page.files.excelOne : page.files.excelTwo;
}

std::string listWorkbookSheets(PageContext& page, const SheetListing& listing) {
    ui::Window& w = page.main();
    if (listing.waitingStatus) w.setCaption(listing.statusLabel, listing.waitingStatus);
    // Cleared before the dialog, so a cancelled choice leaves no sheets of the earlier workbook to
    // pick from.
    w.comboClear(listing.sheetCombo);
    if (!w.showFileDialog(listing.dialog)) {
        w.setCaption(listing.statusLabel, "当前状态：用户已取消！");
        return {};
    }
    return listSheetsOf(page, listing, w.fileName(listing.dialog));
}

std::string listSheetsOf(PageContext& page, const SheetListing& listing, const std::string& path) {
    ui::Window& w = page.main();
    page.showBusy();
    Result<std::vector<std::string>> sheets = ops::listSheets(path);
    if (sheets)
        for (const std::string& entry : sheets.value()) w.comboAdd(listing.sheetCombo, entry);
    // Closed before the result is examined, so the failure message never appears while the busy
    // window is up.
    page.closeBusy();
    if (!sheets) {
        // A workbook that cannot be read has no sheets to offer: say why and
        // leave the read button as it was.
        w.setCaption(listing.statusLabel, "当前状态：打开失败！");
        page.toolkit.messageBox(sheets.status().message());
        return {};
    }
    // The first sheet is taken unless the user picks another.
    if (w.comboCount(listing.sheetCombo) > 0) w.setComboSelection(listing.sheetCombo, 0);
    w.setCaption(listing.statusLabel, listing.doneStatus);
    w.setEnabled(listing.readButton, true);
    return path;
}

void openWorkbook(PageContext& page, const ExcelTableControls& table) {
    const std::string listed = listWorkbookSheets(
        page, {kExcelOpenDialog, table.sheetCombo, table.readButton, kStatusLabel,
               "当前状态：等待打开excel",
               "打开完毕！请点击下拉菜单选择需要的表格名再读入，如果没有改动，默认为“sheet1”"});
    // Stored even when empty: a cancelled or failed opening forgets the earlier workbook, in step
    // with the emptied drop-down.
    workbookOf(page, table) = listed;
}

HeaderCheck checkHeaderRow(PageContext& page, const std::string& workbook, const char* sheetCombo) {
    ui::Window& w = page.main();
    if (workbook.empty()) return HeaderCheck::NotOpened;
    const int selected = w.comboSelection(sheetCombo);
    const std::string sheet = selected >= 0 ? w.comboItem(sheetCombo, selected) : std::string();
    // The check reads the workbook: the window shows that it works.
    page.showBusy();
    const ops::HeaderRow row = ops::checkHeaderRow(workbook, sheet);
    page.closeBusy();
    // Only a sheet found to be not all text raises the question; every other result goes on to the
    // import.
    if (row != ops::HeaderRow::NotAllText) return HeaderCheck::Continue;
    return page.toolkit.askYesNo(kHeaderWarning, "警告！", true) ? HeaderCheck::Continue
                                                                 : HeaderCheck::Cancel;
}

bool importSheet(PageContext& page, const char* table, const std::string& workbook,
                 const char* sheetCombo, bool titles) {
    ui::Window& w = page.main();
    // `readTable` stops only on `Cancel`, so a check that gave `NotOpened` ends up here, where the
    // user is told.
    if (workbook.empty()) {
        page.toolkit.messageBox("请先选择EXCEL文件！");
        return false;
    }
    page.showBusy();
    Result<long long> rows =
        ops::importSheet(page.runDirectory, workdb::WorkDatabase::Result, table, workbook,
                         w.comboText(sheetCombo), ops::Existing::Fail, titles);
    if (rows) {
        w.setCaption(
            kStatusLabel,
            "当前状态：读入成功！操作无误请进入下面表操作，重来或想再次操作请清除即可。共 " +
                groupedCount(rows.value()) + " 行。");
        // The compaction gets a busy window of its own. Its outcome is not looked at, since the
        // rows are already imported by then.
        page.closeBusy();
        page.showBusy();
        ops::compactWorkDatabase(page.runDirectory, workdb::WorkDatabase::Result);
        page.closeBusy();
        return true;
    }
    w.setCaption(kStatusLabel, "当前状态：读入失败！");
    page.closeBusy();
    page.toolkit.messageBox("读入失败！\r\n" + rows.status().message());
    return false;
}

void listFieldItems(PageContext& page, workdb::WorkDatabase database, const char* table,
                    const char* list, bool titles) {
    ui::Window& w = page.main();
    page.showBusy();
    w.listClear(list);
    // A work database or table that is not there leaves the list empty.
    Result<std::vector<std::string>> fields = ops::listFields(page.runDirectory, database, table);
    if (fields && titles) {
        for (const std::string& field : fields.value()) w.listAdd(list, field);
    } else if (fields) {
        Result<std::vector<std::string>> first =
            ops::firstRowValues(page.runDirectory, database, table);
        // A missing or short first row does not drop fields: with three fields and two values, the
        // third item is built with an empty value.
        for (size_t i = 0; i < fields->size(); ++i)
            w.listAdd(list, fieldItem((*fields)[i],
                                      first && i < first->size() ? (*first)[i] : std::string()));
    }
    page.closeBusy();
}

void listFields(PageContext& page, const char* table, const char* list, bool titles) {
    listFieldItems(page, workdb::WorkDatabase::Result, table, list, titles);
}

void readTable(PageContext& page, const ExcelTableControls& table) {
    ui::Window& w = page.main();
    if (w.comboSelection(table.sheetCombo) < 0) {
        page.toolkit.messageBox("还没有在下拉菜单中选择表名");
        return;
    }
    const std::string workbook = workbookOf(page, table);
    // Taken once, so the import and the field listing agree on whether the first row holds titles.
    const bool titles = w.isChecked(kExcelTitleBox);
    // Both buttons go off before the check and the import, and stay off after a successful read;
    // only `openAgain` turns them back on here.
    w.setEnabled(table.readButton, false);
    w.setEnabled(table.openButton, false);
    if (std::string(table.table) == "表一") w.setEnabled(kExcelTableTwo.openButton, true);
    // A read that was refused or failed leaves the way open to another sheet
    // or workbook.
    auto openAgain = [&] {
        w.setEnabled(table.readButton, true);
        w.setEnabled(table.openButton, true);
    };
    if (checkHeaderRow(page, workbook, table.sheetCombo) == HeaderCheck::Cancel) {
        openAgain();
        return;
    }
    // A failed import still goes on to the listing, which empties the list and shows whatever the
    // table holds. A cancelled check returns earlier and leaves the list untouched.
    if (!importSheet(page, table.table, workbook, table.sheetCombo, titles)) openAgain();
    listFields(page, table.table, table.fieldList, titles);
}

}  // namespace varnel::pages
