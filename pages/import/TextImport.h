// Reading a text file on the text comparison page: _t_读入表一 / _t_读入表二
// ask for a .csv or .txt file, describe it with the typed column count, read
// it into 表一 or 表二 of the result database and list its fields.
#pragma once

#include "pages/PageContext.h"

namespace varnel::pages {

struct TextTableControls {
    const char* countBox;   // _t_编辑框1
    const char* fieldList;  // _t_列表框5
    const char* table;      // 表一
};
inline constexpr TextTableControls kTextTableOne{"_t_编辑框1", "_t_列表框5", "表一"};
inline constexpr TextTableControls kTextTableTwo{"_t_编辑框2", "_t_列表框7", "表二"};
inline constexpr const char* kTextOpenDialog = "_t_通用对话框1";

// _t_读入表一 / _t_读入表二.
void readTextTable(PageContext& page, const TextTableControls& table);

}  // namespace varnel::pages
