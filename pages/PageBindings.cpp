/*
 * Builds the tables that tie each control's click to a page operation. pageOperation() turns an
 * operation into a closure holding its own copies of the run directory and the shared PageFiles
 * pointer, and makes a new PageContext at each click; what lasts between clicks is therefore in
 * the controls, the files on disk and PageFiles. allPageBindings() joins the tables and hands one
 * PageFiles to all but the reconciliation page, which gets only the run directory.
 */
#include "pages/PageBindings.h"

#include "pages/compare/ClearPage.h"
#include "pages/compare/Comparison.h"
#include "pages/dedup/DedupPage.h"
#include "pages/import/ExcelImport.h"
#include "pages/import/TextImport.h"
#include "pages/reconcile/ReconcilePage.h"
#include "pages/selection/FieldSelection.h"

namespace varnel::pages {

std::vector<ui::Binding> excelComparisonBindings(const std::string& dir,
                                                 std::shared_ptr<PageFiles> files) {
    using ui::Event;
    // The references are used only while the table is being built. pageOperation() copies both
    // values into the closure it returns, so the bindings stay valid after this function ends.
    auto op = [&dir, &files](auto f) { return pageOperation(dir, files, f); };
    // kind is captured by value in the inner lambda, since that one runs at click time, long after
    // this call has returned.
    auto compare = [&op](ComparisonKind kind) {
        return op([kind](PageContext& p) {
            // The two paths are read from p.files at the click, not when the table is built, so
            // the comparison guards the workbooks chosen by then.
            compareButton(p, kExcelSelection, "通用对话框2", kind,
                          {p.files.excelOne, p.files.excelTwo});
        });
    };
    std::vector<ui::Binding> rows = {
        {"打开表一", Event::Clicked, op([](PageContext& p) { openWorkbook(p, kExcelTableOne); })},
        {"读入表一", Event::Clicked, op([](PageContext& p) { readTable(p, kExcelTableOne); })},
        {"打开表二", Event::Clicked, op([](PageContext& p) { openWorkbook(p, kExcelTableTwo); })},
        {"读入表二", Event::Clicked, op([](PageContext& p) { readTable(p, kExcelTableTwo); })},
        {"取交集", Event::Clicked, compare(ComparisonKind::Intersection)},
        {"取表一不含表二", Event::Clicked, compare(ComparisonKind::TableOneDifference)},
        {"取表二不含表一", Event::Clicked, compare(ComparisonKind::TableTwoDifference)},
        {"清空全部", Event::Clicked, op([](PageContext& p) { clearExcelPage(p); })},
    };
    // The selection buttons are bound by the same code for both comparison pages; only the set of
    // control names passed in differs.
    for (ui::Binding& b : selectionBindings(dir, kExcelSelection, kExcelSelectionButtons))
        rows.push_back(std::move(b));
    return rows;
}

std::vector<ui::Binding> textComparisonBindings(const std::string& dir,
                                                std::shared_ptr<PageFiles> files) {
    using ui::Event;
    // Built like the Excel page's helpers, with the same rule: what runs at the click must hold
    // copies, not references to these locals.
    auto op = [&dir, &files](auto f) { return pageOperation(dir, files, f); };
    auto compare = [&op](ComparisonKind kind) {
        return op([kind](PageContext& p) {
            compareButton(p, kTextSelection, "_t_通用对话框2", kind,
                          {p.files.textOne, p.files.textTwo});
        });
    };
    // Operations that take only the page are passed as they are; a lambda is needed where a table
    // or a kind has to be fixed as well.
    std::vector<ui::Binding> rows = {
        {"_t_读入表一", Event::Clicked,
         op([](PageContext& p) { readTextTable(p, kTextTableOne); })},
        {"_t_读入表二", Event::Clicked,
         op([](PageContext& p) { readTextTable(p, kTextTableTwo); })},
        {"_t_去所选重复", Event::Clicked, op(removeTableOneRepeats)},
        {"_t_取交集", Event::Clicked, compare(ComparisonKind::Intersection)},
        {"_t_取表一不含表二", Event::Clicked, compare(ComparisonKind::TableOneDifference)},
        {"_t_取表二不含表一", Event::Clicked, compare(ComparisonKind::TableTwoDifference)},
        {"_t_清空全部", Event::Clicked, op(clearTextPage)},
    };
    for (ui::Binding& b : selectionBindings(dir, kTextSelection, kTextSelectionButtons))
        rows.push_back(std::move(b));
    return rows;
}

std::vector<ui::Binding> dedupBindings(const std::string& dir, std::shared_ptr<PageFiles> files) {
    using ui::Event;
    // No selection rows are added for this page, so the whole table is one list.
    auto op = [&dir, &files](auto f) { return pageOperation(dir, files, f); };
    return {
        {"打开去重复", Event::Clicked, op(openDedupWorkbook)},
        {"读入重复表", Event::Clicked, op(readDedupTable)},
        {"去完全重复", Event::Clicked, op(removeExactDuplicateRows)},
        {"去除所选重复", Event::Clicked, op(removeRowsRepeatingField)},
    };
}

std::vector<ui::Binding> pageSwitchBindings(const std::string& dir,
                                            std::shared_ptr<PageFiles> files) {
    std::vector<ui::Binding> rows;
    // The six controls share one operation, which is not told which of them was clicked; it works
    // from the state of all the pages instead.
    for (const char* button :
         {"图形按钮2", "图形按钮3", "图形按钮4", "图形按钮5", "图形按钮6", "图片框1"})
        rows.push_back({button, ui::Event::Clicked, pageOperation(dir, files, afterPageSwitch)});
    return rows;
}

std::vector<ui::Binding> allPageBindings(const std::string& runDirectory) {
    // Starts with empty paths. Two calls give two separate sets of files, so a window's bindings
    // should come from a single call.
    return allPageBindings(runDirectory, std::make_shared<PageFiles>());
}

std::vector<ui::Binding> allPageBindings(const std::string& runDirectory,
                                         std::shared_ptr<PageFiles> files) {
    std::vector<ui::Binding> rows = excelComparisonBindings(runDirectory, files);
    // The elements of an initializer list are const, so each table is copied into more, and its
    // bindings can then be moved out of the copy.
    for (auto more :
         {textComparisonBindings(runDirectory, files), dedupBindings(runDirectory, files),
          pageSwitchBindings(runDirectory, files), reconcileBindings(runDirectory)})
        for (ui::Binding& b : more) rows.push_back(std::move(b));
    return rows;
}

}  // namespace varnel::pages
