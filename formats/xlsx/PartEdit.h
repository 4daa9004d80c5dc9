// Small edits of a package part's XML text that keep every other byte: the
// elements of the first levels are located (start tag, end tag, attributes)
// by an expat pass over the text, then new elements are inserted before an
// element's end tag and count attributes are rewritten.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/Status.h"

namespace varnel::xlsx {

struct LocatedElement {
    std::string qualifiedName;            // as written, "x:sheets"
    std::string name;                     // local name
    int depth = 0;                        // 1 for the root
    size_t parent = SIZE_MAX;             // index into elements
    uint64_t start = 0, startLength = 0;  // the start tag's bytes
    uint64_t end = 0;                     // the end tag's first byte
    bool selfClosing = false;
    std::map<std::string, std::string> attributes;  // qualified names
};

class PartEdit {
  public:
    // Locates the elements of `text` down to `maxDepth`. Refuses parts that
    // are not UTF-8 (the edits are UTF-8) or not well-formed; messages name
    // `file` and `part`.
    static Result<PartEdit> parse(std::string text, int maxDepth, const std::string& file,
                                  const std::string& part);

    const std::vector<LocatedElement>& elements() const { return elements_; }
    // The first element named `name` (local name) at `depth`, or SIZE_MAX.
    size_t find(std::string_view name, int depth) const;
    // The element's namespace prefix with its colon ("x:"), or "".
    std::string prefixOf(size_t element) const;

    // Inserts `xml` as the element's last content.
    void appendChild(size_t element, std::string xml);
    // Inserts `xml` right after the element's start tag (as its first content).
    void prependChild(size_t element, std::string xml);
    // Inserts `xml` right after the element (after its end tag).
    void insertAfter(size_t element, std::string xml);
    // Sets attribute `name` of the element's start tag when it has one.
    void setAttributeIfPresent(size_t element, const std::string& name, const std::string& value);

    // The text with every edit applied.
    std::string result() const;

  private:
    struct Edit {
        uint64_t position;
        uint64_t removed;
        std::string inserted;
        int order;
    };
    std::string openTagOf(size_t element) const;

    std::string text_;
    std::vector<LocatedElement> elements_;
    std::vector<Edit> edits_;
    // Elements written self-closing that got content: their start tag is replaced.
    std::map<size_t, std::string> expanded_;
    std::map<size_t, std::map<std::string, std::string>> attributeEdits_;
};

}  // namespace varnel::xlsx
