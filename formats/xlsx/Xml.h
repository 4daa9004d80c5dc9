// XML of the package parts, through expat, streamed from the zip entries.
//
// Parts are parsed without namespace processing: elements are matched by
// their local name (the part after a prefix), which is what every writer's
// parts need ("x:sheetData" and "sheetData" alike). A document type
// declaration is refused (no workbook part has one, and entity tricks need
// one). Texts of cells and shared strings may carry the _xHHHH_ escapes of
// characters XML cannot hold; decodeEscapes() turns them back.
#pragma once

#include <expat.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "common/Status.h"
#include "formats/xlsx/Zip.h"

namespace varnel::xlsx {

// The local part of a qualified name.
inline std::string_view localName(const char* name) {
    const char* start = name;
    const char* p = name;
    for (; *p; ++p) {
        if (*p == ':') start = p + 1;
    }
    return std::string_view(start, static_cast<size_t>(p - start));
}

// The value of the unprefixed attribute `name`, or nullptr.
const char* attribute(const char** attributes, std::string_view name);
// The value of the attribute whose local name is `name` and that has a
// prefix (r:id), or nullptr.
const char* prefixedAttribute(const char** attributes, std::string_view name);

class XmlHandler {
  public:
    virtual ~XmlHandler() = default;
    virtual void start(std::string_view name, const char** attributes) = 0;
    virtual void end(std::string_view name) = 0;
    virtual void text(const char*, int) {}
    // With the names as written ("x:sheet"); by default the local name goes
    // to start() / end().
    virtual void startQualified(const char* name, const char** attributes) {
        start(localName(name), attributes);
    }
    virtual void endQualified(const char* name) { end(localName(name)); }
};

class XmlParser {
  public:
    // Messages name `file` and `part`.
    XmlParser(XmlHandler& handler, std::string file, std::string part);
    ~XmlParser();
    XmlParser(const XmlParser&) = delete;
    XmlParser& operator=(const XmlParser&) = delete;

    Status feed(const char* data, size_t size, bool last);
    // Stops the parse from inside a handler; feed() returns `why`.
    void stop(Status why);
    bool stopped() const { return !stopStatus_.isOk(); }
    // Byte position and length in the part of the event being handled.
    uint64_t eventPosition() const;
    uint64_t eventLength() const;

    const std::string& part() const { return part_; }

    // Streams a whole entry through `handler`.
    static Status parseEntry(const ZipReader& zip, size_t index, XmlHandler& handler,
                             uint64_t maxSize = limits::kMaxEntrySize,
                             XmlParser** parserOut = nullptr);

  private:
    static void onStart(void* self, const char* name, const char** attributes);
    static void onEnd(void* self, const char* name);
    static void onText(void* self, const char* text, int length);
    static void onDoctype(void* self, const char*, const char*, const char*, int);

    XmlHandler& handler_;
    std::string file_;
    std::string part_;
    XML_Parser parser_;
    Status stopStatus_;
};

// Appends `text` with its _xHHHH_ escapes decoded.
void appendDecoded(std::string& out, std::string_view text);
// Appends `text` escaped for element content or an attribute value: & < > "
// as entities, carriage returns as &#13;, other characters XML cannot hold as
// _xHHHH_, a literal "_xHHHH_" that would read as an escape with its
// underscore escaped (_x005F_xHHHH_). Invalid UTF-8 becomes U+FFFD.
void appendEscaped(std::string& out, std::string_view text);
// The same for attribute values of package parts (no _xHHHH_ escapes there).
void appendAttributeEscaped(std::string& out, std::string_view text);

}  // namespace varnel::xlsx
