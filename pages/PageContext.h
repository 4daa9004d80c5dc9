// PageContext: what every page operation works with.
//
// Operations are plain functions over the controls of the main window. The
// controls hold sheet names, field lists and chosen keys; the files each
// table was read from are kept beside them (PageFiles), shared by all the
// operations of one main window.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "pages/BusyProgress.h"
#include "ui/Toolkit.h"

namespace varnel::pages {

// The files the pages read, by table: what a result is never written into,
// and what a read button reads (again, after a page switch).
struct PageFiles {
    std::string excelOne, excelTwo;  // the workbooks opened for 表一 / 表二 on the Excel page
    std::string textOne, textTwo;    // the text files read as 表一 / 表二 on the text page
    std::string dedup;               // the workbook opened on the de-duplication page
    // A text file given at start, read as 表一 by the text page's next read
    // of table one instead of asking for a file ("" when none).
    std::string givenText;
};

struct PageContext {
    PageContext(ui::Toolkit& t, std::string directory,
                std::shared_ptr<PageFiles> shared = std::make_shared<PageFiles>())
        : toolkit(t), runDirectory(std::move(directory)), keep(std::move(shared)), files(*keep) {}

    ui::Toolkit& toolkit;
    std::string runDirectory;  // where the work databases live, no trailing '/'
    std::shared_ptr<PageFiles> keep;
    PageFiles& files;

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
// directory and the window's files each time the event comes.
template <typename F>
std::function<void(ui::Toolkit&)> pageOperation(const std::string& runDirectory,
                                                std::shared_ptr<PageFiles> files, F f) {
    return [runDirectory, files, f](ui::Toolkit& toolkit) {
        PageContext page{toolkit, runDirectory, files};
        f(page);
    };
}
// The same for an operation that reads no file.
template <typename F>
std::function<void(ui::Toolkit&)> pageOperation(const std::string& runDirectory, F f) {
    return pageOperation(runDirectory, std::make_shared<PageFiles>(), f);
}

}  // namespace varnel::pages
