#include "formats/xls/TextCodec.h"

#include <iconv.h>

#include <cerrno>
#include <string>
#include <vector>

namespace varnel::xls {

namespace {
constexpr char32_t kReplacement = 0xFFFD;
}

void appendUtf16leAsUtf8(std::string& out, const uint8_t* p, size_t units) {
    for (size_t i = 0; i < units; ++i) {
        char32_t u = static_cast<char32_t>(p[2 * i] | (p[2 * i + 1] << 8));
        if (u < 0x80) {
            out.push_back(static_cast<char>(u));
            continue;
        }
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            char32_t low = static_cast<char32_t>(p[2 * i + 2] | (p[2 * i + 3] << 8));
            if (low >= 0xDC00 && low <= 0xDFFF) {
                appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        appendUtf8(out, u);  // a lone surrogate becomes U+FFFD there
    }
}

void appendLatin1AsUtf8(std::string& out, const uint8_t* p, size_t count) {
    size_t i = 0;
    while (i < count) {
        // ASCII runs, the usual case, go in one piece.
        size_t run = i;
        while (run < count && p[run] < 0x80) ++run;
        if (run > i) {
            out.append(reinterpret_cast<const char*>(p + i), run - i);
            i = run;
            continue;
        }
        out.push_back(static_cast<char>(0xC0 | (p[i] >> 6)));
        out.push_back(static_cast<char>(0x80 | (p[i] & 0x3F)));
        ++i;
    }
}

namespace {

// Decodes one code point at `i`, advancing it; invalid input gives U+FFFD
// and advances by one byte.
char32_t decodeUtf8(std::string_view s, size_t& i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int extra;
    char32_t cp;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        extra = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        extra = 2;
        cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        extra = 3;
        cp = b0 & 0x07;
    } else {
        ++i;
        return kReplacement;
    }
    // A broken sequence gives one U+FFFD for its lead byte and the
    // continuation bytes that follow it.
    for (int k = 1; k <= extra; ++k) {
        if (i + k >= s.size() || (byte(i + k) & 0xC0) != 0x80) {
            i += k;
            return kReplacement;
        }
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    const char32_t minimum[] = {0, 0x80, 0x800, 0x10000};
    if (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return kReplacement;
    }
    i += extra + 1;
    return cp;
}

}  // namespace

std::u16string utf8ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const char32_t cp = decodeUtf8(text, i);
        if (cp >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

size_t utf16Length(std::string_view text) {
    size_t units = 0;
    size_t i = 0;
    while (i < text.size()) units += decodeUtf8(text, i) >= 0x10000 ? 2 : 1;
    return units;
}

char16_t foldSheetNameChar(char16_t c) {
    if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 32);
    if (c < 0xE0) return c;
    if (c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 32);                  // Latin-1
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return static_cast<char16_t>(c - 32);  // Greek
    if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 32);                // Cyrillic
    if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 80);
    if (c >= 0xFF41 && c <= 0xFF5A) return static_cast<char16_t>(c - 32);  // full-width
    return c;
}

std::u16string foldSheetName(std::u16string_view name) {
    std::u16string out(name);
    for (auto& c : out) c = foldSheetNameChar(c);
    return out;
}

namespace {

// iconv names for a Windows code page number.
std::vector<std::string> iconvNames(uint16_t codePage) {
    switch (codePage) {
        case 936:
            return {"GB18030", "GBK", "CP936"};
        case 950:
            return {"BIG5-HKSCS", "BIG5", "CP950"};
        case 932:
            return {"CP932", "SHIFT_JIS"};
        case 949:
            return {"CP949", "UHC"};
        case 1361:
            return {"JOHAB"};
        case 10000:
        case 32768:
            return {"MACINTOSH"};
        case 32769:
            return {"CP1252"};
        case 367:
            return {"ASCII"};

        default:
            break;
    }
    return {"CP" + std::to_string(codePage), "WINDOWS-" + std::to_string(codePage)};
}

}  // namespace

bool CodePageDecoder::known(uint16_t codePage) {
    if (codePage == 1252 || codePage == 28591 || codePage == 32769) return true;
    if (codePage == 0 || codePage == 1200) return false;
    for (const auto& name : iconvNames(codePage)) {
        iconv_t cd = iconv_open("UTF-8", name.c_str());
        if (cd != reinterpret_cast<iconv_t>(-1)) {
            iconv_close(cd);
            return true;
        }
    }
    return false;
}

CodePageDecoder::CodePageDecoder(uint16_t codePage) : codePage_(codePage) {
    if (codePage == 1200 || codePage == 1252 || codePage == 0 || codePage == 28591) return;
    for (const auto& name : iconvNames(codePage)) {
        iconv_t cd = iconv_open("UTF-8", name.c_str());
        if (cd != reinterpret_cast<iconv_t>(-1)) {
            iconv_ = cd;
            return;
        }
    }
}

CodePageDecoder::~CodePageDecoder() {
    if (iconv_) iconv_close(static_cast<iconv_t>(iconv_));
}

void CodePageDecoder::append(std::string& out, const uint8_t* bytes, size_t count) {
    if (codePage_ == 1252 || codePage_ == 32769) {
        // Windows-1252 differs from Latin-1 in 0x80..0x9F.
        static const char16_t k80[32] = {
            0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
            0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
            0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
        for (size_t i = 0; i < count; ++i) {
            const uint8_t b = bytes[i];
            appendUtf8(out, (b >= 0x80 && b < 0xA0) ? k80[b - 0x80] : b);
        }
        return;
    }
    if (!iconv_) {
        appendLatin1AsUtf8(out, bytes, count);
        return;
    }
    iconv_t cd = static_cast<iconv_t>(iconv_);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in = reinterpret_cast<char*>(const_cast<uint8_t*>(bytes));
    size_t inLeft = count;
    char chunk[1024];
    while (inLeft > 0) {
        char* outPtr = chunk;
        size_t outLeft = sizeof chunk;
        const size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(chunk, static_cast<size_t>(outPtr - chunk));
        if (rc == static_cast<size_t>(-1)) {
            if (errno == E2BIG) continue;
            // An invalid or cut-off sequence: one replacement, skip a byte.
            appendUtf8(out, kReplacement);
            ++in;
            --inLeft;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
}

}  // namespace varnel::xls
