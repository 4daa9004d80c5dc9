// Field selection: the field lists, the result column list and the two key
// drop-downs of a comparison page.
//
// A result column is "表一.F3": the table prefix, a full stop and the field
// name as the field list shows it. The result column list may hold a column
// twice; its order is the column order of the result file. A key counts as
// chosen only when its drop-down has a picked item.
#pragma once

#include <string>
#include <vector>

#include "operations/Statements.h"
#include "pages/PageContext.h"
#include "ui/Binding.h"

namespace varnel::pages {

// The status line of the Excel comparison page and of the text page.
inline constexpr const char* kStatusLabel = "状态标签";
inline constexpr const char* kTextStatusLabel = "_t_状态标签";

// The field lists, result column list and key drop-downs of one comparison
// page, and the status line its texts go to.
struct SelectionControls {
    const char* tableOneFields;
    const char* tableTwoFields;
    const char* resultColumns;
    const char* keyOne;
    const char* keyTwo;
    const char* statusLabel;
};
inline constexpr SelectionControls kExcelSelection{"列表框1", "列表框2", "列表框3",
                                                   "组合框3", "组合框4", kStatusLabel};
inline constexpr SelectionControls kTextSelection{"_t_列表框5", "_t_列表框7", "_t_列表框6",
                                                  "_t_组合框7", "_t_组合框6", kTextStatusLabel};

// Appends the qualified name of the source list's selected field. A list
// with nothing selected (a double-click that selected nothing) adds nothing.
void addSelectedField(PageContext& page, const SelectionControls& c, const char* source,
                      const char* prefix);
// The same, but with nothing selected the user is told so.
void guardedAdd(PageContext& page, const SelectionControls& c, const char* source,
                const char* prefix);
// Appends every field of the source list, in order.
void addAllFields(PageContext& page, const SelectionControls& c, const char* source,
                  const char* prefix);
void removeResultColumn(PageContext& page, const char* result);
void clearResultColumns(PageContext& page, const char* result);
// Replaces the drop-down's items with the field list's, selecting none.
void refillKeyDropDown(PageContext& page, const char* keyDropDown, const char* source);

// The result column list as result columns, in list order.
std::vector<ops::ResultColumn> resultColumnsOf(ui::Window& window, const char* resultColumns);
// The result column list as the column list of a statement: "表一.F1,表二.F3".
std::string columnListText(ui::Window& window, const char* resultColumns);

// The event bindings of a page's field selection, for the buttons
// (》 》》 《 《《 清空结果表) and lists of that page.
struct SelectionButtons {
    const char* addOne;
    const char* addAllOne;
    const char* addTwo;
    const char* addAllTwo;
    const char* clear;
};
inline constexpr SelectionButtons kExcelSelectionButtons{"按钮1", "按钮3", "按钮2", "按钮4",
                                                         "按钮5"};
inline constexpr SelectionButtons kTextSelectionButtons{"_t_按钮7", "_t_按钮6", "_t_按钮8",
                                                        "_t_按钮9", "_t_按钮10"};
std::vector<ui::Binding> selectionBindings(const std::string& runDirectory,
                                           SelectionControls controls, SelectionButtons buttons);

}  // namespace varnel::pages
