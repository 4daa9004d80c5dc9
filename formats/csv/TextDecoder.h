// TextDecoder: turns the bytes of a text file into UTF-8, a chunk at a time.
//
// Files come in three families: Unicode files with a byte-order mark
// (UTF-8, UTF-16LE, UTF-16BE), UTF-8 files without one, and files saved in the
// Chinese ANSI code page (GBK), which are decoded as GB18030, its superset.
// chooseEncoding() decides which one a file is by reading it through once
// (bounded memory); a TextDecoder then converts it chunk by chunk, carrying
// the bytes of a character split across two chunks over to the next call.
//
// Bytes that are not text in the chosen encoding give a failed Status whose
// Chinese message names the file and the line. The decoders hold no file
// handle; TextDecoder owns an iconv descriptor for GB18030 and frees it.
#pragma once

#include <iconv.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/Status.h"

namespace varnel::csv {

enum class TextEncoding { Utf8, Utf16LE, Utf16BE, Gb18030 };

// What the file's description (schema.ini `CharacterSet`) asks for.
enum class CharacterSet {
    Ansi,     // "ANSI", "936" or none given: a byte-order mark or valid UTF-8 wins, else GB18030
    Utf8,     // "65001", "UTF-8": UTF-8 unless a UTF-16 byte-order mark says otherwise
    Unicode,  // "UNICODE", "1200": UTF-16, little-endian unless a byte-order mark says otherwise
};

struct EncodingChoice {
    TextEncoding encoding = TextEncoding::Utf8;
    size_t byteOrderMarkLength = 0;  // bytes to skip at the start of the file
};

// The encoding's name as users know it ("UTF-8", "GB18030" ...).
const char* encodingName(TextEncoding encoding);

// Reads the file at `path` once to choose its encoding. Fails when the file
// cannot be read, or when `declared` is Utf8 and the bytes are not UTF-8.
Result<EncodingChoice> chooseEncoding(const std::string& path, CharacterSet declared);

// Whether `bytes` are well-formed UTF-8 (no overlong forms, no surrogates).
bool isValidUtf8(std::string_view bytes);

class TextDecoder {
  public:
    // `path` is used only in messages.
    static Result<std::unique_ptr<TextDecoder>> create(TextEncoding encoding, std::string path);
    ~TextDecoder();
    TextDecoder(const TextDecoder&) = delete;
    TextDecoder& operator=(const TextDecoder&) = delete;

    // Appends the UTF-8 text of `input` to `output`. `last` says no more input
    // follows, so an incomplete character at the end is an error.
    Status decode(std::string_view input, bool last, std::string& output);

    TextEncoding encoding() const { return encoding_; }

  private:
    TextDecoder(TextEncoding encoding, std::string path, iconv_t converter);
    // The input behind the bytes a chunk left over (kept in `joined`).
    std::string_view withCarry(std::string_view input, std::string& joined);
    Status decodeUtf16(std::string_view input, bool last, std::string& output);
    Status decodeGb18030(std::string_view input, bool last, std::string& output);
    Status notText(uint64_t lineNumber) const;

    TextEncoding encoding_;
    std::string path_;
    iconv_t converter_;
    std::string carry_;        // bytes of a character split across chunks
    uint64_t lineNumber_ = 1;  // line of the next input byte, for messages
};

}  // namespace varnel::csv
