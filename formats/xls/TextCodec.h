// Text conversions between the encodings of a workbook and UTF-8.
//
// BIFF8 text is UTF-16LE, stored either whole (two bytes a character) or
// "compressed" (one byte a character: the low byte, high byte zero, so
// Latin-1). BIFF5/7 text is in the workbook's code page (936 for GBK ...).
// Malformed input never fails: it gives U+FFFD.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/Text.h"
#include "formats/sheet/SheetName.h"
#include "formats/sheet/Utf16.h"

namespace varnel::xls {

void appendUtf16leAsUtf8(std::string& out, const uint8_t* bytes, size_t units);
void appendLatin1AsUtf8(std::string& out, const uint8_t* bytes, size_t count);

// UTF-8 as UTF-16 (formats/sheet/Utf16.h) and sheet names compared as
// Excel compares them (formats/sheet/SheetName.h).
using sheet::foldSheetName;
using sheet::foldSheetNameChar;
using sheet::utf16Length;
using sheet::utf8ToUtf16;

// The Windows ANSI code page of this program's users (GBK), for byte
// strings whose workbook names no usable code page.
constexpr uint16_t kUsersCodePage = 936;

// Decodes bytes of a Windows code page (as the CODEPAGE record gives it).
class CodePageDecoder {
  public:
    // Whether bytes of `codePage` can be decoded (1200, UTF-16, is not a
    // code page of bytes).
    static bool known(uint16_t codePage);
    explicit CodePageDecoder(uint16_t codePage);
    ~CodePageDecoder();
    CodePageDecoder(const CodePageDecoder&) = delete;
    CodePageDecoder& operator=(const CodePageDecoder&) = delete;

    void append(std::string& out, const uint8_t* bytes, size_t count);
    uint16_t codePage() const { return codePage_; }

  private:
    uint16_t codePage_;
    void* iconv_ = nullptr;  // iconv_t, or null for Latin-1 / UTF-16
};

}  // namespace varnel::xls
