// QtToolkit: the window toolkit on Qt 6 Widgets.
//
// Builds the main window and the busy window from their layout tables (one
// builder for every control), names every widget after its control, and
// forwards the events the program binds (clicks, item double-clicks, combo
// boxes about to drop down, window created / about to be destroyed) to the
// one event handler. A QApplication must exist before it is constructed.
#pragma once

#include <QStringList>
#include <map>
#include <memory>
#include <string>

#include "ui/Toolkit.h"

class QWidget;

namespace varnel::ui {

// The font families that draw the 宋体 role, first choice first.
QStringList songFamilies();

class QtWindow;

class QtToolkit : public Toolkit {
  public:
    QtToolkit();
    ~QtToolkit() override;

    Window& window(WindowId id) override;
    void setEventHandler(EventHandler handler) override;
    void loadWindow(WindowId id) override;
    void destroyWindow(WindowId id) override;
    bool isWindowShown(WindowId id) const override;
    void messageLoop() override;
    void useThemedStyle() override;
    void refresh() override;
    void messageBox(const std::string& text) override;
    bool askYesNo(const std::string& text, const std::string& title, bool yesIsDefault) override;
    bool openWithDefaultProgram(const std::string& path) override;

    // The top-level widget of a window (for screenshots and GUI tests);
    // nullptr when the window is not loaded.
    QWidget* widget(WindowId id) const;
    // A named control of a loaded window; nullptr when there is none.
    QWidget* control(WindowId id, const std::string& name) const;

  private:
    // The window manager's close: at once, or after the busy window closed.
    void requestClose();

    std::map<WindowId, std::unique_ptr<QtWindow>> windows_;
    EventHandler handler_;
    bool closePending_ = false;
};

}  // namespace varnel::ui
