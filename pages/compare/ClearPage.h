// Clearing a comparison page for a new pair of files.
#pragma once

#include <string>
#include <vector>

#include "pages/PageContext.h"
#include "ui/Binding.h"

namespace varnel::pages {

// 清空全部: deletes the work files, puts the four load buttons back to their
// starting states, and empties the page's lists and drop-downs.
void clearExcelPage(PageContext& page);

// _t_清空全部: deletes the work files and empties the text page's lists and
// key drop-downs; the column counts stay as typed.
void clearTextPage(PageContext& page);

// After a page switch, which deletes the work files: each page that showed
// read tables empties its field lists and key drop-downs, says on its status
// line that the tables must be read again, and its read buttons work again
// for the workbooks still chosen. The result column lists stay.
void afterPageSwitch(PageContext& page);

}  // namespace varnel::pages
