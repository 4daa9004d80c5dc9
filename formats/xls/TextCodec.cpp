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
