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

}  // namespace varnel::pages
