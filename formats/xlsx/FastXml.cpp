/*
 * Parses XML that arrives in pieces and reports tags and text to handler_. feed() appends each
 * piece to buffer_, and run() consumes the constructs that are complete, leaving the rest from
 * start_ on for the next call. Names, values and text are decoded and terminated inside the
 * buffer, so the pointers a handler gets must not be kept after its call. Input outside the
 * supported subset gives Unsupported. Handler calls already made are not undone then and start_
 * has not moved on, so the parser must not be fed again.
 */
#include "formats/xlsx/FastXml.h"

#include <cstring>

namespace varnel::xlsx {

namespace {

// Bytes that end a name, and bytes that need a look in decode().
struct Tables {
    bool nameEnd[256] = {};
    bool special[256] = {};
    constexpr Tables() {
        // NUL ends a name because names reach the handler as C strings; startTag() then refuses
        // the tag.
        for (unsigned char c : {' ', '\t', '\n', '\r', '/', '>', '=', '<', '"', '\'', '\0'})
            nameEnd[c] = true;
        for (int c = 0; c < 0x20; ++c) special[c] = true;
        for (int c = 0x80; c < 0x100; ++c) special[c] = true;
        special[static_cast<unsigned char>('&')] = true;
        special[static_cast<unsigned char>('<')] = true;
    }
};
constexpr Tables kTables;

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Length of the valid UTF-8 sequence at p (p < end), 0 when invalid.
size_t utf8Length(const unsigned char* p, const unsigned char* end) {
    const unsigned char lead = *p;
    size_t length;
    uint32_t c;
    if (lead < 0x80) return 1;
    // 0xC0 and 0xC1 could only begin overlong forms, and leads from 0xF5 on would exceed 0x10FFFF.
    if (lead >= 0xC2 && lead < 0xE0) {
        length = 2;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead < 0xF0) {
        length = 3;
        c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead < 0xF5) {
        length = 4;
        c = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end is invalid. Pieces split inside a character do no harm, since
    // run() passes on only complete text, values and CDATA.
    if (static_cast<size_t>(end - p) < length) return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((p[k] & 0xC0) != 0x80) return 0;
        c = (c << 6) | (p[k] & 0x3F);
    }
    // Refuses overlong forms, surrogates and values past Unicode: E0 80 80 yields 0, below 0x800,
    // and F4 90 80 80 yields 0x110000.
    if ((length == 3 && (c < 0x800 || (c >= 0xD800 && c < 0xE000))) ||
        (length == 4 && (c < 0x10000 || c > 0x10FFFF))) {
        return 0;
    }
    return length;
}

// Does not check c; decode() has already limited it to allowed characters. 0x20AC becomes E2 82
// AC.
char* putUtf8(char* out, uint32_t c) {
    if (c < 0x80) {
        *out++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *out++ = static_cast<char>(0xC0 | (c >> 6));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (c >> 12));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (c >> 18));
        *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// Decodes entities and line ends of [begin, end) in place, checking UTF-8;
// returns the new end, or nullptr for something not taken. In attribute
// values (`attribute`), blanks of any kind become spaces, as XML says.
char* decode(char* begin, char* end, bool attribute) {
    // Writing in place works because no step makes the text longer: the shortest references, such
    // as "&lt;", take four bytes and give one. So out never overtakes p.
    char* out = begin;
    char* p = begin;
    // Plain bytes need no copying until the first that changes anything.
    while (p < end && !kTables.special[static_cast<unsigned char>(*p)]) ++p;
    out = p;
    while (p < end) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (!kTables.special[c]) {
            *out++ = *p++;
            continue;
        }
        if (c >= 0x80) {
            const size_t n = utf8Length(reinterpret_cast<unsigned char*>(p),
                                        reinterpret_cast<unsigned char*>(end));
            if (n == 0) return nullptr;
            // After a shortened entity the source and target can overlap, hence memmove.
            if (out != p) std::memmove(out, p, n);
            out += n;
            p += n;
            continue;
        }
        // Reached for attribute values, as run() lets a '<' inside quotes pass; element text is
        // already cut at '<'.
        if (c == '<') return nullptr;
        if (c == '&') {
            char* semicolon = static_cast<char*>(std::memchr(p, ';', static_cast<size_t>(end - p)));
            // The largest character, "&#x10FFFF;", has its semicolon at distance 9, so 12 leaves
            // room for a few leading zeros.
            if (!semicolon || semicolon - p > 12) return nullptr;
            const std::string_view name(p + 1, static_cast<size_t>(semicolon - p - 1));
            uint32_t code;
            if (name == "lt") {
                code = '<';
            } else if (name == "gt") {
                code = '>';
            } else if (name == "amp") {
                code = '&';
            } else if (name == "quot") {
                code = '"';
            } else if (name == "apos") {
                code = '\'';
            } else if (name.size() >= 2 && name[0] == '#') {
                code = 0;
                const bool hex = name[1] == 'x';
                const size_t first = hex ? 2 : 1;
                if (first >= name.size()) return nullptr;
                for (size_t k = first; k < name.size(); ++k) {
                    const char d = name[k];
                    uint32_t v;
                    if (d >= '0' && d <= '9')
                        v = static_cast<uint32_t>(d - '0');
                    else if (hex && d >= 'a' && d <= 'f')
                        v = static_cast<uint32_t>(d - 'a' + 10);
                    else if (hex && d >= 'A' && d <= 'F')
                        v = static_cast<uint32_t>(d - 'A' + 10);
                    else
                        return nullptr;
                    code = code * (hex ? 16 : 10) + v;
                    // Checking after each digit also keeps code from overflowing, as 0x10FFFF * 16
                    // + 15 still fits in 32 bits.
                    if (code > 0x10FFFF) return nullptr;
                }
                // Refuses NUL, which would cut a C string short, along with other control
                // characters, surrogates, 0xFFFE and 0xFFFF.
                const bool allowed = code == 0x9 || code == 0xA || code == 0xD ||
                                     (code >= 0x20 && code < 0xD800) ||
                                     (code >= 0xE000 && code < 0xFFFE) || code >= 0x10000;
                if (!allowed) return nullptr;
            } else {
                return nullptr;
            }
            // The result is not looked at again: "&amp;lt;" becomes "&lt;", and "&#10;" stays a
            // line feed even in an attribute.
            out = putUtf8(out, code);
            p = semicolon + 1;
            continue;
        }
        // Control characters: tab, line feed, carriage return only.
        if (c == '\r') {
            *out++ = attribute ? ' ' : '\n';
            ++p;
            // A CR LF pair counts as one line end, so "a\r\nb" becomes "a\nb".
            if (p < end && *p == '\n') ++p;
            continue;
        }
        if (c == '\n' || c == '\t') {
            *out++ = attribute ? ' ' : static_cast<char>(c);
            ++p;
            continue;
        }
        return nullptr;
    }
    return out;
}

inline bool isNameChar(char c) {
    return !kTables.nameEnd[static_cast<unsigned char>(c)];
}

}  // namespace

// A piece may end anywhere, even inside a tag or a character. The final call must set `last`,
// since only then are leftovers and unclosed elements refused.
FastXmlParser::Outcome FastXmlParser::feed(const char* data, size_t size, bool last) {
    if (start_ > 0 && start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    } else if (start_ > (1u << 16)) {
        // Erasing moves the unread bytes to the front, so it waits until more than 64 KiB have
        // been consumed instead of happening on each call.
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
        start_ = 0;
    }
    buffer_.insert(buffer_.end(), data, data + size);
    if (!begun_) {
        // Waits for enough bytes to see a byte-order mark, unless the input ends here.
        if (buffer_.size() < 4 && !last) return Outcome::Ok;
        begun_ = true;
        const unsigned char* b = reinterpret_cast<const unsigned char*>(buffer_.data());
        // A zero among the first two bytes means UTF-16 or UTF-32, where '<' is 3C 00 or 00 3C; FE
        // and FF begin their marks.
        if (buffer_.size() >= 2 && (b[0] == 0 || b[1] == 0 || b[0] == 0xFE || b[0] == 0xFF))
            return Outcome::Unsupported;  // UTF-16 and the like
        if (buffer_.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) start_ = 3;
    }
    return run(last);
}

FastXmlParser::Outcome FastXmlParser::run(bool last) {
    // Fetched anew on each run, because appending in feed() may have moved the buffer.
    char* const base = buffer_.data();
    char* p = base + start_;
    char* const end = base + buffer_.size();
    while (p < end) {
        if (*p != '<') {
            char* lt = static_cast<char*>(std::memchr(p, '<', static_cast<size_t>(end - p)));
            if (!lt) {
                // Text with no '<' after it waits for more input, so decode() never sees half an
                // entity, half a character or a CR parted from its LF.
                if (!last) break;
                lt = end;
            }
            if (!text(p, lt)) return Outcome::Unsupported;
            p = lt;
            continue;
        }
        if (end - p < 2) break;
        const char kind = p[1];
        if (kind == '!') {
            // Nine bytes are the length of "<![CDATA[", the longer opening compared below, so both
            // comparisons stay inside the buffer.
            if (end - p < 9) {
                if (last) return Outcome::Unsupported;
                break;
            }
            if (std::memcmp(p, "<!--", 4) == 0) {
                const char* close = static_cast<const char*>(
                    memmem(p + 4, static_cast<size_t>(end - p - 4), "-->", 3));
                // An unclosed comment is searched again from its start on the next call; at the
                // end of input the check after the loop refuses it.
                if (!close) break;
                p = const_cast<char*>(close) + 3;
                continue;
            }
            if (std::memcmp(p, "<![CDATA[", 9) == 0) {
                // CDATA counts as text, which must lie inside the root element.
                if (open_.empty()) return Outcome::Unsupported;
                char* close =
                    static_cast<char*>(memmem(p + 9, static_cast<size_t>(end - p - 9), "]]>", 3));
                if (!close) break;
                // Taken as it is (no entities), but checked as UTF-8.
                for (unsigned char* q = reinterpret_cast<unsigned char*>(p + 9);
                     q < reinterpret_cast<unsigned char*>(close);) {
                    const size_t n = utf8Length(q, reinterpret_cast<unsigned char*>(close));
                    if (n == 0 || (*q < 0x20 && *q != '\t' && *q != '\n' && *q != '\r'))
                        return Outcome::Unsupported;
                    q += n;
                }
                // The text of one element can arrive in several calls, for example before, inside
                // and after a CDATA section, so a handler has to join the parts.
                handler_.text(p + 9, static_cast<int>(close - p - 9));
                p = close + 3;
                continue;
            }
            return Outcome::Unsupported;  // a document type declaration
        }
        if (kind == '?') {
            const char* close =
                static_cast<const char*>(memmem(p + 2, static_cast<size_t>(end - p - 2), "?>", 2));
            if (!close) break;
            const std::string_view instruction(p + 2, static_cast<size_t>(close - p - 2));
            // Only the XML declaration is examined; other processing instructions are skipped.
            // Without an encoding the text is taken as UTF-8, the default of XML.
            if (instruction.compare(0, 4, "xml ") == 0 || instruction == "xml") {
                const size_t encoding = instruction.find("encoding");
                if (encoding != std::string_view::npos) {
                    const size_t quote = instruction.find_first_of("\"'", encoding);
                    if (quote == std::string_view::npos) return Outcome::Unsupported;
                    const size_t closeQuote = instruction.find(instruction[quote], quote + 1);
                    if (closeQuote == std::string_view::npos) return Outcome::Unsupported;
                    std::string value(instruction.substr(quote + 1, closeQuote - quote - 1));
                    for (char& c : value)
                        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                    if (value != "utf-8" && value != "utf8") return Outcome::Unsupported;
                }
            }
            p = const_cast<char*>(close) + 2;
            continue;
        }
        // A start or end tag: find its '>' outside quoted values.
        char* q = p + 1;
        // Holds the open quote character or 0, so the '>' in <a b="x>y"> does not end the tag.
        char quote = 0;
        while (q < end) {
            const char c = *q;
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                break;
            } else if (c == '<') {
                return Outcome::Unsupported;
            }
            ++q;
        }
        // An incomplete tag stays untouched in the buffer. Scanning it again is possible because
        // startTag() and endTag() write into it only once its '>' is present.
        if (q >= end) {
            if (last) return Outcome::Unsupported;
            break;
        }
        const bool ok = kind == '/' ? endTag(p + 2, q) : startTag(p + 1, q);
        if (!ok) return Outcome::Unsupported;
        p = q + 1;
    }
    // p is the first byte not consumed, and the next run continues there.
    start_ = static_cast<size_t>(p - base);
    if (last) {
        // A finished document has no bytes left over, no open element and a root, so empty input
        // is refused too.
        if (start_ != buffer_.size() || !open_.empty() || !rootSeen_) return Outcome::Unsupported;
    }
    return Outcome::Ok;
}

// Takes what lies between '<' and '>'. attributes_ becomes a list of name and value pointers in
// turn, closed by a nullptr.
bool FastXmlParser::startTag(char* begin, char* end) {
    bool empty = false;
    // A value that ends in a slash is not mistaken for this, because its closing quote comes last.
    if (end > begin && end[-1] == '/') {
        empty = true;
        --end;
    }
    char* p = begin;
    while (p < end && isNameChar(*p)) ++p;
    if (p == begin) return false;
    char* const nameEnd = p;
    attributes_.clear();
    while (true) {
        while (p < end && isSpace(*p)) ++p;
        if (p >= end) break;
        if (p == nameEnd) return false;  // no blank before an attribute
        char* attrName = p;
        while (p < end && isNameChar(*p)) ++p;
        if (p == attrName) return false;
        char* attrNameEnd = p;
        while (p < end && isSpace(*p)) ++p;
        if (p >= end || *p != '=') return false;
        ++p;
        while (p < end && isSpace(*p)) ++p;
        if (p >= end || (*p != '"' && *p != '\'')) return false;
        const char quote = *p++;
        char* value = p;
        char* close = static_cast<char*>(std::memchr(p, quote, static_cast<size_t>(end - p)));
        if (!close) return false;
        // The decoded value is never longer than the raw one, so its terminator falls on the
        // closing quote or before it. The name is terminated only now, as its end may be the '='
        // that was still to be read.
        char* valueEnd = decode(value, close, true);
        if (!valueEnd) return false;
        *attrNameEnd = '\0';
        *valueEnd = '\0';
        attributes_.push_back(attrName);
        attributes_.push_back(value);
        p = close + 1;
        // Values must be parted by a blank: a="1"b="2" is refused.
        if (p < end && !isSpace(*p)) return false;
    }
    // The element name is terminated only after the loop, since a NUL in place of the blank behind
    // it would stop the blank skipping there.
    attributes_.push_back(nullptr);
    *nameEnd = '\0';
    if (open_.empty()) {
        if (rootSeen_) return false;  // a second root
        rootSeen_ = true;
    }
    handler_.startQualified(begin, attributes_.data());
    if (empty) {
        // An empty element ends at once and never enters open_.
        handler_.endQualified(begin);
    } else {
        open_.emplace_back(begin, static_cast<size_t>(nameEnd - begin));
    }
    return true;
}

// Accepts blanks after the name, as in "</row >", but not before it. The name must equal the
// innermost open element, which keeps the nesting correct.
bool FastXmlParser::endTag(char* begin, char* end) {
    while (end > begin && isSpace(end[-1])) --end;
    if (open_.empty() || open_.back().size() != static_cast<size_t>(end - begin) ||
        std::memcmp(open_.back().data(), begin, static_cast<size_t>(end - begin)) != 0) {
        return false;
    }
    *end = '\0';
    handler_.endQualified(begin);
    open_.pop_back();
    return true;
}

bool FastXmlParser::text(char* begin, char* end) {
    // Between the top-level constructs only blanks may stand, such as the line end after the XML
    // declaration; they are not reported.
    if (open_.empty()) {
        for (char* p = begin; p < end; ++p)
            if (!isSpace(*p)) return false;  // text outside the root
        return true;
    }
    char* decodedEnd = decode(begin, end, false);
    if (!decodedEnd) return false;
    if (decodedEnd > begin) handler_.text(begin, static_cast<int>(decodedEnd - begin));
    return true;
}

}  // namespace varnel::xlsx
