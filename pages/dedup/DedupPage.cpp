#include "pages/dedup/DedupPage.h"

#include <filesystem>
#include <optional>

#include "formats/csv/PathFunctions.h"
#include "operations/Dedup.h"
#include "operations/Import.h"
#include "operations/Statements.h"
#include "pages/PageTexts.h"
#include "pages/import/ExcelImport.h"
#include "pages/import/TextImport.h"
#include "workdb/WorkDatabase.h"

namespace varnel::pages {
namespace {

constexpr const char* kOpenDialog = "通用对话框3";
constexpr const char* kSaveDialog = "通用对话框4";
constexpr const char* kSheetCombo = "组合框5";
constexpr const char* kFieldList = "列表框4";
constexpr const char* kReadButton = "读入重复表";

void setStatus(PageContext& page, const std::string& text) {
    page.main().setCaption(kDedupStatusLabel, text);
}

// Asks for the target workbook: its path, or nothing when the user cancelled
// or named a file of another type (the status says which).
std::optional<std::string> chooseTarget(PageContext& page) {
    setStatus(page, "当前状态：等待用户选择保存位置");
    if (!page.main().showFileDialog(kSaveDialog)) {
        setStatus(page, "当前状态：用户已取消！");
        return std::nullopt;
    }
    const std::string target = page.main().fileName(kSaveDialog);
    if (ops::fileKindOf(target) == ops::FileKind::Unsupported) {
        setStatus(page, "当前状态：文件类型不支持，未保存！");
        page.toolkit.messageBox(
            "结果只能保存为 xls 或 xlsx 工作簿。请重新操作，并在保存时选择工作簿。");
        return std::nullopt;
    }
    return target;
}

bool samePath(const std::string& a, const std::string& b) {
    std::error_code ec;
    return !a.empty() && !b.empty() && std::filesystem::equivalent(a, b, ec);
}

// Ends a removal that failed after the busy window was shown.
void reportFailure(PageContext& page, const std::string& message) {
    setStatus(page, "当前状态：操作失败！");
    page.closeBusy();
    page.toolkit.messageBox(message);
}

// Reads the sheet picked in 组合框5 into `table` of the de-duplication
// database; false (the user told why) when it failed.
bool importDedupSheet(PageContext& page, const char* table, ops::Existing existing) {
    const std::string path = page.main().fileName(kOpenDialog);
    if (path.empty()) {
        page.toolkit.messageBox("请先选择EXCEL文件！");
        return false;
    }
    page.showBusy();
    Result<long long> rows = ops::importSheet(page.runDirectory, workdb::WorkDatabase::Dedup, table,
                                              path, page.main().comboText(kSheetCombo), existing);
    page.closeBusy();
    if (!rows) {
        page.toolkit.messageBox("保存为临时数据库时发生错误！\r\n" + rows.status().message());
        return false;
    }
    page.showBusy();
    ops::compactWorkDatabase(page.runDirectory, workdb::WorkDatabase::Dedup);
    page.closeBusy();
    return true;
}

// The closing texts of a removal that wrote its sheet.
void reportSuccess(PageContext& page, const ops::DedupOutcome& done, const std::string& sheet,
                   bool intoSource) {
    const std::string counts =
        "共 " + groupedCount(done.rowsRead) + " 行，保留 " + groupedCount(done.rowsKept) + " 行。";
    if (intoSource)
        setStatus(page,
                  "操作成功！结果已作为新工作表“" + sheet + "”加入原工作簿，原有工作表未改动。");
    else if (done.addedSheet)
        setStatus(page, "操作成功！结果已作为新工作表“" + sheet + "”加入所选工作簿。");
    else
        setStatus(page, "操作成功！");
    page.closeBusy();
    page.toolkit.messageBox("删除完毕，保存成功！" + counts);
}

}  // namespace

void openDedupWorkbook(PageContext& page) {
    listWorkbookSheets(
        page, {kOpenDialog, kSheetCombo, kReadButton, kDedupStatusLabel, nullptr,
               "打开完毕！请点击下拉菜单选择需要的表格名再操作，如果没有改动，默认为“sheet1”"});
}

void readDedupTable(PageContext& page) {
    ui::Window& w = page.main();
    if (w.comboSelection(kSheetCombo) < 0) {
        page.toolkit.messageBox("还没有在下拉菜单中选择表名");
        return;
    }
    w.setEnabled(kReadButton, false);
    w.listClear(kFieldList);
    if (importDedupSheet(page, ops::kChosenDedupTable, ops::Existing::Fail)) {
        const long long rows =
            ops::tableRows(page.runDirectory, workdb::WorkDatabase::Dedup, ops::kChosenDedupTable)
                .value_or(0);
        setStatus(page, "当前状态：读入成功！共 " + groupedCount(rows) +
                            " 行。请在左边列表中选中要操作的字段。");
    }
    // The list shows the work table that is there, also after a failed read.
    listFieldItems(page, workdb::WorkDatabase::Dedup, ops::kChosenDedupTable, kFieldList);
}

void removeExactDuplicateRows(PageContext& page) {
    ui::Window& w = page.main();
    if (w.comboSelection(kSheetCombo) < 0) {
        page.toolkit.messageBox("还没有在下拉菜单中选择表名");
        return;
    }
    const std::optional<std::string> chosen = chooseTarget(page);
    if (!chosen) return;
    const std::string& target = *chosen;
    // Each run reads the sheet afresh, so the file always gets this sheet's rows.
    if (!importDedupSheet(page, ops::kExactDedupTable, ops::Existing::Replace)) {
        setStatus(page, "当前状态：操作失败！");
        return;
    }
    const bool intoSource = samePath(target, w.fileName(kOpenDialog));
    page.showBusy();
    Result<ops::DedupOutcome> done = ops::removeExactDuplicates(page.runDirectory, target);
    if (!done) {
        reportFailure(page, "去除完全重复记录失败，没有保存：" + done.status().message());
        return;
    }
    reportSuccess(page, done.value(), ops::kExactDedupTable, intoSource);
}

void removeRowsRepeatingField(PageContext& page) {
    ui::Window& w = page.main();
    const int selected = w.listSelection(kFieldList);
    if (selected < 0) {
        page.toolkit.messageBox("还没有在列表框里选中要操作的列");
        return;
    }
    const std::optional<std::string> chosen = chooseTarget(page);
    if (!chosen) return;
    const std::string& target = *chosen;
    const bool intoSource = samePath(target, w.fileName(kOpenDialog));
    page.showBusy();
    Result<ops::DedupOutcome> done =
        ops::removeRepeatsOfField(page.runDirectory, fieldOfItem(w.listItem(kFieldList, selected)),
                                  target, ops::DedupTarget::ByExtension);
    // The work table has served (it now carries its row numbers): the next
    // run reads the sheet again.
    for (const std::string& file :
         {workdb::databasePath(page.runDirectory, workdb::WorkDatabase::Dedup),
          workdb::lockFilePath(page.runDirectory, workdb::WorkDatabase::Dedup)}) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(file, ec)) std::filesystem::remove(file, ec);
    }
    if (!done) {
        const std::string advice = done.status().kind() == ErrorKind::NotFound
                                       ? std::string()
                                       : "\r\n请点击“显示字段”重新读入工作表后再操作。";
        reportFailure(page,
                      "去除所选字段重复项失败，没有保存：" + done.status().message() + advice);
        return;
    }
    reportSuccess(page, done.value(), ops::kChosenDedupResult, intoSource);
}

void removeTableOneRepeats(PageContext& page) {
    ui::Window& w = page.main();
    if (w.fileName(kTextOpenDialog).empty()) return;
    const int selected = w.listSelection(kTextTableOne.fieldList);
    if (selected < 0) {
        page.toolkit.messageBox("还没有在列表框里选中要操作的列");
        return;
    }
    if (Status copied = ops::copyTableOneForDedup(page.runDirectory); !copied) {
        page.toolkit.messageBox("去除重复项失败：" + copied.message());
        return;
    }
    constexpr const char* dialog = "_t_通用对话框3";
    if (!w.showFileDialog(dialog)) return;
    const std::string target = w.fileName(dialog);
    std::error_code ec;
    if (std::filesystem::exists(target, ec) &&
        !page.toolkit.askYesNo(
            "文件“" + csv::fileNameOfPath(target) + "”已经存在，要用这次的结果替换它吗？",
            "确认替换"))
        return;
    page.showBusy();
    Result<ops::DedupOutcome> done = ops::removeRepeatsOfField(
        page.runDirectory, fieldOfItem(w.listItem(kTextTableOne.fieldList, selected)), target,
        ops::DedupTarget::TextFile);
    page.closeBusy();
    if (!done) page.toolkit.messageBox("去除重复项失败，没有保存：" + done.status().message());
}

}  // namespace varnel::pages
