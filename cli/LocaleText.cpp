/*
 * Converts text between UTF-8 and the character set of the terminal's locale. terminalCharset
 * names that set, or returns an empty string when no conversion is called for; toUtf8 brings text
 * in, and CharsetBuffer converts output on its way to another stream buffer. Output collects in
 * buffer_ until overflow, sync or the destructor calls convert. Bytes that cannot be converted do
 * not stop the rest.
 */
#include "cli/LocaleText.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cerrno>
#include <cstring>

#include "common/Text.h"

namespace varnel::cli {
namespace {

// The bytes of an incomplete UTF-8 character at the end of [data, data+size).
size_t incompleteTail(const char* data, size_t size) {
    // Walks back from the end to the last lead byte. For a tail of E4 B8 the lead E4 announces
    // three bytes and two are present, so 2 is returned; with E4 B8 AD it is 0. The result is at
    // most 3.
    size_t back = 0;
    while (back < size && back < 4) {
        const unsigned char c = static_cast<unsigned char>(data[size - 1 - back]);
        if ((c & 0xC0) != 0x80) {
            const size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
            return length > back + 1 ? back + 1 : 0;
        }
        ++back;
    }
    return 0;
}

// The length of the UTF-8 character at `at`, or 0 when the bytes there are
// not one.
size_t utf8Length(const char* at, size_t left) {
    const unsigned char c = static_cast<unsigned char>(at[0]);
    const size_t length = c < 0x80         ? 1
                          : (c >> 5) == 6  ? 2
                          : (c >> 4) == 14 ? 3
                          : (c >> 3) == 30 ? 4
                                           : 0;
    if (length == 0 || length > left) return 0;
    for (size_t i = 1; i < length; ++i)
        if ((static_cast<unsigned char>(at[i]) & 0xC0) != 0x80) return 0;
    return length;
}

}  // namespace

std::string terminalCharset() {
    const char* previous = ::setlocale(LC_CTYPE, nullptr);
    // Copied, because the next setlocale call may overwrite the string it returned.
    const std::string saved = previous ? previous : "C";
    if (!::setlocale(LC_CTYPE, "")) return "";
    const std::string charset = ::nl_langinfo(CODESET);
    ::setlocale(LC_CTYPE, saved.c_str());
    const std::string folded = asciiLower(charset);
    // ansi_x3.4-1968 is the name glibc gives to ASCII, the set of the plain C locale.
    if (folded == "utf-8" || folded == "utf8" || folded == "ansi_x3.4-1968" ||
        folded == "us-ascii" || folded.empty())
        return "";
    return charset;
}

std::string toUtf8(const std::string& text, const std::string& charset) {
    iconv_t cd = ::iconv_open("UTF-8", charset.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return text;
    std::string out;
    char* in = const_cast<char*>(text.data());
    size_t left = text.size();
    char chunk[1024];
    while (left > 0) {
        char* to = chunk;
        size_t room = sizeof chunk;
        const size_t r = ::iconv(cd, &in, &left, &to, &room);
        out.append(chunk, static_cast<size_t>(to - chunk));
        // E2BIG only means that chunk is full, and the loop goes on. After other errors one byte
        // is copied, so each round makes progress.
        if (r == static_cast<size_t>(-1) && errno != E2BIG) {
            out.push_back(*in);  // not text in that charset: kept as it is
            ++in;
            --left;
        }
    }
    ::iconv_close(cd);
    return out;
}

CharsetBuffer::CharsetBuffer(std::streambuf* target, const std::string& charset)
    : target_(target), converter_(::iconv_open(charset.c_str(), "UTF-8")) {
    setp(buffer_, buffer_ + sizeof buffer_);
}

// Flushes what is left, so target_ must outlive this object.
CharsetBuffer::~CharsetBuffer() {
    convert(true);
    target_->pubsync();
    if (converter_ != reinterpret_cast<void*>(-1)) ::iconv_close(static_cast<iconv_t>(converter_));
}

bool CharsetBuffer::convert(bool all) {
    const size_t size = static_cast<size_t>(pptr() - pbase());
    // A character cut off at the end of the buffer waits for its remaining bytes, unless all is
    // set.
    const size_t keep = all ? 0 : incompleteTail(pbase(), size);
    size_t left = size - keep;
    char* in = pbase();
    if (converter_ == reinterpret_cast<void*>(-1)) {
        if (target_->sputn(in, static_cast<std::streamsize>(left)) !=
            static_cast<std::streamsize>(left))
            failed_ = true;
        left = 0;
        in += size - keep;
    }
    iconv_t cd = static_cast<iconv_t>(converter_);
    char out[4 * sizeof buffer_];
    while (left > 0) {
        char* to = out;
        size_t room = sizeof out;
        const size_t r = ::iconv(cd, &in, &left, &to, &room);
        const std::streamsize n = to - out;
        if (target_->sputn(out, n) != n) failed_ = true;
        if (r == static_cast<size_t>(-1) && errno != E2BIG) {
            // iconv stops at bad bytes and at characters the target set lacks; the length tells
            // them apart.
            const size_t length = utf8Length(in, left);
            if (length == 0) {
                // Not UTF-8: bytes of a file name in the terminal's own
                // encoding, passed on as they are.
                if (target_->sputc(*in) == traits_type::eof()) failed_ = true;
                ++in;
                --left;
            } else {
                // A character the charset lacks: '?'.
                if (target_->sputc('?') == traits_type::eof()) failed_ = true;
                in += length;
                left -= length;
            }
        }
    }
    // The held bytes move to the front, and pbump keeps the next write from covering them.
    std::memmove(buffer_, pbase() + size - keep, keep);
    setp(buffer_, buffer_ + sizeof buffer_);
    pbump(static_cast<int>(keep));
    return !failed_;
}

int CharsetBuffer::overflow(int c) {
    if (!convert(false)) return traits_type::eof();
    // A call with eof only asks for room, so nothing is stored and a value other than eof reports
    // success.
    if (c == traits_type::eof()) return traits_type::not_eof(c);
    *pptr() = static_cast<char>(c);
    pbump(1);
    return c;
}

int CharsetBuffer::sync() {
    if (!convert(true)) return -1;
    return target_->pubsync() == 0 && !failed_ ? 0 : -1;
}

}  // namespace varnel::cli
