// Small pieces of text the pages build around their fixed texts.
#pragma once

#include <string>

#include "common/Text.h"

namespace varnel::pages {

// A field as the field lists and key drop-downs show it: its name and, after
// a blank, the value its first row holds ("F2 姓名"), so that users need not
// count columns. Line breaks become blanks; a long value is cut.
std::string fieldItem(const std::string& field, const std::string& firstValue);

// The field name of such an item: F1 .. Fn, the text before the first
// blank. An item of another form is a column title (a table read with its
// first row as titles), which is the field name whole.
std::string fieldOfItem(const std::string& item);

}  // namespace varnel::pages
