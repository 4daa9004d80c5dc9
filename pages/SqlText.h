// Splicing outside text into statements.
//
// Paths from file dialogs and sheet names from workbooks go into statements
// inside brackets. A ']' in them is doubled so that the bracket cannot be
// closed early: a folder named "a];DATABASE=x" stays one path.
#pragma once

#include <string>

namespace varnel::pages {

inline std::string bracketed(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 2);
    for (char c : text) {
        out += c;
        if (c == ']') out += ']';
    }
    return out;
}

}  // namespace varnel::pages
