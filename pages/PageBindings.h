// The event bindings of the pages: which operation each control runs.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "pages/PageContext.h"
#include "ui/Binding.h"

namespace varnel::pages {

// The Excel comparison page: open and read both tables, field selection,
// the three comparisons and 清空全部. `files` is shared by the operations of
// one main window.
std::vector<ui::Binding> excelComparisonBindings(
    const std::string& runDirectory,
    std::shared_ptr<PageFiles> files = std::make_shared<PageFiles>());

// The text comparison page: read both text files, field selection, the three
// comparisons, the removal of table one's repeats and _t_清空全部.
std::vector<ui::Binding> textComparisonBindings(
    const std::string& runDirectory,
    std::shared_ptr<PageFiles> files = std::make_shared<PageFiles>());

// The Excel de-duplication page.
std::vector<ui::Binding> dedupBindings(
    const std::string& runDirectory,
    std::shared_ptr<PageFiles> files = std::make_shared<PageFiles>());

// What every page does after a page button (or the logo) switched pages.
std::vector<ui::Binding> pageSwitchBindings(const std::string& runDirectory,
                                            std::shared_ptr<PageFiles> files);

// Every page's bindings (the reconciliation page's too), sharing one set of
// files.
std::vector<ui::Binding> allPageBindings(const std::string& runDirectory);
std::vector<ui::Binding> allPageBindings(const std::string& runDirectory,
                                         std::shared_ptr<PageFiles> files);

}  // namespace varnel::pages
