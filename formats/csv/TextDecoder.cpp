#include "formats/csv/TextDecoder.h"

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <vector>

#include "common/Text.h"
#include "formats/csv/FileErrors.h"
#include "formats/csv/ReadableFile.h"

namespace varnel::csv {

namespace {

constexpr size_t kScanChunkBytes = 1 << 20;

// A UTF-8 checker that can be fed a stream in pieces. It follows the table of
// well-formed byte sequences: the second byte's range depends on the first, so
// overlong forms, surrogates and values above U+10FFFF are all refused.
class Utf8Checker {
  public:
    // Returns the offset within `bytes` of the first byte that makes the stream
    // invalid, or npos.
    size_t feed(std::string_view bytes) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
        const size_t n = bytes.size();
        size_t i = 0;
        while (i < n) {
            if (needed_ == 0) {
                // Most of a typical file is ASCII: skip it eight bytes at a
                // time, and the ASCII bytes that begin a word of other bytes
                // at once.
                while (i + 8 <= n) {
                    uint64_t word;
                    std::memcpy(&word, p + i, 8);
                    const uint64_t high = word & 0x8080808080808080ull;
                    if (high) {
                        if constexpr (std::endian::native == std::endian::little) {
                            const int ascii = __builtin_ctzll(high) / 8;  // 0 to 7
                            lines_ += newlinesIn(word & ((uint64_t{1} << (8 * ascii)) - 1));
                            i += static_cast<size_t>(ascii);
                        }
                        break;
                    }
                    lines_ += newlinesIn(word);
                    i += 8;
                }
                if (i >= n) break;
                const unsigned char c = p[i];
                // Whole two- and three-byte characters (Chinese text is the
                // latter) in one step, runs of three-byte ones in one loop;
                // the rest byte by byte below.
                if (c >= 0xC2 && c <= 0xDF && i + 1 < n && (p[i + 1] & 0xC0) == 0x80) {
                    i += 2;
                    continue;
                }
                if (wholeThreeByte(p, n, i)) {
                    do {
                        i += 3;
                    } while (wholeThreeByte(p, n, i));
                    continue;
                }
                if (c < 0x80) {
                    if (c == '\n') ++lines_;
                } else if (c >= 0xC2 && c <= 0xDF) {
                    start(1, 0x80, 0xBF);
                } else if (c == 0xE0) {
                    start(2, 0xA0, 0xBF);
                } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
                    start(2, 0x80, 0xBF);
                } else if (c == 0xED) {
                    start(2, 0x80, 0x9F);
                } else if (c == 0xF0) {
                    start(3, 0x90, 0xBF);
                } else if (c >= 0xF1 && c <= 0xF3) {
                    start(3, 0x80, 0xBF);
                } else if (c == 0xF4) {
                    start(3, 0x80, 0x8F);
                } else {
                    return i;
                }
            } else {
                const unsigned char c = p[i];
                if (c < low_ || c > high_) return i;
                low_ = 0x80;
                high_ = 0xBF;
                --needed_;
            }
            ++i;
        }
        return std::string_view::npos;
    }
    bool inCharacter() const { return needed_ != 0; }
    uint64_t lineNumber() const { return lines_ + 1; }

  private:
    // A three-byte character at `i` whose lead byte allows any continuation
    // bytes (not E0 or ED, whose second byte has a narrower range).
    static bool wholeThreeByte(const unsigned char* p, size_t n, size_t i) {
        if (i + 2 >= n) return false;
        const unsigned char c = p[i];
        return ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) && (p[i + 1] & 0xC0) == 0x80 &&
               (p[i + 2] & 0xC0) == 0x80;
    }
    void start(int needed, unsigned char low, unsigned char high) {
        needed_ = needed;
        low_ = low;
        high_ = high;
    }
    // The line feeds among eight bytes: a byte's top bit is set in `zero`
    // exactly when the byte equals '\n'.
    static uint64_t newlinesIn(uint64_t word) {
        constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
        const uint64_t x = word ^ 0x0A0A0A0A0A0A0A0Aull;
        const uint64_t zero = ~(((x & kLow7) + kLow7) | x | kLow7);
        // One bit per byte moved to the byte's bottom, all eight summed into
        // the top byte by one multiplication.
        return ((zero >> 7) * 0x0101010101010101ull) >> 56;
    }

    int needed_ = 0;
    unsigned char low_ = 0x80;
    unsigned char high_ = 0xBF;
    uint64_t lines_ = 0;
};

class FileCloser {
  public:
    explicit FileCloser(int fd) : fd_(fd) {}
    ~FileCloser() {
        if (fd_ >= 0) ::close(fd_);
    }

  private:
    int fd_;
};

ssize_t readFully(int fd, char* buffer, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, buffer + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

// Whether a line is surely UTF-8 text and not GBK bytes that happen to be
// valid UTF-8: it is valid UTF-8 and holds at least two Chinese characters
// (U+4E00-U+9FFF, three bytes each). GBK text is valid UTF-8 by chance only
// in short runs, and makes such three-byte sequences only from pairs of rare
// characters, so a GBK line passes this test next to never.
bool surelyUtf8Line(std::string_view line) {
    if (!isValidUtf8(line)) return false;
    int han = 0;
    for (size_t i = 0; i + 2 < line.size(); ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        if (c < 0xE4 || c > 0xE9) continue;  // valid UTF-8: E4-E9 always lead three bytes
        const char32_t cp = ((c & 0x0Fu) << 12) |
                            ((static_cast<unsigned char>(line[i + 1]) & 0x3Fu) << 6) |
                            (static_cast<unsigned char>(line[i + 2]) & 0x3Fu);
        if (cp >= 0x4E00 && cp <= 0x9FFF && ++han >= 2) return true;
        i += 2;
    }
    return false;
}

// The first line of the file behind `fd` that is surely UTF-8, or 0. Lines
// are judged by their first 64 KiB.
Result<uint64_t> firstSurelyUtf8Line(int fd, const std::string& path) {
    constexpr size_t kLineLimit = 64 * 1024;
    if (::lseek(fd, 0, SEEK_SET) < 0) return readError(path, errno);
    std::vector<char> buffer(kScanChunkBytes);
    std::string line;
    bool lineCut = false;
    uint64_t number = 1;
    for (;;) {
        const ssize_t got = readFully(fd, buffer.data(), buffer.size());
        if (got < 0) return readError(path, errno);
        std::string_view chunk(buffer.data(), static_cast<size_t>(got));
        while (!chunk.empty()) {
            const size_t end = chunk.find('\n');
            const std::string_view piece = chunk.substr(0, end);
            if (line.size() + piece.size() <= kLineLimit)
                line.append(piece);
            else
                lineCut = true;
            if (end == std::string_view::npos) break;
            if (!lineCut && surelyUtf8Line(line)) return number;
            line.clear();
            lineCut = false;
            ++number;
            chunk.remove_prefix(end + 1);
        }
        if (got == 0) break;
    }
    if (!lineCut && surelyUtf8Line(line)) return number;
    return uint64_t{0};
}

}  // namespace

const char* encodingName(TextEncoding encoding) {
    switch (encoding) {
        case TextEncoding::Utf8:
            return "UTF-8";
        case TextEncoding::Utf16LE:
            return "UTF-16LE";
        case TextEncoding::Utf16BE:
            return "UTF-16BE";
        case TextEncoding::Gb18030:
            return "GB18030";
    }
    return "?";
}

bool isValidUtf8(std::string_view bytes) {
    Utf8Checker checker;
    return checker.feed(bytes) == std::string_view::npos && !checker.inCharacter();
}

Result<EncodingChoice> chooseEncoding(const std::string& path, CharacterSet declared) {
    Result<int> opened = openForReading(path);
    if (!opened) return opened.status();
    const int fd = *opened;
    FileCloser closer(fd);

    std::vector<char> buffer(kScanChunkBytes);
    ssize_t got = readFully(fd, buffer.data(), buffer.size());
    if (got < 0) return readError(path, errno);
    std::string_view head(buffer.data(), static_cast<size_t>(got));

    // A byte-order mark decides, whatever the description says.
    const bool utf8Mark = head.substr(0, 3) == "\xEF\xBB\xBF";
    if (head.substr(0, 2) == "\xFF\xFE") return EncodingChoice{TextEncoding::Utf16LE, 2};
    if (head.substr(0, 2) == "\xFE\xFF") return EncodingChoice{TextEncoding::Utf16BE, 2};
    if (!utf8Mark && declared == CharacterSet::Unicode) {
        return EncodingChoice{TextEncoding::Utf16LE, 0};
    }

    // Whether a file is UTF-8 can only be known at its end, so the whole file
    // is checked before any row is handed out.
    Utf8Checker checker;
    while (true) {
        const size_t bad = checker.feed(head);
        if (bad != std::string_view::npos) break;
        if (head.empty()) {
            if (!checker.inCharacter())
                return EncodingChoice{TextEncoding::Utf8, utf8Mark ? 3u : 0u};
            break;
        }
        got = readFully(fd, buffer.data(), buffer.size());
        if (got < 0) return readError(path, errno);
        head = std::string_view(buffer.data(), static_cast<size_t>(got));
    }
    // A file that says it is UTF-8 but is not would reach the tables as
    // broken text; the user is told where instead.
    if (utf8Mark) {
        return Status::error(ErrorKind::Corrupt,
                             "文件“" + path + "”以 UTF-8 标记开头，但第 " +
                                 std::to_string(checker.lineNumber()) +
                                 " 行不是有效的 UTF-8 文本。请用文本编辑器检查并重新保存该文件。");
    }
    if (declared == CharacterSet::Utf8) {
        return Status::error(ErrorKind::Corrupt,
                             "文件“" + path + "”第 " + std::to_string(checker.lineNumber()) +
                                 " 行不是有效的 UTF-8 文本，但 schema.ini 说它是 UTF-8 编码。"
                                 "请检查文件的编码，或改正 schema.ini 中的 CharacterSet。");
    }
    // Text joined from a UTF-8 file and a GBK one cannot be read as either
    // without garbling one part (and keys in it would no longer match), and
    // the GBK lines of such a file cannot be told from UTF-8 reliably line by
    // line: the file is refused, naming a line of each kind.
    Result<uint64_t> utf8Line = firstSurelyUtf8Line(fd, path);
    if (!utf8Line) return utf8Line.status();
    if (*utf8Line != 0) {
        return Status::error(
            ErrorKind::Corrupt,
            "文件“" + path + "”混用了两种编码：第 " + std::to_string(*utf8Line) +
                " 行是 UTF-8 文字，第 " + std::to_string(checker.lineNumber()) +
                " 行却是 GBK（ANSI）文字。按任何一种编码读入都会有一部分变成乱码，"
                "关键字也会对不上。请用文本编辑器把这些行统一另存为 UTF-8 后再读入。");
    }
    return EncodingChoice{TextEncoding::Gb18030, 0};
}

Result<std::unique_ptr<TextDecoder>> TextDecoder::create(TextEncoding encoding, std::string path) {
    iconv_t converter = reinterpret_cast<iconv_t>(-1);
    if (encoding == TextEncoding::Gb18030) {
        converter = ::iconv_open("UTF-8", "GB18030");
        if (converter == reinterpret_cast<iconv_t>(-1)) {
            return Status::error(ErrorKind::Unsupported,
                                 "无法读取文件“" + path +
                                     "”：系统缺少 GB18030 编码转换支持（glibc 的 gconv 模块）。");
        }
    }
    return std::unique_ptr<TextDecoder>(new TextDecoder(encoding, std::move(path), converter));
}

TextDecoder::TextDecoder(TextEncoding encoding, std::string path, iconv_t converter)
    : encoding_(encoding), path_(std::move(path)), converter_(converter) {}

TextDecoder::~TextDecoder() {
    if (converter_ != reinterpret_cast<iconv_t>(-1)) ::iconv_close(converter_);
}

Status TextDecoder::notText(uint64_t lineNumber) const {
    return Status::error(ErrorKind::Corrupt, "文件“" + path_ + "”第 " + std::to_string(lineNumber) +
                                                 " 行含有无法识别的字节，不是 " +
                                                 encodingName(encoding_) +
                                                 " 文本。请确认选择的是文本文件（.csv 或 .txt）。");
}

Status TextDecoder::decode(std::string_view input, bool last, std::string& output) {
    switch (encoding_) {
        case TextEncoding::Utf8:
            output.append(input);
            return Status::ok();
        case TextEncoding::Utf16LE:
        case TextEncoding::Utf16BE:
            return decodeUtf16(input, last, output);
        case TextEncoding::Gb18030:
            return decodeGb18030(input, last, output);
    }
    return Status::ok();
}

std::string_view TextDecoder::withCarry(std::string_view input, std::string& joined) {
    if (carry_.empty()) return input;
    joined = carry_ + std::string(input);
    carry_.clear();
    return joined;
}

Status TextDecoder::decodeUtf16(std::string_view input, bool last, std::string& output) {
    std::string bytes;
    const std::string_view data = withCarry(input, bytes);
    const bool littleEndian = encoding_ == TextEncoding::Utf16LE;
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    const size_t n = data.size();
    auto unitAt = [&](size_t i) -> uint32_t {
        return littleEndian ? (p[i] | (p[i + 1] << 8)) : ((p[i] << 8) | p[i + 1]);
    };
    size_t i = 0;
    while (i + 2 <= n) {
        const uint32_t unit = unitAt(i);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 4 > n) break;  // the pair's second half is in the next chunk
            const uint32_t low = unitAt(i + 2);
            if (low < 0xDC00 || low > 0xDFFF) return notText(lineNumber_);
            appendUtf8(output, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
            i += 4;
            continue;
        }
        if (unit >= 0xDC00 && unit <= 0xDFFF) return notText(lineNumber_);
        if (unit == '\n') ++lineNumber_;
        appendUtf8(output, unit);
        i += 2;
    }
    carry_.assign(data.substr(i));
    if (last && !carry_.empty()) return notText(lineNumber_);
    return Status::ok();
}

Status TextDecoder::decodeGb18030(std::string_view input, bool last, std::string& output) {
    std::string bytes;
    const std::string_view data = withCarry(input, bytes);
    // GB18030 takes at most 4 bytes per character, UTF-8 at most 4 as well;
    // give iconv room for the worst case so it stops only on bad or split input.
    const size_t start = output.size();
    output.resize(start + data.size() * 2 + 16);
    char* in = const_cast<char*>(data.data());
    size_t inLeft = data.size();
    char* out = output.data() + start;
    size_t outLeft = output.size() - start;
    while (inLeft > 0) {
        const char* before = in;
        const size_t result = ::iconv(converter_, &in, &inLeft, &out, &outLeft);
        for (const char* q = before; q < in; ++q) lineNumber_ += *q == '\n';
        if (result != static_cast<size_t>(-1)) break;
        if (errno == EINVAL) {
            // A character cut at the chunk's end: finish it next time.
            carry_.assign(in, inLeft);
            break;
        }
        if (errno == E2BIG) {
            const size_t used = static_cast<size_t>(out - output.data());
            output.resize(output.size() + inLeft * 4 + 16);
            out = output.data() + used;
            outLeft = output.size() - used;
            continue;
        }
        output.resize(start);
        return notText(lineNumber_);
    }
    output.resize(static_cast<size_t>(out - output.data()));
    if (last && !carry_.empty()) return notText(lineNumber_);
    return Status::ok();
}

}  // namespace varnel::csv
