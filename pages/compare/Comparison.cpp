#include "pages/compare/Comparison.h"

#include <algorithm>
#include <filesystem>

#include "common/SameFile.h"
#include "formats/csv/PathFunctions.h"
#include "operations/Compare.h"
#include "operations/CompareJob.h"
#include "operations/Import.h"
#include "pages/PageTexts.h"

namespace varnel::pages {
namespace {

// Ends a comparison that failed after the busy window was shown: the status
// says so, the busy window goes, then the user reads what to do.
void reportFailure(PageContext& page, const SelectionControls& c, const std::string& status,
                   const std::string& message) {
    page.main().setCaption(c.statusLabel, status);
    page.closeBusy();
    page.toolkit.messageBox(message);
}

// The comparison the page's controls describe.
ops::ComparisonSpec specOf(ui::Window& w, const SelectionControls& c, ComparisonKind kind) {
    ops::ComparisonSpec spec;
    spec.kind = kind;
    spec.columns = resultColumnsOf(w, c.resultColumns);
    const int keyOne = w.comboSelection(c.keyOne), keyTwo = w.comboSelection(c.keyTwo);
    if (keyOne >= 0) spec.keyOne = fieldOfItem(w.comboItem(c.keyOne, keyOne));
    if (keyTwo >= 0) spec.keyTwo = fieldOfItem(w.comboItem(c.keyTwo, keyTwo));
    return spec;
}

}  // namespace

std::string sourceTargetMessage(const std::string& target, const std::string& what,
                                const std::string& again) {
    return "“" + csv::fileNameOfPath(target) + "”是" + what +
           "，源文件只读不写，结果不能保存到它里面。" + again + "，保存时另选一个文件名。";
}

bool keysChosen(PageContext& page, const SelectionControls& c) {
    ui::Window& w = page.main();
    if (w.comboSelection(c.keyOne) >= 0 && w.comboSelection(c.keyTwo) >= 0) return true;
    page.toolkit.messageBox("还没有选择需要对比的数据列");
    return false;
}

void runComparison(PageContext& page, const SelectionControls& c, const char* saveDialog,
                   ComparisonKind kind, const ComparedFiles& sources) {
    ui::Window& w = page.main();
    if (w.comboSelection(c.keyOne) < 0 || w.comboSelection(c.keyTwo) < 0)
        return;  // the key index step has told the user
    if (w.listCount(c.resultColumns) == 0) {
        page.toolkit.messageBox(
            "结果表中还没有数据列。请先用》、《等按钮把要保存的字段加入结果表，再进行对比。");
        return;
    }
    // What can be known before the file is asked for is checked first.
    if (!ops::bothTablesRead(page.runDirectory)) {
        w.setCaption(c.statusLabel, "当前状态：还没有读入两个表，未对比");
        page.toolkit.messageBox(
            "还没有读入表一和表二，或读入的数据已被清除（切换页面会清除读入的数据）。请点击"
            "“清除读入的数据，进行新的操作”，重新读入表一和表二后再对比。");
        return;
    }
    if (kind != ComparisonKind::Intersection) {
        // The scan leaves the selection on the first column of the other
        // table, or on the last column when there is none.
        const ops::ComparisonSpec spec = specOf(w, c, kind);
        const int forbidden = ops::firstForbiddenColumn(spec);
        const int count = w.listCount(c.resultColumns);
        w.setListSelection(c.resultColumns, forbidden >= 0 ? forbidden : count - 1);
        if (forbidden >= 0) {
            w.setCaption(c.statusLabel, "当前状态：结果表中有另一个表的列，未对比");
            page.toolkit.messageBox(ops::otherTableColumnMessage(kind));
            return;
        }
    }
    w.setCaption(c.statusLabel, "当前状态：等待用户选择保存位置");
    if (!w.showFileDialog(saveDialog)) {
        w.setCaption(c.statusLabel, "当前状态：用户已取消！");
        return;
    }
    const std::string path = w.fileName(saveDialog);
    const ops::FileKind fileKind = ops::fileKindOf(path);
    if (fileKind == ops::FileKind::Unsupported) {
        w.setCaption(c.statusLabel, "当前状态：文件类型不支持，未保存！");
        page.toolkit.messageBox(
            "结果只能保存为 xls、xlsx、csv 或 txt "
            "文件。请重新对比，并在保存时选择其中一种文件类型。");
        return;
    }
    // A table being compared is never written into, not even as a new sheet.
    for (const auto& [source, what] : {std::pair{sources.tableOne, "正在对比的表一"},
                                       std::pair{sources.tableTwo, "正在对比的表二"}}) {
        if (!sameFile(path, source)) continue;
        w.setCaption(c.statusLabel, "当前状态：不能保存到读入的源文件，未保存！");
        page.toolkit.messageBox(sourceTargetMessage(path, what, "请重新对比"));
        return;
    }
    std::error_code ec;
    const bool existed = std::filesystem::exists(path, ec);
    if (existed && fileKind == ops::FileKind::Text &&
        !page.toolkit.askYesNo(
            "文件“" + csv::fileNameOfPath(path) + "”已经存在，要用这次的结果替换它吗？", "确认替换",
            false)) {
        w.setCaption(c.statusLabel, "当前状态：用户已取消！");
        return;
    }
    w.setCaption(c.statusLabel, "当前状态：对比处理中，请稍候……");

    page.showBusy();
    const ops::ComparisonSpec spec = specOf(w, c, kind);
    const std::string table = ops::resultTableOf(kind);
    // The key index, the comparison and the export, as varnel-cli runs them;
    // the page shows no summary.
    ops::ComparisonOutput output;
    output.path = path;
    output.summary = false;
    const ops::ComparisonOutcome outcome = ops::compareWithSummary(page.runDirectory, spec, output);
    if (!outcome.written) {
        switch (outcome.failed) {
            case ops::ComparisonStep::Opening:
                reportFailure(page, c, "当前状态：对比失败！",
                              "对比失败：还没有读入数据，或工作数据库已被清除。请重新读入表一和"
                              "表二后再对比。");
                return;
            case ops::ComparisonStep::Writing:
                reportFailure(page, c, "当前状态：对比完毕，但保存失败！",
                              "保存结果文件失败：" + outcome.written.status().message());
                return;
            default:
                reportFailure(page, c, "当前状态：对比失败！",
                              "对比失败：" + outcome.written.status().message());
                return;
        }
    }
    const ops::ExportOutcome written{outcome.written.value(), outcome.addedSheet};
    // An empty result is a result: its file holds the title row, so that an
    // older file of the same name never passes for this run's.
    if (written.rows == 0) {
        w.setCaption(c.statusLabel, "当前状态：对比结果为空，结果文件只有标题行");
        page.closeBusy();
        page.toolkit.messageBox("对比完毕，但没有符合条件的记录：结果文件 " +
                                csv::fileNameOfPath(path) +
                                " 只有标题行。请检查所选的对比列是否正确。");
        return;
    }
    const std::string count = "共 " + groupedCount(written.rows) + " 行";
    w.setCaption(c.statusLabel, "对比完毕，保存完毕，" + count);
    page.closeBusy();
    std::string message = "对比完毕，保存完毕！" + count + "，已写入 " + csv::fileNameOfPath(path);
    if (written.addedSheet) message += "（作为新工作表“" + table + "”加入已有的工作簿）";
    message += "。";
    if (kind == ComparisonKind::Intersection) {
        // More pairs than either table has rows: a key repeats on both sides,
        // often a column such as a department chosen as key by mistake.
        const long long one =
            ops::tableRows(page.runDirectory, workdb::WorkDatabase::Result, ops::kTableOne)
                .value_or(0);
        const long long two =
            ops::tableRows(page.runDirectory, workdb::WorkDatabase::Result, ops::kTableTwo)
                .value_or(0);
        if (written.rows > std::max(one, two))
            message += "\r\n注意：结果比表一（" + groupedCount(one) + " 行）和表二（" +
                       groupedCount(two) +
                       " 行）都多，说明所选的键列有重复值，每一对相同的键都会组成一行。请确认键列是"
                       "否选对。";
    }
    page.toolkit.messageBox(message);
}

void compareButton(PageContext& page, const SelectionControls& c, const char* saveDialog,
                   ComparisonKind kind, const ComparedFiles& sources) {
    if (keysChosen(page, c)) runComparison(page, c, saveDialog, kind, sources);
}

}  // namespace varnel::pages
