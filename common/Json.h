// Writing JSON by hand: a text as a JSON string.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace varnel {

// `text` (UTF-8) as a JSON string, quotes included: quote and backslash
// escaped, line breaks and tabs as \n \r \t, other control characters as
// \u00XX, everything else as it is.
inline std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (u < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

}  // namespace varnel
