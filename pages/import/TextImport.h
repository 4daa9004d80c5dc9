// Reading a text file on the text comparison page: _t_读入表一 / _t_读入表二
// ask for a .csv or .txt file, describe it with the typed column count (or
// its first line as titles), read it into 表一 or 表二 of the result database,
// list its fields and say on the page's status line how many rows each table
// has.
#pragma once

#include <string>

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
// The text page's box that says the first line holds the column titles.
inline constexpr const char* kTextTitleBox = "_t_标题复选框";

// The file read as a table of the text page ("" when none).
std::string& textFileOf(PageContext& page, const TextTableControls& table);

// What the status line says when the typed column count is not the count of
// the file's first line: "" when they agree (or no count was typed).
std::string columnCountWarning(long long typed, long long inFile);

// _t_读入表一 / _t_读入表二.
void readTextTable(PageContext& page, const TextTableControls& table);

}  // namespace varnel::pages
