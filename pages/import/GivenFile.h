// A file handed to the program when it starts ("open with Varnel" in the
// file manager): it is put on the comparison page for its kind as table one,
// ready to read. A workbook goes to the Excel comparison page with its sheets
// listed, as if opened there; a text file goes to the text comparison page,
// where the next click on 读入表一 reads it without asking for a file.
#pragma once

#include <string>

#include "pages/PageContext.h"

namespace varnel::pages {

// The tab control of the main window and the pages a given file goes to.
inline constexpr const char* kPagesTab = "选择夹1";
inline constexpr int kTextComparisonPage = 1;
inline constexpr int kExcelComparisonPage = 2;

// Puts `path` on its page; a file that is missing or of a kind the program
// does not read gets a message saying so, and the window stays as it is.
void openGivenFile(PageContext& page, const std::string& path);

}  // namespace varnel::pages
