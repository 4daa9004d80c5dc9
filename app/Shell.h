// Shell: start-up, page switching and shut-down of the main window.
//
// The shell owns the binding table of the main window. It runs the
// work-file deletion when the main window is created, at every page button
// (the page already shown included) and when the main window is about to be
// destroyed, and switches the tab control's page. It talks to the windows
// only through the Toolkit interface, so it runs headless in tests.
#pragma once

#include <string>
#include <vector>

#include "ui/Binding.h"
#include "ui/Toolkit.h"
#include "workdb/WorkFiles.h"

namespace varnel::app {

using workdb::deleteWorkFiles;
using workdb::workFilePaths;

// The page each page button shows; the logo leads back to the introduction.
struct PageButton {
    const char* control;
    int page;
};
inline constexpr PageButton kPageButtons[] = {{"图形按钮2", 1}, {"图形按钮3", 2}, {"图形按钮4", 3},
                                              {"图形按钮5", 4}, {"图形按钮6", 5}, {"图片框1", 0}};
inline constexpr const char* kCloseButton = "图形按钮1";
inline constexpr const char* kTabControl = "选择夹1";

class Shell {
  public:
    Shell(ui::Toolkit& toolkit, std::string runDirectory);

    // Adds a page's event bindings.
    void bind(std::vector<ui::Binding> rows) { bindings_.add(std::move(rows)); }
    const ui::BindingTable& bindings() const { return bindings_; }

    // Loads the main window, runs the message loop until it is destroyed and
    // returns the process's exit code (0).
    int run();

    const std::string& runDirectory() const { return runDirectory_; }

  private:
    void onEvent(ui::WindowId window, const std::string& control, ui::Event event);

    ui::Toolkit& toolkit_;
    std::string runDirectory_;
    ui::BindingTable bindings_;
};

}  // namespace varnel::app
