/*
 * Cuts SQL text into tokens in one pass from left to right. The first byte at each position
 * chooses the branch (bracket, quote, number, word or symbol), and each branch either moves past
 * what it read or ends the call with an error for the user. Bracketed text with a semicolon and a
 * dot after it becomes a single External token together with the table name that follows, its
 * options split up by parseExternalSpec. Keywords are not told apart from other words here; that
 * is left to Token::isWord.
 */
#include "engine/sql/Tokenizer.h"

#include <cctype>

#include "common/Text.h"

namespace varnel::engine::sql {
namespace {

// Bytes from 0x80 up count as word bytes, so a UTF-8 name stays whole without being decoded. This
// takes in non-ASCII punctuation too, which joins the word next to it.
bool isWordByte(unsigned char c) {
    return std::isalnum(c) || c == '_' || c == '$' || c >= 0x80;
}

// The result points into the caller's bytes. The casts matter because isspace is undefined for
// negative char values.
std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

Status error(std::string message) {
    return Status::error(ErrorKind::Invalid, std::move(message));
}

// Reads a bracketed name starting at s[i] == '['; leaves i after the ']'.
bool readBracket(std::string_view s, std::size_t& i, std::string& out) {
    // Appends to out, so callers pass an empty string.
    ++i;
    while (i < s.size()) {
        if (s[i] == ']') {
            // A doubled bracket stands for one: [a]]b] reads as a]b.
            if (i + 1 < s.size() && s[i + 1] == ']') {
                out += ']';
                i += 2;
                continue;
            }
            ++i;
            return true;
        }
        out += s[i++];
    }
    return false;
}

}  // namespace

bool Token::isWord(std::string_view upperKeyword) const {
    // A bracketed [SELECT] is a Name, not a Word, and so never matches a keyword. Only the token's
    // side is folded, so the keyword must be given in upper case.
    if (kind != TokenKind::Word || text.size() != upperKeyword.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (asciiUpper(text[i]) != upperKeyword[i]) return false;
    return true;
}

// Leaves the table empty for the caller to fill in. For example, Text;HDR=Yes;DATABASE=x;y gives
// the driver Text, HDR as Yes and DATABASE as x;y.
ExternalTable parseExternalSpec(std::string_view spec) {
    ExternalTable t;
    std::size_t semi = spec.find(';');
    t.driver = std::string(trim(spec.substr(0, semi)));
    if (semi == std::string_view::npos) return t;
    std::string_view rest = spec.substr(semi + 1);
    while (!rest.empty()) {
        std::size_t end = rest.find(';');
        std::string_view item = rest.substr(0, end);
        std::size_t eq = item.find('=');
        std::string key = asciiUpper(trim(item.substr(0, eq)));
        if (key == "DATABASE" && eq != std::string_view::npos) {
            // The path is the rest of the brackets, whatever it holds.
            std::size_t at = static_cast<std::size_t>(item.data() - rest.data()) + eq + 1;
            // Cut from rest, not from item, which stops at the next semicolon. The path is not
            // trimmed, and nothing after it is read as an option, so DATABASE has to come last.
            t.options[key] = std::string(rest.substr(at));
            break;
        }
        // Empty items, as between two semicolons, are skipped; an option without an equals sign is
        // stored with an empty value, and a repeated key keeps the last one.
        if (!key.empty())
            t.options[key] = eq == std::string_view::npos ? std::string()
                                                          : std::string(trim(item.substr(eq + 1)));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return t;
}

Result<std::vector<Token>> tokenize(std::string_view s) {
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (std::isspace(c)) {
            ++i;
            continue;
        }
        Token t;
        t.offset = i;
        if (c == '[') {
            std::string name;
            if (!readBracket(s, i, name))
                return error("SQL 语句中的方括号没有闭合（从第 " + std::to_string(t.offset + 1) +
                             " 个字节起）。请检查语句。");
            // A semicolon alone is not enough: without the dot after it, [a;b] is an ordinary
            // name.
            if (name.find(';') != std::string::npos && i < s.size() && s[i] == '.') {
                t.kind = TokenKind::External;
                t.external = parseExternalSpec(name);
                ++i;
                if (i < s.size() && s[i] == '[') {
                    std::string table;
                    if (!readBracket(s, i, table))
                        return error("外部表名的方括号没有闭合。请检查语句。");
                    t.external.table = table;
                } else {
                    // Without brackets the table runs to the next whitespace, so the dot in a.csv
                    // stays part of it, as would a comma or parenthesis.
                    std::size_t b = i;
                    while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i]))) ++i;
                    t.external.table = std::string(s.substr(b, i - b));
                }
                if (t.external.table.empty())
                    return error("外部表“" + name + "”后面缺少表名。请检查语句。");
                t.text = name;
            } else {
                t.kind = TokenKind::Name;
                t.text = name;
            }
        } else if (c == '\'' || c == '"') {
            char q = static_cast<char>(c);
            ++i;
            bool closed = false;
            while (i < s.size()) {
                if (s[i] == q) {
                    // A doubled quote stands for one: 'it''s' gives it's.
                    if (i + 1 < s.size() && s[i + 1] == q) {
                        t.text += q;
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                t.text += s[i++];
            }
            if (!closed) return error("SQL 语句中的引号没有闭合。请检查语句。");
            t.kind = TokenKind::String;
        } else if (std::isdigit(c) || (c == '.' && i + 1 < s.size() &&
                                       std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
            // A sign in front is not part of the number; it comes out as its own Punct token.
            std::size_t b = i;
            while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
            if (i < s.size() && s[i] == '.') {
                ++i;
                while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
            }
            if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
                // The exponent is taken only if a digit follows, after an optional sign. In 1e+x
                // it is not, so the e makes 1e a word, followed by + and x.
                std::size_t e = i + 1;
                if (e < s.size() && (s[e] == '+' || s[e] == '-')) ++e;
                if (e < s.size() && std::isdigit(static_cast<unsigned char>(s[e]))) {
                    i = e;
                    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
                }
            }
            if (i < s.size() && isWordByte(static_cast<unsigned char>(s[i]))) {
                // "1abc": a name that starts with a digit.
                while (i < s.size() && isWordByte(static_cast<unsigned char>(s[i]))) ++i;
                t.kind = TokenKind::Word;
            } else {
                t.kind = TokenKind::Number;
            }
            t.text = std::string(s.substr(b, i - b));
        } else if (isWordByte(c)) {
            std::size_t b = i;
            while (i < s.size() && isWordByte(static_cast<unsigned char>(s[i]))) ++i;
            t.kind = TokenKind::Word;
            t.text = std::string(s.substr(b, i - b));
        } else {
            t.kind = TokenKind::Punct;
            std::string_view two = s.substr(i, 2);
            // Pairs are tried first, or <= would come out as two tokens. A lone ! stays a token of
            // its own, as in a!b.
            if (two == "<>" || two == "<=" || two == ">=" || two == "!=" || two == "||") {
                t.text = std::string(two);
                i += 2;
            } else if (std::string_view("(),.!=<>+-*/;").find(static_cast<char>(c)) !=
                       std::string_view::npos) {
                t.text = std::string(1, static_cast<char>(c));
                ++i;
            } else {
                // Bytes from 0x80 up were taken as words, so this byte is a whole ASCII character
                // and can be quoted in the message.
                std::string sym(1, static_cast<char>(c));
                std::string what = "SQL 语句中的符号“" + sym + "”不受支持";
                if (c == '&') what += "（文字连接请改用 ||）";
                if (c == '#') what += "（日期请写成 'yyyy-mm-dd' 文字）";
                return error(what + "。请修改语句。");
            }
        }
        tokens.push_back(std::move(t));
    }
    return tokens;
}

}  // namespace varnel::engine::sql
