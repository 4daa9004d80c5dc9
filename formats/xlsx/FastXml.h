// FastXml: a small XML tokenizer for sheet parts, several times faster than
// expat on the flat, regular XML every writer produces for sheet data.
//
// It takes UTF-8 documents with elements, attributes, text, the five
// predefined entities and character references, comments, processing
// instructions and CDATA sections, and checks that end tags match. Anything
// else (another encoding, a document type declaration, an unknown entity,
// invalid UTF-8, a tag it cannot read) makes feed() answer Unsupported; the
// caller then reads the part with expat (XmlParser), which takes or refuses
// everything with a precise message. It calls the same XmlHandler; names and
// attribute values are decoded in place in its own buffer.
#pragma once

#include <string>
#include <vector>

#include "formats/xlsx/Xml.h"

namespace varnel::xlsx {

class FastXmlParser {
  public:
    enum class Outcome { Ok, Unsupported };

    explicit FastXmlParser(XmlHandler& handler) : handler_(handler) {}
    // Parses `data` (the next bytes of the part); `last` with the final bytes.
    Outcome feed(const char* data, size_t size, bool last);

  private:
    // Tokenizes what the buffer holds; leaves an incomplete token for later.
    Outcome run(bool last);
    bool startTag(char* begin, char* end);  // between '<' and '>'
    bool endTag(char* begin, char* end);
    bool text(char* begin, char* end);

    XmlHandler& handler_;
    std::vector<char> buffer_;
    size_t start_ = 0;  // first byte not yet tokenized
    bool begun_ = false;
    bool rootSeen_ = false;
    std::vector<std::string> open_;  // names of the open elements
    std::vector<const char*> attributes_;
};

}  // namespace varnel::xlsx
