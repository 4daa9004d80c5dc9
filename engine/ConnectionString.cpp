/*
 * Parses connection text into a map of lower-cased keys and writes single values back in quotes
 * where needed. parse() moves one index left to right, item by item, and the first malformed item
 * fails the whole parse. get() and has() lower-case the key they are given, so it meets the stored
 * form.
 */
#include "engine/ConnectionString.h"

#include <cctype>

#include "common/Text.h"

namespace varnel::engine {
namespace {

// Returns a view into the caller's text. The casts matter because std::isspace is undefined for
// negative values, which UTF-8 bytes can be where char is signed.
std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

Status syntaxError(std::string_view text) {
    return Status::error(ErrorKind::Invalid, "连接字符串有误：“" + std::string(text) +
                                                 "”。请检查引号是否成对、每一项是否写成 键=值。");
}

}  // namespace

Result<ConnectionString> ConnectionString::parse(std::string_view text) {
    ConnectionString cs;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        std::size_t eq = text.find('=', i);
        std::size_t semi = text.find(';', i);
        // A ';' before the next '=' ends an item that has no '='. In "a=1;;b=2" the second pass
        // starts at 4 with semi 4 and eq 6, so the empty item is skipped.
        if (semi != std::string_view::npos && (eq == std::string_view::npos || semi < eq)) {
            // An empty item (";;" or a trailing ';') is allowed; text without '=' is not.
            if (!trim(text.substr(i, semi - i)).empty()) return syntaxError(text);
            i = semi + 1;
            continue;
        }
        if (eq == std::string_view::npos) {
            if (!trim(text.substr(i)).empty()) return syntaxError(text);
            break;
        }
        std::string key = asciiLower(trim(text.substr(i, eq - i)));
        if (key.empty()) return syntaxError(text);
        i = eq + 1;
        while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
        std::string value;
        if (i < n && (text[i] == '\'' || text[i] == '"')) {
            char q = text[i++];
            bool closed = false;
            while (i < n) {
                // Inside quotes only the opening quote character is special, so ';' is copied as
                // text. 'it''s' yields it's.
                if (text[i] == q) {
                    if (i + 1 < n && text[i + 1] == q) {
                        value += q;
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                value += text[i++];
            }
            if (!closed) return syntaxError(text);
            while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
            // Only blanks may stand between the closing quote and the ';', so 'a'b is an error.
            if (i < n && text[i] != ';') return syntaxError(text);
            if (i < n) ++i;
        } else {
            std::size_t end = text.find(';', i);
            if (end == std::string_view::npos) end = n;
            value = std::string(trim(text.substr(i, end - i)));
            i = end < n ? end + 1 : n;
        }
        // A repeated key overwrites the earlier value: "A=1;a=2" leaves a as 2.
        cs.pairs_[key] = value;
    }
    return cs;
}

std::string ConnectionString::get(std::string_view key, const std::string& fallback) const {
    auto it = pairs_.find(asciiLower(key));
    return it == pairs_.end() ? fallback : it->second;
}

bool ConnectionString::has(std::string_view key) const {
    return pairs_.count(asciiLower(key)) != 0;
}

std::string ConnectionString::quote(std::string_view value) {
    bool needs = value.find_first_of(";'\"") != std::string_view::npos ||
                 (!value.empty() && (std::isspace(static_cast<unsigned char>(value.front())) ||
                                     std::isspace(static_cast<unsigned char>(value.back()))));
    if (!needs) return std::string(value);
    // Double quotes are preferred; single ones are used when the value holds a double quote, and
    // then its own single quotes are doubled: a"b'c becomes 'a"b''c'.
    char q = value.find('"') == std::string_view::npos ? '"' : '\'';
    std::string out(1, q);
    for (char c : value) {
        if (c == q) out += q;
        out += c;
    }
    out += q;
    return out;
}

}  // namespace varnel::engine
