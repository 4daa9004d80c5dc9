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
// The Excel page's box that says the first row holds the column titles.
inline constexpr const char* kExcelTitleBox = "标题复选框";

// The workbook opened for a table of the Excel page ("" when none).
std::string& workbookOf(PageContext& page, const ExcelTableControls& table);

// Choosing a workbook and listing its sheets into a drop-down, for either
// Excel page: the status texts go to that page's label, the first sheet is
// picked, and the page's read button is enabled once the sheets are listed.
struct SheetListing {
    const char* dialog;
    const char* sheetCombo;
    const char* readButton;
    const char* statusLabel;
    const char* waitingStatus;  // shown before the dialog; nullptr: none
    const char* doneStatus;
};
// Gives the workbook listed, or "" when the user cancelled or it could not
// be read (the user was told why).
std::string listWorkbookSheets(PageContext& page, const SheetListing& listing);
// The same for a workbook already chosen (no dialog; `listing.dialog` and
// `waitingStatus` unused): "" when it could not be read.
std::string listSheetsOf(PageContext& page, const SheetListing& listing, const std::string& path);

// 打开表一 / 打开表二: choose a workbook and list its sheets.
void openWorkbook(PageContext& page, const ExcelTableControls& table);

// The outcome of the header-row check.
enum class HeaderCheck { NotOpened, Continue, Cancel };
// Warns when a column of the chosen sheet of `workbook` is not text (a sheet
// without a title row); the user may go on or stop. A workbook that cannot
// be opened is not warned about: the import that follows says what is wrong.
HeaderCheck checkHeaderRow(PageContext& page, const std::string& workbook, const char* sheetCombo);

// Copies the chosen sheet of `workbook` into `table` of the result database,
// with the first row as column titles when `titles`; false (the user told
// why) when it failed.
bool importSheet(PageContext& page, const char* table, const std::string& workbook,
                 const char* sheetCombo, bool titles);

// Lists the fields of `table` of a work database into `list`: each with its
// first row's value beside it, or, for a table read with titles, the title
// alone.
void listFieldItems(PageContext& page, workdb::WorkDatabase database, const char* table,
                    const char* list, bool titles = false);
// Lists the fields of `table` of the result database into `list`.
void listFields(PageContext& page, const char* table, const char* list, bool titles = false);

// 读入表一 / 读入表二.
void readTable(PageContext& page, const ExcelTableControls& table);

}  // namespace varnel::pages
