#include "pages/PageBindings.h"

#include "pages/compare/ClearPage.h"
#include "pages/compare/Comparison.h"
#include "pages/dedup/DedupPage.h"
#include "pages/import/ExcelImport.h"
#include "pages/import/TextImport.h"
#include "pages/selection/FieldSelection.h"

namespace varnel::pages {

std::vector<ui::Binding> excelComparisonBindings(const std::string& dir) {
    using ui::Event;
    std::vector<ui::Binding> rows = {
        {"打开表一", Event::Clicked,
         pageOperation(dir, [](PageContext& p) { openWorkbook(p, kExcelTableOne); })},
        {"读入表一", Event::Clicked,
         pageOperation(dir, [](PageContext& p) { readTable(p, kExcelTableOne); })},
        {"打开表二", Event::Clicked,
         pageOperation(dir, [](PageContext& p) { openWorkbook(p, kExcelTableTwo); })},
        {"读入表二", Event::Clicked,
         pageOperation(dir, [](PageContext& p) { readTable(p, kExcelTableTwo); })},
        {"取交集", Event::Clicked,
         pageOperation(dir,
                       [](PageContext& p) {
                           compareButton(p, kExcelSelection, "通用对话框2",
                                         ComparisonKind::Intersection);
                       })},
        {"取表一不含表二", Event::Clicked,
         pageOperation(dir,
                       [](PageContext& p) {
                           compareButton(p, kExcelSelection, "通用对话框2",
                                         ComparisonKind::TableOneDifference);
                       })},
        {"取表二不含表一", Event::Clicked,
         pageOperation(dir,
                       [](PageContext& p) {
                           compareButton(p, kExcelSelection, "通用对话框2",
                                         ComparisonKind::TableTwoDifference);
                       })},
        {"清空全部", Event::Clicked, pageOperation(dir, [](PageContext& p) { clearExcelPage(p); })},
    };
    for (ui::Binding& b : selectionBindings(dir, kExcelSelection, kExcelSelectionButtons))
        rows.push_back(std::move(b));
    return rows;
}

std::vector<ui::Binding> textComparisonBindings(const std::string& dir) {
    using ui::Event;
    auto compare = [&dir](ComparisonKind kind) {
        return pageOperation(dir, [kind](PageContext& p) {
            compareButton(p, kTextSelection, "_t_通用对话框2", kind);
        });
    };
    std::vector<ui::Binding> rows = {
        {"_t_读入表一", Event::Clicked,
         pageOperation(dir, [](PageContext& p) { readTextTable(p, kTextTableOne); })},
        {"_t_读入表二", Event::Clicked,
         pageOperation(dir, [](PageContext& p) { readTextTable(p, kTextTableTwo); })},
        {"_t_去所选重复", Event::Clicked, pageOperation(dir, removeTableOneRepeats)},
        {"_t_取交集", Event::Clicked, compare(ComparisonKind::Intersection)},
        {"_t_取表一不含表二", Event::Clicked, compare(ComparisonKind::TableOneDifference)},
        {"_t_取表二不含表一", Event::Clicked, compare(ComparisonKind::TableTwoDifference)},
        {"_t_清空全部", Event::Clicked, pageOperation(dir, clearTextPage)},
    };
    for (ui::Binding& b : selectionBindings(dir, kTextSelection, kTextSelectionButtons))
        rows.push_back(std::move(b));
    return rows;
}

std::vector<ui::Binding> dedupBindings(const std::string& dir) {
    using ui::Event;
    return {
        {"打开去重复", Event::Clicked, pageOperation(dir, openDedupWorkbook)},
        {"读入重复表", Event::Clicked, pageOperation(dir, readDedupTable)},
        {"去完全重复", Event::Clicked, pageOperation(dir, removeExactDuplicateRows)},
        {"去除所选重复", Event::Clicked, pageOperation(dir, removeRowsRepeatingField)},
    };
}

std::vector<ui::Binding> allPageBindings(const std::string& runDirectory) {
    std::vector<ui::Binding> rows = excelComparisonBindings(runDirectory);
    for (auto more : {textComparisonBindings(runDirectory), dedupBindings(runDirectory)})
        for (ui::Binding& b : more) rows.push_back(std::move(b));
    return rows;
}

}  // namespace varnel::pages
