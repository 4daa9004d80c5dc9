// HeadlessToolkit: the window toolkit without windows, for tests.
//
// It builds the controls of each window from the same layout data as the Qt
// toolkit and keeps their state in memory. File dialogs and Yes/No questions
// are answered from a script the test gives beforehand; every message box,
// question, caption change, file dialog and busy-window show/close is recorded
// in order so a test can assert a whole flow.
//
// Faults of the program or of the test are collected in faults() instead of
// crashing: a control name that does not exist, a dialog or question with no
// scripted answer, a message box or dialog while the busy window shows, a
// busy window shown twice or closed when absent. Tests assert it stays empty.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/Layout.h"
#include "ui/Toolkit.h"

namespace varnel::ui {

struct Record {
    enum class Kind {
        Message,     // message box with OK; text
        Question,    // Yes/No; text, title, answer
        Caption,     // label caption set; control, text
        FileDialog,  // file dialog shown; control, text = chosen path, answer = confirmed,
                     // title = the folder it started in ("" for the toolkit's own)
        BusyShown,
        BusyClosed,
        Refreshed,  // refresh(); text = the busy window's progress caption then
        Opened,     // a file opened with the desktop's program; text = path, answer = started
    };
    Kind kind;
    std::string control;
    std::string text;
    std::string title;
    bool answer = false;
    bool yesIsDefault = true;  // questions: the button Enter presses is Yes
};

class HeadlessToolkit : public Toolkit {
  public:
    HeadlessToolkit();
    ~HeadlessToolkit() override;

    // --- Toolkit ---
    Window& window(WindowId id) override;
    void setEventHandler(EventHandler handler) override { handler_ = std::move(handler); }
    void loadWindow(WindowId id) override;
    void destroyWindow(WindowId id) override;
    bool isWindowShown(WindowId id) const override;
    void messageLoop() override;
    void useThemedStyle() override { themed_ = true; }
    void refresh() override;
    void messageBox(const std::string& text) override;
    bool askYesNo(const std::string& text, const std::string& title, bool yesIsDefault) override;
    bool openWithDefaultProgram(const std::string& path) override;

    // --- The script ---
    // The next showing of `dialog` confirms `path` with the dialog's filter
    // entry `filter` selected (0: the first); std::nullopt cancels it. A save
    // dialog completes a name typed without an extension as the real one does.
    void scriptFileDialog(const std::string& dialog, std::optional<std::string> path,
                          int filter = 0);
    void scriptQuestion(bool yes);
    // Whether the desktop has a program to open files with (it has, unless
    // told otherwise).
    void setDesktopOpens(bool opens) { desktopOpens_ = opens; }

    // --- What a user does. Each returns false when the control cannot act
    // (disabled, unknown); nothing is raised then. ---
    bool click(const std::string& control);
    bool doubleClickItem(const std::string& list, int index);
    bool dropDown(const std::string& combo);
    bool pickComboItem(const std::string& combo, int index);
    bool selectListItem(const std::string& list, int index);
    bool typeText(const std::string& edit, const std::string& text);
    // Ticks or unticks a check box.
    bool tick(const std::string& checkBox, bool checked);

    // --- What happened ---
    const std::vector<Record>& records() const { return records_; }
    std::vector<Record> recordsOf(Record::Kind kind) const;
    void clearRecords() { records_.clear(); }
    const std::vector<std::string>& faults() const { return faults_; }
    bool themed() const { return themed_; }
    // Scripted answers that nothing asked for.
    size_t unusedScript() const;

    void fault(const std::string& what) { faults_.push_back(what); }
    void record(Record r) { records_.push_back(std::move(r)); }
    void raise(WindowId window, const std::string& control, Event event);

  private:
    class MemoryWindow;
    std::map<WindowId, std::unique_ptr<MemoryWindow>> windows_;
    std::map<WindowId, bool> shown_;
    EventHandler handler_;
    struct DialogAnswer {
        std::optional<std::string> path;
        int filter = 0;
    };
    std::map<std::string, std::deque<DialogAnswer>> dialogAnswers_;
    DialogFolders dialogFolders_;
    std::deque<bool> questionAnswers_;
    std::vector<Record> records_;
    std::vector<std::string> faults_;
    bool themed_ = false;
    bool desktopOpens_ = true;
};

}  // namespace varnel::ui
