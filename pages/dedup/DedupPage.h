// The Excel de-duplication page, and the text comparison page's removal of
// the rows of table one that repeat a chosen field.
//
// The cleaned table goes into the file the user names; the source workbook
// or text file is only read. Success texts appear only once the file was
// written, and say how many rows were read and how many stay.
#pragma once

#include "pages/PageContext.h"

namespace varnel::pages {

inline constexpr const char* kDedupStatusLabel = "去重复_当前状态";

// 打开去重复: choose a workbook and list its sheets into 组合框5.
void openDedupWorkbook(PageContext& page);
// 读入重复表: read the chosen sheet as 去所选重复 and list its fields into 列表框4.
void readDedupTable(PageContext& page);
// 去完全重复: write the sheet without rows repeated in every column.
void removeExactDuplicateRows(PageContext& page);
// 去除所选重复: write the sheet read by 读入重复表 without the rows whose value
// in the field selected in 列表框4 already occurred.
void removeRowsRepeatingField(PageContext& page);

// _t_去所选重复: the same for table one of the text comparison page, written
// as a text file.
void removeTableOneRepeats(PageContext& page);

}  // namespace varnel::pages
