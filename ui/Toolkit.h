// Toolkit: the window toolkit as the program's operations see it.
//
// Operations never touch widgets. They address the controls of a window by
// their Chinese names ("打开表一", "_t_列表框5") through this interface, so
// every flow runs unchanged against the real Qt windows (ui/qt) or against the
// headless toolkit of the tests (ui/headless), which answers dialogs from a
// script and records what was shown.
//
// Every call is synchronous and runs on the user-interface thread. Naming a
// control that the window does not have is a programming fault: the Qt
// implementation prints a warning and ignores the call, the headless one makes
// the test fail.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace varnel::ui {

// The program's two windows.
enum class WindowId {
    Main,  // the frameless main window with its six pages
    Busy,  // the small "system is processing" window
};

// Events a control raises that the program may bind an operation to.
enum class Event {
    WindowCreated,         // the main window and its controls exist
    WindowAboutToDestroy,  // the main window is going away
    Clicked,               // button or image button
    ItemDoubleClicked,     // list box
    DropDown,              // combo box list about to drop down
};

// The controls of one window, by name.
class Window {
  public:
    virtual ~Window() = default;

    // Labels, buttons, links: the text shown.
    virtual void setCaption(const std::string& control, const std::string& text) = 0;
    virtual std::string caption(const std::string& control) const = 0;

    // Edit boxes.
    virtual std::string editText(const std::string& control) const = 0;
    virtual void setEditText(const std::string& control, const std::string& text) = 0;

    // Check boxes: whether the box is ticked.
    virtual bool isChecked(const std::string& control) const = 0;
    virtual void setChecked(const std::string& control, bool checked) = 0;

    // Any control; a disabled button cannot be clicked.
    virtual void setEnabled(const std::string& control, bool enabled) = 0;
    virtual bool isEnabled(const std::string& control) const = 0;

    // Tab control: page index from 0.
    virtual void setCurrentPage(const std::string& tab, int page) = 0;
    virtual int currentPage(const std::string& tab) const = 0;

    // Combo boxes. Selection is -1 when no item is picked.
    virtual int comboSelection(const std::string& combo) const = 0;
    virtual void setComboSelection(const std::string& combo, int index) = 0;
    virtual std::string comboText(const std::string& combo) const = 0;
    virtual std::string comboItem(const std::string& combo, int index) const = 0;
    virtual int comboCount(const std::string& combo) const = 0;
    virtual void comboAdd(const std::string& combo, const std::string& text) = 0;
    virtual void comboClear(const std::string& combo) = 0;

    // List boxes (one item selected at a time). Selection is -1 when none.
    virtual int listCount(const std::string& list) const = 0;
    virtual std::string listItem(const std::string& list, int index) const = 0;
    virtual int listSelection(const std::string& list) const = 0;
    virtual void setListSelection(const std::string& list, int index) = 0;
    virtual int listSelectedCount(const std::string& list) const = 0;
    virtual void listAdd(const std::string& list, const std::string& text) = 0;
    virtual void listDelete(const std::string& list, int index) = 0;
    virtual void listClear(const std::string& list) = 0;

    // Grids: a read-only table of texts under column titles, its rows added
    // one by one. A marked cell is drawn on a light red ground (a value that
    // differs). Setting the columns removes every row.
    virtual void gridSetColumns(const std::string& grid,
                                const std::vector<std::string>& titles) = 0;
    virtual void gridAddRow(const std::string& grid, const std::vector<std::string>& cells,
                            const std::vector<bool>& marked) = 0;
    virtual void gridClear(const std::string& grid) = 0;  // rows and columns
    virtual int gridColumnCount(const std::string& grid) const = 0;
    virtual std::string gridColumnTitle(const std::string& grid, int column) const = 0;
    virtual int gridRowCount(const std::string& grid) const = 0;
    virtual std::string gridCell(const std::string& grid, int row, int column) const = 0;
    virtual bool gridCellMarked(const std::string& grid, int row, int column) const = 0;

    // File dialog components: show returns true when a file was chosen and
    // confirmed, false when cancelled. fileName is the last chosen full path
    // (empty before the first choice).
    virtual bool showFileDialog(const std::string& dialog) = 0;
    virtual std::string fileName(const std::string& dialog) const = 0;
};

// The toolkit: windows, message boxes, the message loop.
class Toolkit {
  public:
    using EventHandler =
        std::function<void(WindowId window, const std::string& control, Event event)>;

    virtual ~Toolkit() = default;

    virtual Window& window(WindowId id) = 0;

    // Every event any control raises goes to this one handler, which looks
    // the (control, event) pair up in the program's binding table.
    virtual void setEventHandler(EventHandler handler) = 0;

    // Shows the window, not modal, with no owner; returns once it is drawn.
    // Loading the main window raises WindowCreated.
    virtual void loadWindow(WindowId id) = 0;
    // Destroying the main window raises WindowAboutToDestroy and ends the
    // message loop.
    virtual void destroyWindow(WindowId id) = 0;
    virtual bool isWindowShown(WindowId id) const = 0;
    // Runs until the main window has been destroyed.
    virtual void messageLoop() = 0;
    // Switches the controls to the system's themed look.
    virtual void useThemedStyle() = 0;
    // Draws what changed (a progress caption of the busy window) now, in the
    // middle of long work, without taking any input: clicks and keys wait
    // until the work is done. A request to close the main window that comes
    // while the busy window shows is carried out once it has closed.
    virtual void refresh() = 0;

    // Modal message box with an OK button.
    virtual void messageBox(const std::string& text) = 0;
    // Modal question with Yes and No; true only for Yes. The default button
    // (the one Enter presses) is Yes when `yesIsDefault`, else No.
    virtual bool askYesNo(const std::string& text, const std::string& title, bool yesIsDefault) = 0;

    // Opens the file at `path` with the desktop's default program for its
    // type (a workbook in the user's spreadsheet program), as a link opens
    // its address in the browser; false when no program could be started.
    virtual bool openWithDefaultProgram(const std::string& path) = 0;
};

}  // namespace varnel::ui
