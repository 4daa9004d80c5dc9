// Reading a sheet of a workbook on the Excel comparison page: the sheet
// listing behind 打开表一 / 打开表二, the header-row check, the import into
// the result database and the field listing behind 读入表一 / 读入表二.
#pragma once

#include <string>
#include <vector>

#include "pages/PageContext.h"
#include "workdb/WorkDatabase.h"

namespace varnel::pages {

// Which of the two tables a button works on.
struct ExcelTableControls {
    const char* openButton;  // 打开表一
    const char* readButton;  // 读入表一
    const char* sheetCombo;  // 组合框1
    const char* fieldList;   // 列表框1
    const char* table;       // 表一
};
inline constexpr ExcelTableControls kExcelTableOne{"打开表一", "读入表一", "组合框1", "列表框1",
                                                   "表一"};
inline constexpr ExcelTableControls kExcelTableTwo{"打开表二", "读入表二", "组合框2", "列表框2",
                                                   "表二"};
inline constexpr const char* kExcelOpenDialog = "通用对话框1";

// Choosing a workbook and listing its sheets into a drop-down, for either
// Excel page: the status texts go to that page's label, and the page's read
// button is enabled once the sheets are listed.
struct SheetListing {
    const char* dialog;
    const char* sheetCombo;
    const char* readButton;
    const char* statusLabel;
    const char* waitingStatus;  // shown before the dialog; nullptr: none
    const char* doneStatus;
};
void listWorkbookSheets(PageContext& page, const SheetListing& listing);

// 打开表一 / 打开表二: choose a workbook and list its sheets.
void openWorkbook(PageContext& page, const ExcelTableControls& table);

// The outcome of the header-row check.
enum class HeaderCheck { NotOpened, Continue, Cancel };
// Warns when a column of the chosen sheet is not text (a sheet without a
// title row); the user may go on or stop.
HeaderCheck checkHeaderRow(PageContext& page, const char* sheetCombo);

// Copies the chosen sheet into `table` of the result database.
void importSheet(PageContext& page, const char* table, const char* sheetCombo);

// Lists the fields of `table` of a work database into `list`, each with its
// first row's value beside it.
void listFieldItems(PageContext& page, workdb::WorkDatabase database, const char* table,
                    const char* list);
// Lists the fields of `table` of the result database into `list`.
void listFields(PageContext& page, const char* table, const char* list);

// 读入表一 / 读入表二.
void readTable(PageContext& page, const ExcelTableControls& table);

}  // namespace varnel::pages
