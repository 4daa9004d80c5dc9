// UTF-8 text as UTF-16 code units, the unit in which workbooks measure text
// (a cell's 32,767 characters, a sheet name's 31).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace varnel::sheet {

// UTF-8 to UTF-16 code units; invalid sequences become U+FFFD.
std::u16string utf8ToUtf16(std::string_view text);
// Number of UTF-16 code units `text` needs.
size_t utf16Length(std::string_view text);

}  // namespace varnel::sheet
