/*
 * Drives expat over package parts and converts cell text between its stored form and plain UTF-8.
 * parseEntry() reads a zip entry block by block into feed(); expat then calls the static
 * callbacks, which find the parser through the user data pointer and pass each event to the
 * XmlHandler. A handler can end the parse early with stop(), whose status feed() then returns
 * instead of expat's own error. appendDecoded() reverses the _xHHHH_ escapes that appendEscaped()
 * writes.
 */
#include "formats/xlsx/Xml.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "formats/xlsx/XlsxErrors.h"

namespace varnel::xlsx {

// Expat passes names and values alternately in one array that ends with a null pointer, hence the
// step of two.
const char* attribute(const char** attributes, std::string_view name) {
    for (const char** a = attributes; *a; a += 2) {
        // Checking for the terminator makes the match exact: without it, a search for "r" would
        // also accept "ref". The index stays inside the string because the first name.size()
        // characters have already matched.
        if (std::strncmp(a[0], name.data(), name.size()) == 0 && a[0][name.size()] == 0)
            return a[1];
    }
    return nullptr;
}

const char* prefixedAttribute(const char** attributes, std::string_view name) {
    for (const char** a = attributes; *a; a += 2) {
        const char* colon = std::strchr(a[0], ':');
        // Namespace declarations have a colon too; without the exclusion, xmlns:id="..." would be
        // returned for "id". The prefix itself is not compared, so the first prefixed match wins.
        if (colon && name == colon + 1 && std::strncmp(a[0], "xmlns:", 6) != 0) return a[1];
    }
    return nullptr;
}

XmlParser::XmlParser(XmlHandler& handler, std::string file, std::string part)
    : handler_(handler), file_(std::move(file)), part_(std::move(part)) {
    parser_ = XML_ParserCreate(nullptr);
    // The callbacks get this address back as `self`, so the object must stay where it is while the
    // parser lives; copying is deleted for that reason.
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, &XmlParser::onStart, &XmlParser::onEnd);
    XML_SetCharacterDataHandler(parser_, &XmlParser::onText);
    XML_SetStartDoctypeDeclHandler(parser_, &XmlParser::onDoctype);
}

XmlParser::~XmlParser() {
    XML_ParserFree(parser_);
}

void XmlParser::onStart(void* self, const char* name, const char** attributes) {
    auto* p = static_cast<XmlParser*>(self);
    p->handler_.startQualified(name, attributes);
}

void XmlParser::onEnd(void* self, const char* name) {
    auto* p = static_cast<XmlParser*>(self);
    p->handler_.endQualified(name);
}

void XmlParser::onText(void* self, const char* text, int length) {
    static_cast<XmlParser*>(self)->handler_.text(text, length);
}

// Expat reports the declaration before it reads the internal subset, so the parse ends before an
// entity can be declared. Expat counts columns from 0, and the message from 1.
void XmlParser::onDoctype(void* self, const char*, const char*, const char*, int) {
    auto* p = static_cast<XmlParser*>(self);
    p->stop(readError(p->file_, ErrorKind::Corrupt,
                      problem::badXml(p->part_, XML_GetCurrentLineNumber(p->parser_),
                                      XML_GetCurrentColumnNumber(p->parser_) + 1)));
}

// Keeps the first reason if called again. XML_FALSE makes the stop final, so the parse cannot be
// resumed.
void XmlParser::stop(Status why) {
    if (stopStatus_.isOk()) stopStatus_ = std::move(why);
    XML_StopParser(parser_, XML_FALSE);
}

uint64_t XmlParser::eventPosition() const {
    return static_cast<uint64_t>(XML_GetCurrentByteIndex(parser_));
}

uint64_t XmlParser::eventLength() const {
    return static_cast<uint64_t>(XML_GetCurrentByteCount(parser_));
}

// Pass `last` with the final block, which may be empty. The loop tests the size at its end so that
// even an empty block reaches expat, which can then report a document that ends too early.
Status XmlParser::feed(const char* data, size_t size, bool last) {
    if (!stopStatus_.isOk()) return stopStatus_;
    while (true) {
        // Expat takes an int length, so larger blocks are split. With last set, 1.5 GiB goes as 1
        // GiB with final false, then 0.5 GiB with final true.
        const int chunk = static_cast<int>(std::min<size_t>(size, 1 << 30));
        const bool final = last && static_cast<size_t>(chunk) == size;
        if (XML_Parse(parser_, data, chunk, final ? 1 : 0) != XML_STATUS_OK) {
            // A stop also makes XML_Parse() fail, so the handler's reason has to be looked at
            // before expat's position is reported as bad XML.
            if (!stopStatus_.isOk()) return stopStatus_;
            return readError(file_, ErrorKind::Corrupt,
                             problem::badXml(part_, XML_GetCurrentLineNumber(parser_),
                                             XML_GetCurrentColumnNumber(parser_) + 1));
        }
        if (!stopStatus_.isOk()) return stopStatus_;
        data += chunk;
        size -= static_cast<size_t>(chunk);
        if (size == 0) break;
    }
    return Status::ok();
}

Status XmlParser::parseEntry(const ZipReader& zip, size_t index, XmlHandler& handler,
                             uint64_t maxSize, XmlParser** parserOut) {
    auto stream = zip.openEntry(index, maxSize);
    if (!stream) return stream.status();
    XmlParser parser(handler, zip.displayName(), zip.entries()[index].name);
    // Set before the first read, so a handler can call stop() or eventPosition() from its first
    // event. It points to a local object and is usable only while this call runs.
    if (parserOut) *parserOut = &parser;
    std::unique_ptr<char[]> buffer(new char[1 << 16]);
    for (;;) {
        auto got = (*stream)->read(buffer.get(), 1 << 16);
        if (!got) return got.status();
        // A read of 0 bytes marks the end of the entry and is still fed, as the empty last block.
        Status status = parser.feed(buffer.get(), *got, *got == 0);
        if (!status) return status;
        if (*got == 0) break;
    }
    if (parserOut) *parserOut = nullptr;
    return Status::ok();
}

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The code unit of an _xHHHH_ escape at `text[i]`, or -1.
int escapeAt(std::string_view text, size_t i) {
    if (i + 7 > text.size() || text[i] != '_' || text[i + 1] != 'x' || text[i + 6] != '_')
        return -1;
    int value = 0;
    for (size_t k = i + 2; k < i + 6; ++k) {
        const int h = hexValue(text[k]);
        if (h < 0) return -1;
        value = value * 16 + h;
    }
    return value;
}

// Writes UTF-8 in one to four bytes: 0x20AC becomes E2 82 AC. Callers must replace surrogates
// beforehand, as they are not checked here.
void appendCodePoint(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Decodes one UTF-8 sequence at text[i]; returns its length, or 0 when it is
// not valid UTF-8.
size_t decodeUtf8(std::string_view text, size_t i, uint32_t& c) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = b(i);
    size_t length;
    if (lead < 0x80) {
        c = lead;
        return 1;
    } else if (lead >= 0xC2 && lead < 0xE0) {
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
    if (i + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        c = (c << 6) | (b(i + k) & 0x3F);
    }
    // The lead byte alone cannot rule out overlong three- and four-byte forms, surrogates, or
    // values above U+10FFFF, so the finished value is checked. On failure `c` may hold a partial
    // value.
    if ((length == 3 && (c < 0x800 || (c >= 0xD800 && c < 0xE000))) ||
        (length == 4 && (c < 0x10000 || c > 0x10FFFF))) {
        return 0;
    }
    return length;
}

}  // namespace

void appendDecoded(std::string& out, std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const size_t underscore = text.find("_x", i);
        if (underscore == std::string_view::npos) break;
        out.append(text.data() + i, underscore - i);
        int unit = escapeAt(text, underscore);
        if (unit < 0) {
            // Not an escape: both characters are kept and the search resumes behind them.
            out.append("_x");
            i = underscore + 2;
            continue;
        }
        i = underscore + 7;
        uint32_t code = static_cast<uint32_t>(unit);
        // Characters above U+FFFF are stored as two escapes in a row. "_xD83D__xDE00_" gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. If no low half follows, that next text is not
        // consumed, and the lone half becomes U+FFFD.
        if (code >= 0xD800 && code < 0xDC00) {
            const int low = escapeAt(text, i);
            if (low >= 0xDC00 && low < 0xE000) {
                code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<uint32_t>(low) - 0xDC00);
                i += 7;
            } else {
                code = 0xFFFD;
            }
        } else if (code >= 0xDC00 && code < 0xE000) {
            code = 0xFFFD;
        }
        appendCodePoint(out, code);
    }
    out.append(text.data() + i, text.size() - i);
}

namespace {

// kCellText selects the cell rules, with _xHHHH_ escapes, or the attribute rules without them.
// Ordinary characters are only counted and then copied as a run; every special character flushes
// the run, writes its replacement, advances `i` and restarts the run there.
template <bool kCellText>
void appendEscapedImpl(std::string& out, std::string_view text) {
    size_t i = 0;
    size_t plain = 0;  // start of the run not yet copied
    const auto flush = [&](size_t upTo) { out.append(text.data() + plain, upTo - plain); };
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x80 && c != '&' && c != '<' && c != '>' && c != '"' && c != '_') {
            ++i;
            continue;
        }
        flush(i);
        if (c >= 0x80) {
            uint32_t code;
            const size_t length = decodeUtf8(text, i, code);
            if (length == 0) {
                out.append("\xEF\xBF\xBD");
                // Only one byte is skipped, so a valid character right after a bad byte survives.
                ++i;
            } else {
                // Valid UTF-8, but XML does not allow these two characters.
                if (code == 0xFFFE || code == 0xFFFF) {
                    if (kCellText) {
                        char buf[8];
                        std::snprintf(buf, sizeof buf, "_x%04X_", code);
                        out.append(buf);
                    } else {
                        out.append("\xEF\xBF\xBD");
                    }
                } else {
                    out.append(text.data() + i, length);
                }
                i += length;
            }
        } else if (c == '&') {
            out.append("&amp;");
            ++i;
        } else if (c == '<') {
            out.append("&lt;");
            ++i;
        } else if (c == '>') {
            out.append("&gt;");
            ++i;
        } else if (c == '"') {
            out.append("&quot;");
            ++i;
        } else if (c == '_') {
            // Cell text that really contains "_x000D_" is written as "_x005F_x000D_", which
            // appendDecoded() turns back into the same text. Other underscores stay as they are.
            if (kCellText && escapeAt(text, i) >= 0) {
                out.append("_x005F_");
            } else {
                out.push_back('_');
            }
            ++i;
        } else if (c == '\t' || c == '\n') {
            if (kCellText) {
                out.push_back(static_cast<char>(c));
            } else {
                // XML readers normalize a literal tab or line break in an attribute to a space; a
                // character reference survives.
                out.append(c == '\t' ? "&#9;" : "&#10;");
            }
            ++i;
        } else {
            // Other control characters. A carriage return goes as a
            // character reference (XML readers turn a literal CR LF into LF);
            // the rest cannot be in XML at all and take Excel's escape.
            if (c == '\r') {
                out.append("&#13;");
            } else if (kCellText) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "_x%04X_", c);
                out.append(buf);
            }
            ++i;
        }
        plain = i;
    }
    flush(i);
}

}  // namespace

void appendEscaped(std::string& out, std::string_view text) {
    appendEscapedImpl<true>(out, text);
}

void appendAttributeEscaped(std::string& out, std::string_view text) {
    appendEscapedImpl<false>(out, text);
}

}  // namespace varnel::xlsx
