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

void listWorkbookSheets(PageContext& page, const SheetListing& listing) {
    ui::Window& w = page.main();
    if (listing.waitingStatus) w.setCaption(listing.statusLabel, listing.waitingStatus);
    w.comboClear(listing.sheetCombo);
    if (!w.showFileDialog(listing.dialog)) {
        w.setCaption(listing.statusLabel, "当前状态：用户已取消！");
        return;
    }
    const std::string path = w.fileName(listing.dialog);
    page.showBusy();
    Result<std::vector<std::string>> sheets = ops::listSheets(path);
    if (sheets)
        for (const std::string& entry : sheets.value()) w.comboAdd(listing.sheetCombo, entry);
    page.closeBusy();
    if (!sheets) {
        // A workbook that cannot be read has no sheets to offer: say why and
        // leave the read button as it was.
        w.setCaption(listing.statusLabel, "当前状态：打开失败！");
        page.toolkit.messageBox(sheets.status().message());
        return;
    }
    w.setCaption(listing.statusLabel, listing.doneStatus);
    w.setEnabled(listing.readButton, true);
}

void openWorkbook(PageContext& page, const ExcelTableControls& table) {
    listWorkbookSheets(
        page, {kExcelOpenDialog, table.sheetCombo, table.readButton, kStatusLabel,
               "当前状态：等待打开excel",
               "打开完毕！请点击下拉菜单选择需要的表格名再读入，如果没有改动，默认为“sheet1”"});
}

HeaderCheck checkHeaderRow(PageContext& page, const char* sheetCombo) {
    ui::Window& w = page.main();
    const std::string path = w.fileName(kExcelOpenDialog);
    if (path.empty()) return HeaderCheck::NotOpened;
    const int selected = w.comboSelection(sheetCombo);
    const std::string sheet = selected >= 0 ? w.comboItem(sheetCombo, selected) : std::string();
    const ops::HeaderRow row = ops::checkHeaderRow(path, sheet);
    if (row == ops::HeaderRow::NotConnected) page.toolkit.messageBox(path + "连接失败！");
    if (row == ops::HeaderRow::AllText) return HeaderCheck::Continue;
    return page.toolkit.askYesNo(kHeaderWarning, "警告！") ? HeaderCheck::Continue
                                                           : HeaderCheck::Cancel;
}

void importSheet(PageContext& page, const char* table, const char* sheetCombo) {
    ui::Window& w = page.main();
    const std::string path = w.fileName(kExcelOpenDialog);
    if (path.empty()) {
        page.toolkit.messageBox("请先选择EXCEL文件！");
        return;
    }
    page.showBusy();
    Result<long long> rows = ops::importSheet(page.runDirectory, workdb::WorkDatabase::Result,
                                              table, path, w.comboText(sheetCombo));
    if (rows) {
        w.setCaption(
            kStatusLabel,
            "当前状态：读入成功！操作无误请进入下面表操作，重来或想再次操作请清除即可。共 " +
                groupedCount(rows.value()) + " 行。");
        page.closeBusy();
        page.showBusy();
        ops::compactWorkDatabase(page.runDirectory, workdb::WorkDatabase::Result);
        page.closeBusy();
    } else {
        w.setCaption(kStatusLabel, "当前状态：读入失败！");
        page.closeBusy();
        page.toolkit.messageBox("读入失败！\r\n" + rows.status().message());
    }
}

void listFieldItems(PageContext& page, workdb::WorkDatabase database, const char* table,
                    const char* list) {
    ui::Window& w = page.main();
    page.showBusy();
    w.listClear(list);
    // A work database or table that is not there leaves the list empty.
    Result<std::vector<std::string>> fields = ops::listFields(page.runDirectory, database, table);
    if (fields) {
        Result<std::vector<std::string>> first =
            ops::firstRowValues(page.runDirectory, database, table);
        for (size_t i = 0; i < fields->size(); ++i)
            w.listAdd(list, fieldItem((*fields)[i],
                                      first && i < first->size() ? (*first)[i] : std::string()));
    }
    page.closeBusy();
}

void listFields(PageContext& page, const char* table, const char* list) {
    listFieldItems(page, workdb::WorkDatabase::Result, table, list);
}

void readTable(PageContext& page, const ExcelTableControls& table) {
    ui::Window& w = page.main();
    if (w.comboSelection(table.sheetCombo) < 0) {
        page.toolkit.messageBox("还没有在下拉菜单中选择表名");
        return;
    }
    w.setEnabled(table.readButton, false);
    w.setEnabled(table.openButton, false);
    if (std::string(table.table) == "表一") w.setEnabled(kExcelTableTwo.openButton, true);
    if (checkHeaderRow(page, table.sheetCombo) == HeaderCheck::Cancel) return;
    importSheet(page, table.table, table.sheetCombo);
    listFields(page, table.table, table.fieldList);
}

}  // namespace varnel::pages
