#include "pages/PageBindings.h"

#include "pages/compare/Comparison.h"
#include "pages/compare/ClearPage.h"
#include "pages/import/ExcelImport.h"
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

std::vector<ui::Binding> allPageBindings(const std::string& runDirectory) {
    return excelComparisonBindings(runDirectory);
}

}  // namespace varnel::pages
