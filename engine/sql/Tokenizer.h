// Tokens of a Jet SQL statement.
//
// Words are runs of ASCII letters, digits, '_', '$' and any non-ASCII byte (so
// CJK names stand bare); [name] is one Name token with "]]" read as "]"; a
// bracket whose text holds ';' and that is followed by '.' is an External
// token: [driver;options].[name] or [driver;options].name (the bare name runs
// to the next blank). Strings are '...' or "..." with the quote doubled inside.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/Status.h"
#include "engine/Driver.h"

namespace varnel::engine::sql {

enum class TokenKind { Word, Name, External, String, Number, Punct };

struct Token {
    TokenKind kind = TokenKind::Punct;
    std::string
        text;  // Word, Number: as written; Name: the name; String: its content; Punct: the symbol
    ExternalTable external;  // External only
    std::size_t offset = 0;  // byte offset in the statement

    // Case-insensitive match of a Word against an upper-case keyword.
    bool isWord(std::string_view upperKeyword) const;
    bool isPunct(std::string_view symbol) const {
        return kind == TokenKind::Punct && text == symbol;
    }
    // A Word or a Name: something that names a table or column.
    bool isIdentifier() const { return kind == TokenKind::Word || kind == TokenKind::Name; }
};

Result<std::vector<Token>> tokenize(std::string_view statement);

// "Excel 8.0;HDR=NO;IMEX=1;DATABASE=/a.xls" -> driver, upper-cased option keys.
// DATABASE= takes the rest of the text, ';' included.
ExternalTable parseExternalSpec(std::string_view spec);

}  // namespace varnel::engine::sql
