/*
 * Routes main window events through one binding table. The constructor adds the shell's own rows
 * and registers onEvent with the toolkit, bind() adds the pages' rows to the same table, and run()
 * loads the window and stays in the message loop.
 */
#include "app/Shell.h"

namespace varnel::app {

Shell::Shell(ui::Toolkit& toolkit, std::string runDirectory)
    : toolkit_(toolkit), runDirectory_(std::move(runDirectory)) {
    // The rows capture this copy by value, so they need nothing from the Shell object. The event
    // handler below does capture `this`, so the Shell must stay alive and in place while events
    // can arrive.
    const std::string dir = runDirectory_;
    bindings_.add({
        {"", ui::Event::WindowCreated,
         [dir](ui::Toolkit& tk) {
             tk.useThemedStyle();
             // Work files of an earlier run are gone before the user can act.
             deleteWorkFiles(dir);
         }},
        {"", ui::Event::WindowAboutToDestroy, [dir](ui::Toolkit&) { deleteWorkFiles(dir); }},
        {kCloseButton, ui::Event::Clicked,
         [](ui::Toolkit& tk) { tk.destroyWindow(ui::WindowId::Main); }},
    });
    for (const PageButton& b : kPageButtons) {
        int page = b.page;
        bindings_.add({{b.control, ui::Event::Clicked, [dir, page](ui::Toolkit& tk) {
                            deleteWorkFiles(dir);
                            tk.window(ui::WindowId::Main).setCurrentPage(kTabControl, page);
                        }}});
    }
    toolkit_.setEventHandler([this](ui::WindowId window, const std::string& control,
                                    ui::Event event) { onEvent(window, control, event); });
}

void Shell::onEvent(ui::WindowId window, const std::string& control, ui::Event event) {
    // Bindings name only a control, not a window, so events of other windows must stop here.
    if (window != ui::WindowId::Main) return;
    bindings_.dispatch(toolkit_, control, event);
}

int Shell::run() {
    toolkit_.loadWindow(ui::WindowId::Main);
    toolkit_.messageLoop();
    return 0;
}

}  // namespace varnel::app
