#include "formats/xls/BiffString.h"

#include <algorithm>

#include "formats/xls/TextCodec.h"

namespace varnel::xls {

namespace {

void appendCount(Bytes& out, size_t count, int countSize) {
    if (countSize == 1) {
        appendU8(out, static_cast<uint8_t>(count));
    } else {
        appendU16(out, static_cast<uint16_t>(count));
    }
}

}  // namespace

void appendBiffString(Bytes& out, std::string_view utf8, int countSize, size_t maxUnits,
                      std::u16string& units) {
    const bool ascii =
        std::all_of(utf8.begin(), utf8.end(), [](char c) { return (c & 0x80) == 0; });
    if (ascii) {
        // The usual case: one byte a character, copied as it is.
        const size_t count = std::min(utf8.size(), maxUnits);
        appendCount(out, count, countSize);
        appendU8(out, 0x00);
        out.insert(out.end(), utf8.begin(), utf8.begin() + static_cast<std::ptrdiff_t>(count));
        return;
    }
    units = utf8ToUtf16(utf8);
    if (units.size() > maxUnits) {
        size_t cut = maxUnits;
        if (cut > 0 && units[cut - 1] >= 0xD800 && units[cut - 1] <= 0xDBFF) --cut;
        units.resize(cut);
    }
    const bool wide = std::any_of(units.begin(), units.end(), [](char16_t c) { return c > 0xFF; });
    out.reserve(out.size() + 3 + units.size() * (wide ? 2 : 1));
    appendCount(out, units.size(), countSize);
    appendU8(out, wide ? 0x01 : 0x00);
    for (char16_t c : units) {
        if (wide) {
            appendU16(out, c);
        } else {
            appendU8(out, static_cast<uint8_t>(c));
        }
    }
}

Bytes biffString(std::string_view utf8, int countSize) {
    Bytes out;
    std::u16string units;
    appendBiffString(out, utf8, countSize, countSize == 1 ? 0xFF : 0xFFFF, units);
    return out;
}

}  // namespace varnel::xls
