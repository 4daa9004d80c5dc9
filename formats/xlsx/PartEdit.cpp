/*
 * Turns a part's text into an edited copy by splicing, not by writing the XML anew.
 * PartEdit::parse sends the whole text through expat once, and Locator notes the byte offsets of
 * the tags down to the wanted depth. The editing methods then only queue work: insertions in
 * edits_, content for self-closing elements in expanded_, new attribute values in attributeEdits_.
 * result() sorts these and copies the text around them. Offsets refer to the unchanged text_, so
 * queuing one edit does not move another.
 */
#include "formats/xlsx/PartEdit.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "formats/xlsx/XlsxErrors.h"
#include "formats/xlsx/Xml.h"

namespace varnel::xlsx {

namespace {

// Records elements in document order. `parser` must be set before feeding, since the offsets come
// from its current event.
class Locator final : public XmlHandler {
  public:
    Locator(std::vector<LocatedElement>& out, int maxDepth) : out_(out), maxDepth_(maxDepth) {}
    XmlParser* parser = nullptr;

    void start(std::string_view, const char**) override {}
    void end(std::string_view) override {}

    void startQualified(const char* qname, const char** attributes) override {
        // Counted below maxDepth_ too, so that endQualified can tell which end tags belong to
        // recorded elements.
        ++depth_;
        if (depth_ > maxDepth_) return;
        LocatedElement e;
        e.qualifiedName = qname;
        e.name = std::string(localName(qname));
        e.depth = depth_;
        e.parent = stack_.empty() ? SIZE_MAX : stack_.back();
        e.start = parser->eventPosition();
        e.startLength = parser->eventLength();
        for (const char** a = attributes; *a; a += 2) e.attributes[a[0]] = a[1];
        // Holds indices rather than pointers, because out_ may move its elements as it grows.
        stack_.push_back(out_.size());
        out_.push_back(std::move(e));
    }
    void endQualified(const char*) override {
        if (depth_ <= maxDepth_) {
            LocatedElement& e = out_[stack_.back()];
            e.end = parser->eventPosition();
            // For "<a/>" expat reports the end as an event of no length just past the tag; a
            // written end tag has a length.
            e.selfClosing = parser->eventLength() == 0;
            stack_.pop_back();
        }
        --depth_;
    }

  private:
    std::vector<LocatedElement>& out_;
    int maxDepth_;
    int depth_ = 0;
    std::vector<size_t> stack_;
};

// Looks only at the first bytes and the declaration. Without a declared encoding the text counts
// as UTF-8, the XML default.
bool isUtf8Part(const std::string& text) {
    if (text.size() >= 2 && ((uint8_t(text[0]) == 0xFF && uint8_t(text[1]) == 0xFE) ||
                             (uint8_t(text[0]) == 0xFE && uint8_t(text[1]) == 0xFF))) {
        return false;
    }
    // A zero among the first two bytes means UTF-16 without a byte order mark: '<' is stored as 3C
    // 00 or 00 3C.
    if (text.size() >= 2 && (text[0] == 0 || text[1] == 0)) return false;
    // The second test allows for the three bytes of a UTF-8 byte order mark; the size check keeps
    // compare() from throwing on a short text.
    if (text.compare(0, 5, "<?xml") == 0 || (text.size() > 8 && text.compare(3, 5, "<?xml") == 0)) {
        const size_t close = text.find("?>");
        const std::string declaration = text.substr(0, close);
        const size_t enc = declaration.find("encoding");
        if (enc != std::string::npos) {
            std::string value;
            size_t i = declaration.find_first_of("\"'", enc);
            if (i != std::string::npos) {
                const size_t j = declaration.find(declaration[i], i + 1);
                value = declaration.substr(i + 1, j == std::string::npos ? 0 : j - i - 1);
            }
            for (char& c : value)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (value != "utf-8" && value != "utf8") return false;
        }
    }
    return true;
}

}  // namespace

Result<PartEdit> PartEdit::parse(std::string text, int maxDepth, const std::string& file,
                                 const std::string& part) {
    if (!isUtf8Part(text)) {
        return writeError(
            file, ErrorKind::Unsupported,
            "工作簿的部件“" + part +
                "”不是 UTF-8 编码，无法向其中添加工作表。请在 Excel 中打开并重新保存后再试。");
    }
    PartEdit edit;
    Locator locator(edit.elements_, maxDepth);
    XmlParser parser(locator, file, part);
    locator.parser = &parser;
    Status status = parser.feed(text.data(), text.size(), true);
    if (!status) return writeError(file, status.kind(), status.message());
    edit.text_ = std::move(text);
    return edit;
}

size_t PartEdit::find(std::string_view name, int depth) const {
    for (size_t i = 0; i < elements_.size(); ++i) {
        if (elements_[i].depth == depth && elements_[i].name == name) return i;
    }
    return SIZE_MAX;
}

std::string PartEdit::prefixOf(size_t element) const {
    const std::string& q = elements_[element].qualifiedName;
    const size_t colon = q.find(':');
    return colon == std::string::npos ? std::string() : q.substr(0, colon + 1);
}

void PartEdit::appendChild(size_t element, std::string xml) {
    const LocatedElement& e = elements_[element];
    if (e.selfClosing) {
        // There is no end tag to insert before, so the content waits until result() rewrites the
        // tag as a pair.
        expanded_[element] += xml;
        return;
    }
    // Appends to one element share this position; the running number keeps them in call order.
    edits_.push_back({e.end, 0, std::move(xml), static_cast<int>(edits_.size())});
}

void PartEdit::prependChild(size_t element, std::string xml) {
    const LocatedElement& e = elements_[element];
    if (e.selfClosing) {
        expanded_[element] = xml + expanded_[element];
        return;
    }
    edits_.push_back({e.start + e.startLength, 0, std::move(xml), static_cast<int>(edits_.size())});
}

void PartEdit::insertAfter(size_t element, std::string xml) {
    const LocatedElement& e = elements_[element];
    uint64_t at;
    if (e.selfClosing) {
        at = e.start + e.startLength;
    } else {
        // e.end is the '<' of the end tag, so its '>' must be found: in "<a>x</a>" the end is 4,
        // '>' is at 7 and the insertion goes to 8.
        const size_t close = text_.find('>', e.end);
        at = close == std::string::npos ? text_.size() : close + 1;
    }
    edits_.push_back({at, 0, std::move(xml), static_cast<int>(edits_.size())});
}

void PartEdit::setAttributeIfPresent(size_t element, const std::string& name,
                                     const std::string& value) {
    // The value is later written between the quotes as it stands, so the caller must pass it
    // already escaped.
    if (elements_[element].attributes.count(name)) attributeEdits_[element][name] = value;
}

std::string PartEdit::openTagOf(size_t element) const {
    const LocatedElement& e = elements_[element];
    std::string tag = text_.substr(e.start, e.startLength);
    auto it = attributeEdits_.find(element);
    if (it != attributeEdits_.end()) {
        for (const auto& [name, value] : it->second) {
            // name="old" or name='old', preceded by a blank.
            size_t at = 0;
            // A match counts only after a blank and before '=', so "x:count" does not pass for
            // "count". In <sst count="3"> the name is at 5, '=' at 10, the quotes at 11 and 13,
            // and the byte at 12 is replaced.
            while ((at = tag.find(name, at)) != std::string::npos) {
                const bool blankBefore =
                    at > 0 && std::isspace(static_cast<unsigned char>(tag[at - 1]));
                size_t i = at + name.size();
                while (i < tag.size() && std::isspace(static_cast<unsigned char>(tag[i]))) ++i;
                if (!blankBefore || i >= tag.size() || tag[i] != '=') {
                    at += name.size();
                    continue;
                }
                ++i;
                while (i < tag.size() && std::isspace(static_cast<unsigned char>(tag[i]))) ++i;
                if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\'')) break;
                const size_t close = tag.find(tag[i], i + 1);
                if (close == std::string::npos) break;
                tag.replace(i + 1, close - i - 1, value);
                break;
            }
        }
    }
    return tag;
}

std::string PartEdit::result() const {
    std::vector<Edit> edits = edits_;
    for (const auto& [element, _] : attributeEdits_) {
        // Expanded elements get their attribute values in the loop below, which rewrites the same
        // tag; doing both would replace those bytes twice.
        if (expanded_.count(element)) continue;
        const LocatedElement& e = elements_[element];
        edits.push_back({e.start, e.startLength, openTagOf(element), -1});
    }
    for (const auto& [element, content] : expanded_) {
        const LocatedElement& e = elements_[element];
        std::string tag = openTagOf(element);
        // "<a b='1'/>" -> "<a b='1'>" + content + "</a>"
        size_t slash = tag.rfind('/');
        if (slash != std::string::npos) tag = tag.substr(0, slash);
        while (!tag.empty() && std::isspace(static_cast<unsigned char>(tag.back()))) tag.pop_back();
        tag += ">" + content + "</" + e.qualifiedName + ">";
        edits.push_back({e.start, e.startLength, std::move(tag), -1});
    }
    std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) {
        return a.position < b.position || (a.position == b.position && a.order < b.order);
    });
    std::string out;
    out.reserve(text_.size() + 256);
    // First byte of text_ not yet copied: each applied edit copies the gap before it, adds its
    // text and steps over what it removes.
    uint64_t at = 0;
    for (const Edit& e : edits) {
        if (e.position < at) continue;  // overlapping edits cannot happen; be safe
        out.append(text_, at, e.position - at);
        out += e.inserted;
        at = e.position + e.removed;
    }
    out.append(text_, at, std::string::npos);
    return out;
}

}  // namespace varnel::xlsx
