/*
 * Moves field names from the two tables' field lists into the result column list and turns that
 * list back into columns for a statement. The list box itself holds the selection: the adding
 * functions append prefixed item text, and resultColumnsOf parses that text again when the columns
 * are needed. selectionBindings connects these steps to the controls of whichever page's names it
 * is given.
 */
#include "pages/selection/FieldSelection.h"

#include "pages/PageTexts.h"

namespace varnel::pages {

void addSelectedField(PageContext& page, const SelectionControls& c, const char* source,
                      const char* prefix) {
    ui::Window& w = page.main();
    int index = w.listSelection(source);
    if (index < 0) return;
    // The item's whole text goes in after the prefix, with no check for duplicates, so adding F1
    // of 表一 twice gives two "表一.F1" items.
    w.listAdd(c.resultColumns, std::string(prefix) + "." + w.listItem(source, index));
    w.setCaption(c.statusLabel, "当前状态：添加成功！");
}

void guardedAdd(PageContext& page, const SelectionControls& c, const char* source,
                const char* prefix) {
    if (page.main().listSelectedCount(source) == 0) {
        page.toolkit.messageBox("您还没有选择任何一个字段");
        return;
    }
    addSelectedField(page, c, source, prefix);
}

// Works by selecting each item in turn and adding it, so a list of F1, F2, F3 ends with F3
// selected. An empty list adds nothing and leaves the status line as it was.
void addAllFields(PageContext& page, const SelectionControls& c, const char* source,
                  const char* prefix) {
    ui::Window& w = page.main();
    const int count = w.listCount(source);
    for (int i = 0; i < count; ++i) {
        w.setListSelection(source, i);
        addSelectedField(page, c, source, prefix);
    }
}

void removeResultColumn(PageContext& page, const char* result) {
    ui::Window& w = page.main();
    int index = w.listSelection(result);
    // Deletes by position, so another item with the same text stays.
    if (index >= 0) w.listDelete(result, index);
}

void clearResultColumns(PageContext& page, const char* result) {
    page.main().listClear(result);
}

void refillKeyDropDown(PageContext& page, const char* keyDropDown, const char* source) {
    ui::Window& w = page.main();
    // Clearing first keeps repeated openings from piling up items.
    w.comboClear(keyDropDown);
    const int count = w.listCount(source);
    for (int i = 0; i < count; ++i) w.comboAdd(keyDropDown, w.listItem(source, i));
}

std::vector<ops::ResultColumn> resultColumnsOf(ui::Window& window, const char* resultColumns) {
    std::vector<ops::ResultColumn> columns;
    const int count = window.listCount(resultColumns);
    for (int i = 0; i < count; ++i) {
        Result<ops::ResultColumn> column =
            ops::parseQualifiedName(window.listItem(resultColumns, i));
        // An item that does not parse is skipped, so the result can be shorter than the list.
        if (!column) continue;
        column->field = fieldOfItem(column->field);
        columns.push_back(column.value());
    }
    return columns;
}

std::string columnListText(ui::Window& window, const char* resultColumns) {
    return ops::columnListText(resultColumnsOf(window, resultColumns));
}

std::vector<ui::Binding> selectionBindings(const std::string& runDirectory, SelectionControls c,
                                           SelectionButtons b) {
    using ui::Event;
    // op refers to runDirectory and is used only within this call; the handlers capture c by value
    // because they run after it has returned.
    auto op = [&runDirectory](auto f) { return pageOperation(runDirectory, f); };
    return {
        {b.addOne, Event::Clicked,
         op([c](PageContext& p) { guardedAdd(p, c, c.tableOneFields, "表一"); })},
        {c.tableOneFields, Event::ItemDoubleClicked,
         op([c](PageContext& p) { addSelectedField(p, c, c.tableOneFields, "表一"); })},
        {b.addAllOne, Event::Clicked,
         op([c](PageContext& p) { addAllFields(p, c, c.tableOneFields, "表一"); })},
        {b.addTwo, Event::Clicked,
         op([c](PageContext& p) { guardedAdd(p, c, c.tableTwoFields, "表二"); })},
        {c.tableTwoFields, Event::ItemDoubleClicked,
         op([c](PageContext& p) { addSelectedField(p, c, c.tableTwoFields, "表二"); })},
        {b.addAllTwo, Event::Clicked,
         op([c](PageContext& p) { addAllFields(p, c, c.tableTwoFields, "表二"); })},
        {c.resultColumns, Event::ItemDoubleClicked,
         op([c](PageContext& p) { removeResultColumn(p, c.resultColumns); })},
        {b.clear, Event::Clicked,
         op([c](PageContext& p) { clearResultColumns(p, c.resultColumns); })},
        {c.keyOne, Event::DropDown,
         op([c](PageContext& p) { refillKeyDropDown(p, c.keyOne, c.tableOneFields); })},
        {c.keyTwo, Event::DropDown,
         op([c](PageContext& p) { refillKeyDropDown(p, c.keyTwo, c.tableTwoFields); })},
    };
}

}  // namespace varnel::pages
