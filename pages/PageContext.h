// PageContext: what every page operation works with.
//
// Operations are plain functions over the controls of the main window; they
// keep no state of their own between events. The controls are the only store
// of file names, sheet names, field lists and chosen keys.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "pages/BusyProgress.h"
#include "ui/Toolkit.h"

namespace varnel::pages {

struct PageContext {
    PageContext(ui::Toolkit& t, std::string directory)
        : toolkit(t), runDirectory(std::move(directory)) {}

    ui::Toolkit& toolkit;
    std::string runDirectory;  // where the work databases live, no trailing '/'

    ui::Window& main() { return toolkit.window(ui::WindowId::Main); }
    // While the busy window shows, the engine's progress is drawn in it.
    void showBusy() {
        toolkit.loadWindow(ui::WindowId::Busy);
        listening.reset();
        progress = std::make_unique<BusyProgress>(toolkit);
        listening.emplace(*progress);
    }
    void closeBusy() {
        listening.reset();
        progress.reset();
        toolkit.destroyWindow(ui::WindowId::Busy);
    }

    std::unique_ptr<BusyProgress> progress;
    std::optional<ProgressScope> listening;
};

// An event binding's operation: runs `f` on a page context of the run
// directory each time the event comes.
template <typename F>
std::function<void(ui::Toolkit&)> pageOperation(const std::string& runDirectory, F f) {
    return [runDirectory, f](ui::Toolkit& toolkit) {
        PageContext page{toolkit, runDirectory};
        f(page);
    };
}

}  // namespace varnel::pages
