#include "engine/Collation.h"

#include <sqlite3.h>

#include <cstdint>
#include <cstring>

#include "common/Text.h"

namespace varnel::engine {
namespace {

// Bytes that are not valid UTF-8 sort after every code point, by byte value,
// so the order stays total for any input.
constexpr std::uint32_t kInvalidBase = 0x110000;

std::uint32_t decode(const unsigned char* s, std::size_t n, std::size_t& i) {
    unsigned char c = s[i];
    int extra;
    std::uint32_t cp;
    if (c < 0x80) {
        ++i;
        return c;
    } else if ((c & 0xE0) == 0xC0) {
        extra = 1;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        extra = 2;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        extra = 3;
        cp = c & 0x07;
    } else {
        ++i;
        return kInvalidBase + c;
    }
    if (i + extra >= n) {
        ++i;
        return kInvalidBase + c;
    }
    for (int k = 1; k <= extra; ++k) {
        if ((s[i + k] & 0xC0) != 0x80) {
            ++i;
            return kInvalidBase + c;
        }
        cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    i += extra + 1;
    return cp;
}

std::uint32_t fold(std::uint32_t cp) {
    if (cp < 0x80) return static_cast<unsigned char>(asciiLower(static_cast<char>(cp)));
    if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) return cp + 32;
    if (cp >= 0x100 && cp <= 0x17F) {
        if ((cp <= 0x137 || (cp >= 0x14A && cp <= 0x177)) && cp % 2 == 0) return cp + 1;
        if (((cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E)) && cp % 2 == 1)
            return cp + 1;
        if (cp == 0x178) return 0xFF;
        return cp;
    }
    if (cp >= 0x391 && cp <= 0x3A9 && cp != 0x3A2) return cp + 32;
    if (cp >= 0x410 && cp <= 0x42F) return cp + 32;
    if (cp >= 0x400 && cp <= 0x40F) return cp + 80;
    if (cp >= 0xFF21 && cp <= 0xFF3A) return cp + 32;
    return cp;
}

std::size_t trimmedLength(const unsigned char* s, std::size_t n) {
    while (n > 0 && s[n - 1] == ' ') --n;
    return n;
}

int compareBytes(const unsigned char* a, std::size_t na, const unsigned char* b, std::size_t nb) {
    na = trimmedLength(a, na);
    nb = trimmedLength(b, nb);
    std::size_t i = 0, j = 0;
    // Skip the prefix both texts share byte for byte, eight bytes at a time
    // (equal bytes fold equal); the loop below starts at the first difference.
    const std::size_t common = na < nb ? na : nb;
    while (i + 8 <= common) {
        std::uint64_t wa, wb;
        std::memcpy(&wa, a + i, 8);
        std::memcpy(&wb, b + i, 8);
        if (wa != wb) break;
        i += 8;
    }
    while (i < common && a[i] == b[i]) ++i;
    // Back up to a byte that starts a character in both texts: every byte
    // before it is equal, and decoding from there sees what decoding from
    // the start would.
    auto continuation = [&](std::size_t k) {
        return (k < na && (a[k] & 0xC0) == 0x80) || (k < nb && (b[k] & 0xC0) == 0x80);
    };
    while (i > 0 && continuation(i)) --i;
    j = i;
    while (i < na && j < nb) {
        unsigned char ca = a[i], cb = b[j];
        if ((ca | cb) < 0x80) {
            if (ca != cb) {
                unsigned fa = static_cast<unsigned char>(asciiLower(static_cast<char>(ca)));
                unsigned fb = static_cast<unsigned char>(asciiLower(static_cast<char>(cb)));
                if (fa != fb) return fa < fb ? -1 : 1;
            }
            ++i;
            ++j;
            continue;
        }
        std::uint32_t pa = fold(decode(a, na, i));
        std::uint32_t pb = fold(decode(b, nb, j));
        if (pa != pb) return pa < pb ? -1 : 1;
    }
    if (i < na) return 1;
    if (j < nb) return -1;
    return 0;
}

int collationCallback(void*, int na, const void* a, int nb, const void* b) {
    return compareBytes(static_cast<const unsigned char*>(a), static_cast<std::size_t>(na),
                        static_cast<const unsigned char*>(b), static_cast<std::size_t>(nb));
}

}  // namespace

int compareText(std::string_view a, std::string_view b) {
    int c = compareBytes(reinterpret_cast<const unsigned char*>(a.data()), a.size(),
                         reinterpret_cast<const unsigned char*>(b.data()), b.size());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::string collationKey(std::string_view text) {
    std::string key;
    collationKeyInto(text, key);
    return key;
}

void collationKeyInto(std::string_view text, std::string& key) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = trimmedLength(s, text.size());
    // No byte of the text gives more than four bytes of the key.
    key.resize(4 * n);
    char* out = key.data();
    for (std::size_t i = 0; i < n;) {
        if (s[i] < 0x80) {
            *out++ = static_cast<char>(fold(s[i]));
            ++i;
            continue;
        }
        const std::uint32_t cp = fold(decode(s, n, i));
        // Four bytes per code point beyond ASCII keep every folded value apart.
        *out++ = '\xFF';
        for (int shift = 16; shift >= 0; shift -= 8)
            *out++ = static_cast<char>((cp >> shift) & 0xFF);
    }
    key.resize(static_cast<std::size_t>(out - key.data()));
}

int registerCollation(sqlite3* db) {
    return sqlite3_create_collation_v2(db, kCollationName, SQLITE_UTF8, nullptr, collationCallback,
                                       nullptr);
}

}  // namespace varnel::engine
