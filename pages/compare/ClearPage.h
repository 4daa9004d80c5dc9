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

}  // namespace varnel::pages
