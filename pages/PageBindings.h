// The event bindings of the pages: which operation each control runs.
#pragma once

#include <string>
#include <vector>

#include "ui/Binding.h"

namespace varnel::pages {

// The Excel comparison page: open and read both tables, field selection,
// the three comparisons and 清空全部.
std::vector<ui::Binding> excelComparisonBindings(const std::string& runDirectory);

// The text comparison page: read both text files, field selection, the three
// comparisons, the removal of table one's repeats and _t_清空全部.
std::vector<ui::Binding> textComparisonBindings(const std::string& runDirectory);

// The Excel de-duplication page.
std::vector<ui::Binding> dedupBindings(const std::string& runDirectory);

// Every page's bindings.
std::vector<ui::Binding> allPageBindings(const std::string& runDirectory);

}  // namespace varnel::pages
