// Writing BIFF8 strings: a character count (one or two bytes), a flags byte,
// then the characters, one byte each when every character is below U+0100,
// else two (UTF-16LE). No rich-text runs, no phonetic data. Every string the
// writer puts into a workbook (cell texts, sheet and font names, number
// formats) goes through here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "formats/xls/ByteOrder.h"

namespace varnel::xls {

// Appends `utf8` to `out` as a BIFF8 string with a `countSize`-byte (1 or 2)
// character count. At most `maxUnits` UTF-16 code units are kept, never half
// of a surrogate pair. `units` is scratch space the caller may reuse.
void appendBiffString(Bytes& out, std::string_view utf8, int countSize, size_t maxUnits,
                      std::u16string& units);

// The same for a short text (a name or a format), as a new buffer.
Bytes biffString(std::string_view utf8, int countSize);

}  // namespace varnel::xls
