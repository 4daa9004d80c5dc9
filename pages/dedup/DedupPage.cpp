#include "pages/dedup/DedupPage.h"

#include <filesystem>
#include <optional>

#include "common/SameFile.h"
#include "formats/csv/PathFunctions.h"
#include "operations/Dedup.h"
#include "operations/Import.h"
#include "operations/Statements.h"
#include "pages/PageTexts.h"
#include "pages/compare/Comparison.h"
#include "pages/import/ExcelImport.h"
#include "pages/import/TextImport.h"
#include "pages/selection/FieldSelection.h"
#include "workdb/WorkDatabase.h"

namespace varnel::pages {
namespace {

constexpr const char* kOpenDialog = "通用对话框3";
constexpr const char* kSaveDialog = "通用对话框4";
constexpr const char* kSheetCombo = "组合框5";
constexpr const char* kFieldList = "列表框4";
constexpr const char* kReadButton = "读入重复表";
constexpr const char* kTitleBox = "去重复_标题复选框";

const char* const kReadAgain =
    "还没有读入工作表，或读入的数据已被清除（每次去除所选字段重复项、切换页面或打开另一个工作簿都会"
    "清除读入的数据）。请点击“显示字段”重新读入工作表后再操作。";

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
    // The workbook being cleaned is only read, never given a sheet.
    if (sameFile(target, page.files.dedup)) {
        setStatus(page, "当前状态：不能保存到读入的源文件，未保存！");
        page.toolkit.messageBox(sourceTargetMessage(target, "正在去重复的工作簿", "请重新操作"));
        return std::nullopt;
    }
    return target;
}

// Forgets the work table read from the last workbook: the next removal reads
// its sheet again.
void deleteDedupDatabase(PageContext& page) {
    for (const std::string& file :
         {workdb::databasePath(page.runDirectory, workdb::WorkDatabase::Dedup),
          workdb::lockFilePath(page.runDirectory, workdb::WorkDatabase::Dedup)}) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(file, ec)) std::filesystem::remove(file, ec);
    }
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
    const std::string path = page.files.dedup;
    if (path.empty()) {
        page.toolkit.messageBox("请先选择EXCEL文件！");
        return false;
    }
    page.showBusy();
    Result<long long> rows = ops::importSheet(page.runDirectory, workdb::WorkDatabase::Dedup, table,
                                              path, page.main().comboText(kSheetCombo), existing,
                                              page.main().isChecked(kTitleBox));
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
void reportSuccess(PageContext& page, const ops::DedupOutcome& done, const std::string& sheet) {
    const std::string counts =
        "共 " + groupedCount(done.rowsRead) + " 行，保留 " + groupedCount(done.rowsKept) + " 行。";
    if (done.addedSheet)
        setStatus(page, "操作成功！结果已作为新工作表“" + sheet + "”加入所选工作簿。");
    else
        setStatus(page, "操作成功！");
    page.closeBusy();
    page.toolkit.messageBox("删除完毕，保存成功！" + counts);
}

}  // namespace

void openDedupWorkbook(PageContext& page) {
    // What was read from the last workbook goes with it.
    page.main().listClear(kFieldList);
    deleteDedupDatabase(page);
    page.files.dedup = listWorkbookSheets(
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
    const bool titles = w.isChecked(kTitleBox);
    if (importDedupSheet(page, ops::kChosenDedupTable, ops::Existing::Fail)) {
        const long long rows =
            ops::tableRows(page.runDirectory, workdb::WorkDatabase::Dedup, ops::kChosenDedupTable)
                .value_or(0);
        setStatus(page, "当前状态：读入成功！共 " + groupedCount(rows) +
                            " 行。请在左边列表中选中要操作的字段。");
    } else {
        // Another sheet or workbook can be read at once.
        setStatus(page, "当前状态：读入失败！");
        w.setEnabled(kReadButton, true);
    }
    // The list shows the work table that is there, also after a failed read.
    listFieldItems(page, workdb::WorkDatabase::Dedup, ops::kChosenDedupTable, kFieldList, titles);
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
    page.showBusy();
    Result<ops::DedupOutcome> done = ops::removeExactDuplicates(page.runDirectory, target);
    if (!done) {
        reportFailure(page, "去除完全重复记录失败，没有保存：" + done.status().message());
        return;
    }
    reportSuccess(page, done.value(), ops::kExactDedupTable);
}

void removeRowsRepeatingField(PageContext& page) {
    ui::Window& w = page.main();
    const int selected = w.listSelection(kFieldList);
    if (selected < 0) {
        page.toolkit.messageBox("还没有在列表框里选中要操作的列");
        return;
    }
    // The sheet must have been read (an earlier removal, a page switch or
    // another workbook leaves nothing to work on): said before any dialog.
    if (!ops::tableRows(page.runDirectory, workdb::WorkDatabase::Dedup, ops::kChosenDedupTable)) {
        setStatus(page, "当前状态：还没有读入工作表，未操作");
        page.toolkit.messageBox(kReadAgain);
        return;
    }
    const std::optional<std::string> chosen = chooseTarget(page);
    if (!chosen) return;
    const std::string& target = *chosen;
    page.showBusy();
    Result<ops::DedupOutcome> done =
        ops::removeRepeatsOfField(page.runDirectory, fieldOfItem(w.listItem(kFieldList, selected)),
                                  target, ops::DedupTarget::ByExtension);
    // The work table has served (it now carries its row numbers): the next
    // run reads the sheet again.
    deleteDedupDatabase(page);
    if (!done) {
        // The work table's name means nothing to the user.
        reportFailure(page, done.status().kind() == ErrorKind::NotFound
                                ? std::string(kReadAgain)
                                : "去除所选字段重复项失败，没有保存：" + done.status().message() +
                                      "\r\n请点击“显示字段”重新读入工作表后再操作。");
        return;
    }
    reportSuccess(page, done.value(), ops::kChosenDedupResult);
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
    auto status = [&](const std::string& text) { w.setCaption(kTextStatusLabel, text); };
    status("当前状态：等待用户选择保存位置");
    if (!w.showFileDialog(dialog)) {
        status("当前状态：用户已取消！");
        return;
    }
    const std::string target = w.fileName(dialog);
    for (const auto& [source, what] : {std::pair{page.files.textOne, "正在对比的表一"},
                                       std::pair{page.files.textTwo, "正在对比的表二"}}) {
        if (!sameFile(target, source)) continue;
        status("当前状态：不能保存到读入的源文件，未保存！");
        page.toolkit.messageBox(sourceTargetMessage(target, what, "请重新操作"));
        return;
    }
    std::error_code ec;
    if (std::filesystem::exists(target, ec) &&
        !page.toolkit.askYesNo(
            "文件“" + csv::fileNameOfPath(target) + "”已经存在，要用这次的结果替换它吗？",
            "确认替换", false)) {
        status("当前状态：用户已取消！");
        return;
    }
    page.showBusy();
    Result<ops::DedupOutcome> done = ops::removeRepeatsOfField(
        page.runDirectory, fieldOfItem(w.listItem(kTextTableOne.fieldList, selected)), target,
        ops::DedupTarget::TextFile);
    if (!done) {
        status("当前状态：操作失败！");
        page.closeBusy();
        page.toolkit.messageBox("去除重复项失败，没有保存：" + done.status().message());
        return;
    }
    const std::string counts =
        "共 " + groupedCount(done->rowsRead) + " 行，保留 " + groupedCount(done->rowsKept) + " 行";
    status("去除重复项完毕，" + counts + "，已写入 " + csv::fileNameOfPath(target));
    page.closeBusy();
    page.toolkit.messageBox("删除完毕，保存成功！" + counts + "，已写入 " +
                            csv::fileNameOfPath(target) + "。");
}

}  // namespace varnel::pages
