/*
 * Plays the toolkit in memory, so that the program's operations can run in a test without a
 * screen. Both windows are built from their layouts, and their controls are plain state that
 * operations and the simulated user actions read and change. A user action checks that the control
 * is enabled, updates its state and, where an event belongs to it, calls the handler before
 * returning. Dialogs and questions take their answers from queues that the test must fill
 * beforehand. What was shown is kept as records, and misuse is reported as a fault.
 */
#include "ui/headless/HeadlessToolkit.h"

#include <memory>

namespace varnel::ui {

// The in-memory controls of one window.
class HeadlessToolkit::MemoryWindow : public Window {
  public:
    // Copies the starting kind, text and enabled flag of each control from the layout and gives
    // each dialog an empty path. The layout itself is kept by reference and read again later, so
    // it has to outlive the window.
    MemoryWindow(HeadlessToolkit& owner, const WindowLayout& layout)
        : owner_(owner), layout_(layout) {
        for (const ControlSpec& spec : layout.controls) {
            State s;
            s.kind = spec.kind;
            s.text = spec.text;
            s.enabled = spec.enabled;
            controls_[spec.name] = s;
        }
        for (const DialogSpec& d : layout.dialogs) dialogs_[d.name] = {};
    }

    // One struct serves all kinds of control; the kind decides which fields have a meaning.
    struct State {
        ControlKind kind = ControlKind::Label;
        std::string text;  // caption, edit text, or the edit field of a combo box
        bool enabled = true;
        bool checked = false;
        // For a grid the number of titles is also the width of every stored row.
        std::vector<std::string> items;  // list and combo items; a grid's column titles
        std::vector<std::vector<std::string>> cells;  // a grid's rows
        // Runs parallel to `cells`: the same number of rows, each as wide as the titles, so one
        // bounds check covers both.
        std::vector<std::vector<bool>> marked;
        // An index into `items`, or -1 for none. Code that removes items has to adjust it.
        int selection = -1;
        int page = 0;
    };

    // The control, or nullptr after noting the fault.
    State* find(const std::string& name, std::initializer_list<ControlKind> kinds = {}) {
        auto it = controls_.find(name);
        if (it == controls_.end()) {
            owner_.fault("no control named " + name);
            return nullptr;
        }
        // An empty list of kinds means that any control will do, as for captions and the enabled
        // flag.
        if (kinds.size() != 0) {
            bool fits = false;
            for (ControlKind k : kinds) fits = fits || k == it->second.kind;
            if (!fits) {
                owner_.fault("control " + name + " is not of the kind this call needs");
                return nullptr;
            }
        }
        return &it->second;
    }
    const State* find(const std::string& name,
                      std::initializer_list<ControlKind> kinds = {}) const {
        // Shares the lookup with the version above, which changes no control itself. The result is
        // const again, so const callers cannot alter the state through it.
        return const_cast<MemoryWindow*>(this)->find(name, kinds);
    }

    // Both kinds of combo box share the item and selection calls. Typing is different: typeText
    // accepts only DropDownCombo.
    static constexpr std::initializer_list<ControlKind> kCombos = {ControlKind::DropDownList,
                                                                   ControlKind::DropDownCombo};

    void setCaption(const std::string& control, const std::string& text) override {
        // Accepts any kind of control, and leaves a record even when the text stays the same. The
        // other setters of this class leave none.
        if (State* s = find(control)) {
            s->text = text;
            owner_.record({Record::Kind::Caption, control, text, {}, false});
        }
    }
    std::string caption(const std::string& control) const override {
        const State* s = find(control);
        return s ? s->text : std::string();
    }
    std::string editText(const std::string& control) const override {
        const State* s = find(control, {ControlKind::LineEdit, ControlKind::TextEdit});
        return s ? s->text : std::string();
    }
    void setEditText(const std::string& control, const std::string& text) override {
        if (State* s = find(control, {ControlKind::LineEdit, ControlKind::TextEdit}))
            s->text = text;
    }
    bool isChecked(const std::string& control) const override {
        const State* s = find(control, {ControlKind::CheckBox});
        return s && s->checked;
    }
    void setChecked(const std::string& control, bool checked) override {
        if (State* s = find(control, {ControlKind::CheckBox})) s->checked = checked;
    }
    void setEnabled(const std::string& control, bool enabled) override {
        if (State* s = find(control)) s->enabled = enabled;
    }
    bool isEnabled(const std::string& control) const override {
        const State* s = find(control);
        return s && s->enabled;
    }
    void setCurrentPage(const std::string& tab, int page) override {
        if (State* s = find(tab, {ControlKind::TabControl})) {
            // A page outside 0 to pageCount - 1 is a fault and leaves the current page as it was.
            // With six pages, 5 is accepted and 6 is not.
            if (page < 0 || page >= layout_.pageCount) {
                owner_.fault("page out of range");
                return;
            }
            s->page = page;
        }
    }
    int currentPage(const std::string& tab) const override {
        const State* s = find(tab, {ControlKind::TabControl});
        return s ? s->page : -1;
    }

    int comboSelection(const std::string& combo) const override {
        const State* s = find(combo, kCombos);
        return s ? s->selection : -1;
    }
    void setComboSelection(const std::string& combo, int index) override {
        State* s = find(combo, kCombos);
        if (!s) return;
        // -1 is allowed and removes the selection. The cast matters here: compared with the
        // unsigned size(), -1 would turn into a huge number and be refused.
        if (index < -1 || index >= static_cast<int>(s->items.size())) {
            owner_.fault("combo box " + combo + ": index out of range");
            return;
        }
        s->selection = index;
        // The shown text follows the selection, so comboText agrees with the picked item, and
        // selecting -1 empties it.
        s->text = index >= 0 ? s->items[index] : std::string();
    }
    std::string comboText(const std::string& combo) const override {
        const State* s = find(combo, kCombos);
        return s ? s->text : std::string();
    }
    std::string comboItem(const std::string& combo, int index) const override {
        const State* s = find(combo, kCombos);
        if (!s) return {};
        if (index < 0 || index >= static_cast<int>(s->items.size())) {
            owner_.fault("combo box " + combo + ": item index out of range");
            return {};
        }
        return s->items[index];
    }
    int comboCount(const std::string& combo) const override {
        const State* s = find(combo, kCombos);
        return s ? static_cast<int>(s->items.size()) : 0;
    }
    void comboAdd(const std::string& combo, const std::string& text) override {
        // Adding selects nothing; the selection and the shown text stay as they were.
        if (State* s = find(combo, kCombos)) s->items.push_back(text);
    }
    void comboClear(const std::string& combo) override {
        if (State* s = find(combo, kCombos)) {
            s->items.clear();
            // The old index would point at an item that no longer exists.
            s->selection = -1;
            // A list box kind of combo shows only its items; an editable one
            // keeps what was typed.
            if (s->kind == ControlKind::DropDownList) s->text.clear();
        }
    }

    int listCount(const std::string& list) const override {
        const State* s = find(list, {ControlKind::ListBox});
        return s ? static_cast<int>(s->items.size()) : 0;
    }
    std::string listItem(const std::string& list, int index) const override {
        const State* s = find(list, {ControlKind::ListBox});
        if (!s) return {};
        if (index < 0 || index >= static_cast<int>(s->items.size())) {
            owner_.fault("list box " + list + ": item index out of range");
            return {};
        }
        return s->items[index];
    }
    int listSelection(const std::string& list) const override {
        const State* s = find(list, {ControlKind::ListBox});
        return s ? s->selection : -1;
    }
    void setListSelection(const std::string& list, int index) override {
        State* s = find(list, {ControlKind::ListBox});
        if (!s) return;
        if (index < -1 || index >= static_cast<int>(s->items.size())) {
            owner_.fault("list box " + list + ": selection out of range");
            return;
        }
        // Selecting from the program raises no event.
        s->selection = index;
    }
    int listSelectedCount(const std::string& list) const override {
        const State* s = find(list, {ControlKind::ListBox});
        // At most one item can be selected, so the count follows from the selection alone.
        return s && s->selection >= 0 ? 1 : 0;
    }
    void listAdd(const std::string& list, const std::string& text) override {
        if (State* s = find(list, {ControlKind::ListBox})) s->items.push_back(text);
    }
    void listDelete(const std::string& list, int index) override {
        State* s = find(list, {ControlKind::ListBox});
        if (!s) return;
        if (index < 0 || index >= static_cast<int>(s->items.size())) {
            owner_.fault("list box " + list + ": delete index out of range");
            return;
        }
        // The selection has to keep naming the same item after the later ones move up. With A, B,
        // C, D and C selected (2), deleting A gives 1, deleting D leaves 2, and deleting C gives
        // -1.
        s->items.erase(s->items.begin() + index);
        // As a list box does: the selection goes with the deleted item.
        if (s->selection == index)
            s->selection = -1;
        else if (s->selection > index)
            --s->selection;
    }
    void listClear(const std::string& list) override {
        if (State* s = find(list, {ControlKind::ListBox})) {
            s->items.clear();
            s->selection = -1;
        }
    }

    void gridSetColumns(const std::string& grid, const std::vector<std::string>& titles) override {
        if (State* s = find(grid, {ControlKind::Grid})) {
            // The rows go together with the old titles, because each stored row has the width of
            // the titles it was added under.
            s->items = titles;
            s->cells.clear();
            s->marked.clear();
        }
    }
    void gridAddRow(const std::string& grid, const std::vector<std::string>& cells,
                    const std::vector<bool>& marked) override {
        State* s = find(grid, {ControlKind::Grid});
        if (!s) return;
        // A row may be narrower than the grid but not wider, and marks may not reach beyond the
        // given cells. A refused row is not added in part.
        if (cells.size() > s->items.size() || marked.size() > cells.size()) {
            owner_.fault("grid " + grid + ": a row wider than its columns");
            return;
        }
        s->cells.push_back(cells);
        // Pads the row to full width, which lets cellOf check one width for all rows. With three
        // columns, cells {"a", "b"} and marks {true} are stored as {"a", "b", ""} and {true,
        // false, false}.
        s->cells.back().resize(s->items.size());
        s->marked.push_back(marked);
        s->marked.back().resize(s->items.size(), false);
    }
    // Setting no titles removes the columns and the rows in one step. Columns must be set again
    // before a row with cells can be added.
    void gridClear(const std::string& grid) override { gridSetColumns(grid, {}); }
    int gridColumnCount(const std::string& grid) const override {
        const State* s = find(grid, {ControlKind::Grid});
        return s ? static_cast<int>(s->items.size()) : 0;
    }
    std::string gridColumnTitle(const std::string& grid, int column) const override {
        const State* s = find(grid, {ControlKind::Grid});
        if (!s) return {};
        if (column < 0 || column >= static_cast<int>(s->items.size())) {
            owner_.fault("grid " + grid + ": column out of range");
            return {};
        }
        return s->items[column];
    }
    int gridRowCount(const std::string& grid) const override {
        const State* s = find(grid, {ControlKind::Grid});
        return s ? static_cast<int>(s->cells.size()) : 0;
    }
    std::string gridCell(const std::string& grid, int row, int column) const override {
        // cellOf has checked both indexes when it returns a grid, so the direct indexing stays in
        // range.
        const State* s = cellOf(grid, row, column);
        return s ? s->cells[row][column] : std::string();
    }
    bool gridCellMarked(const std::string& grid, int row, int column) const override {
        const State* s = cellOf(grid, row, column);
        return s && s->marked[row][column];
    }
    // The grid, when it has the cell; else nullptr after noting the fault.
    const State* cellOf(const std::string& grid, int row, int column) const {
        const State* s = find(grid, {ControlKind::Grid});
        if (!s) return nullptr;
        // Checking the column against the titles is enough, since gridAddRow brings every row and
        // its marks to that width.
        if (row < 0 || row >= static_cast<int>(s->cells.size()) || column < 0 ||
            column >= static_cast<int>(s->items.size())) {
            owner_.fault("grid " + grid + ": cell out of range");
            return nullptr;
        }
        return s;
    }

    // Takes the next scripted answer of this dialog, completes the name if the dialog saves,
    // records the result and only then stores the path. The return value is true only when the
    // script supplied a path.
    bool showFileDialog(const std::string& dialog) override {
        auto it = dialogs_.find(dialog);
        if (it == dialogs_.end()) {
            owner_.fault("no file dialog named " + dialog);
            return false;
        }
        // There is no return after this fault, so the scripted answer is still consumed and the
        // flow goes on as it would with the dialog open.
        if (owner_.isWindowShown(WindowId::Busy))
            owner_.fault("file dialog " + dialog + " shown while the busy window shows");
        // A dialog that was never scripted gets an empty queue here and is treated like one whose
        // answers are used up: a fault, then the result of a cancel.
        auto& queue = owner_.dialogAnswers_[dialog];
        if (queue.empty()) {
            owner_.fault("file dialog " + dialog + " shown with no scripted answer");
            owner_.record({Record::Kind::FileDialog, dialog, {}, {}, false});
            return false;
        }
        // Copied, because pop_front destroys the queue's element.
        const HeadlessToolkit::DialogAnswer scripted = queue.front();
        queue.pop_front();
        const DialogSpec* spec = layout_.findDialog(dialog);
        std::optional<std::string> answer = scripted.path;
        // A cancelled dialog and an open dialog keep the answer exactly as scripted. For a save
        // dialog, the scripted filter index picks the pattern that goes into savedFileName along
        // with the default extension. An index outside the filter's entries gives an empty
        // pattern.
        if (answer && spec && spec->kind == DialogKind::Save) {
            const std::vector<FilterEntry> entries = splitFilter(spec->filter);
            const std::string pattern =
                scripted.filter >= 0 && scripted.filter < static_cast<int>(entries.size())
                    ? entries[static_cast<size_t>(scripted.filter)].pattern
                    : std::string();
            answer = savedFileName(*answer, pattern, spec->defaultExtension);
        }
        // Asked before chosen() is told of the new path below, so the record holds the folder this
        // dialog started in and not the one it led to.
        const std::string start = spec ? owner_.dialogFolders_.startFolder(*spec) : std::string();
        owner_.record(
            {Record::Kind::FileDialog, dialog, answer.value_or(""), start, answer.has_value()});
        // A cancel has been recorded by now, but it leaves the last chosen path alone, so fileName
        // still returns the earlier choice.
        if (!answer) return false;
        if (spec) owner_.dialogFolders_.chosen(*spec, *answer);
        // Stores the completed name, so fileName returns the same path as the record.
        it->second = *answer;
        return true;
    }
    std::string fileName(const std::string& dialog) const override {
        // Before the first confirmed choice the stored path is empty, which is no fault; only an
        // unknown dialog name is.
        auto it = dialogs_.find(dialog);
        if (it == dialogs_.end()) {
            owner_.fault("no file dialog named " + dialog);
            return {};
        }
        return it->second;
    }

    // The toolkit that owns this window. Faults, records, dialog answers and remembered folders
    // are kept there, shared by both windows.
    HeadlessToolkit& owner_;
    const WindowLayout& layout_;
    std::map<std::string, State> controls_;
    std::map<std::string, std::string> dialogs_;  // last chosen path
};

// Both windows exist from the start and are merely not shown, so their controls can be set and
// read before loadWindow.
HeadlessToolkit::HeadlessToolkit() {
    for (WindowId id : {WindowId::Main, WindowId::Busy}) {
        windows_[id] = std::make_unique<MemoryWindow>(*this, layoutOf(id));
        shown_[id] = false;
    }
}

// Defined here because destroying the windows needs the complete MemoryWindow, which only this
// file defines.
HeadlessToolkit::~HeadlessToolkit() = default;

Window& HeadlessToolkit::window(WindowId id) {
    return *windows_.at(id);
}

void HeadlessToolkit::raise(WindowId window, const std::string& control, Event event) {
    // Calls the handler directly, so the whole operation has run when this returns. Without a
    // handler the event is dropped.
    if (handler_) handler_(window, control, event);
}

void HeadlessToolkit::loadWindow(WindowId id) {
    if (shown_[id]) {
        fault(id == WindowId::Busy ? "busy window shown while already shown"
                                   : "main window loaded twice");
        return;
    }
    // Set before the event is raised, so that a handler of WindowCreated already sees the main
    // window as shown. The busy window raises no event and only leaves a record.
    shown_[id] = true;
    if (id == WindowId::Busy) {
        record({Record::Kind::BusyShown, {}, {}, {}, false});
    } else {
        raise(WindowId::Main, {}, Event::WindowCreated);
    }
}

void HeadlessToolkit::destroyWindow(WindowId id) {
    if (!shown_[id]) {
        fault(id == WindowId::Busy ? "busy window closed while absent"
                                   : "main window destroyed while absent");
        return;
    }
    if (id == WindowId::Busy) {
        shown_[id] = false;
        record({Record::Kind::BusyClosed, {}, {}, {}, false});
    } else {
        // Here the flag is cleared after the event, so the handler still finds the main window
        // shown. The controls keep their contents after the window is destroyed, and a test can go
        // on reading them.
        raise(WindowId::Main, {}, Event::WindowAboutToDestroy);
        shown_[id] = false;
    }
}

bool HeadlessToolkit::isWindowShown(WindowId id) const {
    // Uses at() because operator[] cannot be called on a const map. The constructor has entered
    // both windows.
    return shown_.at(id);
}

void HeadlessToolkit::refresh() {
    // Stores the progress caption as it is at this moment, so a run of refreshes shows which steps
    // the user would have seen. The record is made whether or not the busy window shows.
    record({Record::Kind::Refreshed,
            {},
            windows_.at(WindowId::Busy)->caption(kProgressLabel),
            {},
            false});
}

void HeadlessToolkit::messageLoop() {
    // Headless: there are no queued events; tests drive the controls directly.
}

void HeadlessToolkit::messageBox(const std::string& text) {
    // A modal box during busy work counts as a fault, but its text is recorded all the same.
    if (shown_[WindowId::Busy]) fault("message box shown while the busy window shows: " + text);
    record({Record::Kind::Message, {}, text, {}, false});
}

bool HeadlessToolkit::askYesNo(const std::string& text, const std::string& title,
                               bool yesIsDefault) {
    if (shown_[WindowId::Busy]) fault("question shown while the busy window shows: " + text);
    // Without a scripted answer the question is still recorded, and the result is No whatever the
    // default button is.
    if (questionAnswers_.empty()) {
        fault("question asked with no scripted answer: " + text);
        record({Record::Kind::Question, {}, text, title, false, yesIsDefault});
        return false;
    }
    // Answers are used in the order they were scripted. All questions share one queue, so a
    // question added to a flow shifts the answers of those after it.
    bool yes = questionAnswers_.front();
    questionAnswers_.pop_front();
    record({Record::Kind::Question, {}, text, title, yes, yesIsDefault});
    return yes;
}

bool HeadlessToolkit::openWithDefaultProgram(const std::string& path) {
    if (shown_[WindowId::Busy]) fault("a file opened while the busy window shows: " + path);
    // Starts no program. The record and the return value both carry the outcome set in
    // desktopOpens_.
    record({Record::Kind::Opened, {}, path, {}, desktopOpens_});
    return desktopOpens_;
}

void HeadlessToolkit::scriptFileDialog(const std::string& dialog, std::optional<std::string> path,
                                       int filter) {
    // Each dialog has its own queue, so only the order of answers for the same dialog matters. An
    // empty optional stands for a cancel, while an empty string would count as a chosen path.
    dialogAnswers_[dialog].push_back({std::move(path), filter});
}

void HeadlessToolkit::scriptQuestion(bool yes) {
    questionAnswers_.push_back(yes);
}

size_t HeadlessToolkit::unusedScript() const {
    // Counts the answers still waiting, for questions and for all dialogs together. One question
    // and two answers for one dialog give 3; 0 means that everything scripted was asked for.
    size_t n = questionAnswers_.size();
    for (const auto& [name, queue] : dialogAnswers_) n += queue.size();
    return n;
}

std::vector<Record> HeadlessToolkit::recordsOf(Record::Kind kind) const {
    // Returns copies in the order of records_, so later records do not change a result already
    // taken.
    std::vector<Record> out;
    for (const Record& r : records_)
        if (r.kind == kind) out.push_back(r);
    return out;
}

bool HeadlessToolkit::click(const std::string& control) {
    auto& w = *windows_.at(WindowId::Main);
    // A wrong name or kind is noted as a fault by find, while a disabled button just gives false,
    // as a click on it would do nothing. Like the other user actions below, this reaches the main
    // window only.
    auto* s = w.find(control, {ControlKind::Button, ControlKind::ImageButton});
    if (!s || !s->enabled) return false;
    raise(WindowId::Main, control, Event::Clicked);
    return true;
}

bool HeadlessToolkit::doubleClickItem(const std::string& list, int index) {
    auto& w = *windows_.at(WindowId::Main);
    auto* s = w.find(list, {ControlKind::ListBox});
    // A row that is not there is simply refused, without the fault that setListSelection would
    // note.
    if (!s || !s->enabled || index < 0 || index >= static_cast<int>(s->items.size())) return false;
    // The first click of a double click selects the item, so the selection has to be in place
    // before the handler asks for it.
    s->selection = index;
    raise(WindowId::Main, list, Event::ItemDoubleClicked);
    return true;
}

bool HeadlessToolkit::dropDown(const std::string& combo) {
    auto& w = *windows_.at(WindowId::Main);
    auto* s = w.find(combo, MemoryWindow::kCombos);
    if (!s || !s->enabled) return false;
    // The handler may fill or replace the items now. A test whose items appear this way calls this
    // before pickComboItem.
    raise(WindowId::Main, combo, Event::DropDown);
    return true;
}

bool HeadlessToolkit::pickComboItem(const std::string& combo, int index) {
    auto& w = *windows_.at(WindowId::Main);
    auto* s = w.find(combo, MemoryWindow::kCombos);
    if (!s || !s->enabled || index < 0 || index >= static_cast<int>(s->items.size())) return false;
    // Sets the index and the text together, as setComboSelection does, but -1 is refused here
    // because a user cannot pick no item. No event is raised.
    s->selection = index;
    s->text = s->items[index];
    return true;
}

bool HeadlessToolkit::selectListItem(const std::string& list, int index) {
    auto& w = *windows_.at(WindowId::Main);
    auto* s = w.find(list, {ControlKind::ListBox});
    if (!s || !s->enabled || index < 0 || index >= static_cast<int>(s->items.size())) return false;
    // Selects only; the event of a double click comes from doubleClickItem.
    s->selection = index;
    return true;
}

bool HeadlessToolkit::typeText(const std::string& edit, const std::string& text) {
    auto& w = *windows_.at(WindowId::Main);
    auto* s =
        w.find(edit, {ControlKind::LineEdit, ControlKind::TextEdit, ControlKind::DropDownCombo});
    if (!s || !s->enabled) return false;
    // An edit box for whole numbers takes no other character, as the real one.
    const ControlSpec* spec = mainWindowLayout().find(edit);
    // Refuses the whole text and keeps the old one if a single character is not a digit: "12a" and
    // "-5" fail, "007" passes. An empty text passes too, so the box can be emptied.
    if (spec && spec->numbersOnly && text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    s->text = text;
    // Typed text counts as no picked item, even if it equals one of them. comboText returns what
    // was typed while comboSelection gives -1.
    if (s->kind == ControlKind::DropDownCombo) s->selection = -1;
    return true;
}

bool HeadlessToolkit::tick(const std::string& checkBox, bool checked) {
    auto& w = *windows_.at(WindowId::Main);
    auto* s = w.find(checkBox, {ControlKind::CheckBox});
    if (!s || !s->enabled) return false;
    // Changes the state without raising an event, so an operation sees the tick when it next reads
    // the box.
    s->checked = checked;
    return true;
}

}  // namespace varnel::ui
