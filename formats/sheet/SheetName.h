// The names Excel can take for a sheet, and how it compares them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/Status.h"

namespace varnel::sheet {

// The most UTF-16 units a sheet name has.
constexpr size_t kMaxSheetNameChars = 31;

// Ok when Excel can take `name` (UTF-8) as a sheet name: 1 to 31
// characters, none of : \ / ? * [ ], not starting or ending with ', not
// "History". Otherwise the message says what is wrong.
Status checkSheetName(const std::string& name);

// Upper-case form used to compare sheet names the way Excel does (ASCII,
// Latin-1, Greek, Cyrillic and full-width Latin letters).
char16_t foldSheetNameChar(char16_t c);
std::u16string foldSheetName(std::u16string_view name);

}  // namespace varnel::sheet
