// Inside of the translator (Translator.h), shared by its files: the token
// helpers, the clause words, and the class that fills a Plan. Translator.cpp
// holds the token-by-token translation and the dispatch on the first word,
// TranslateSelect.cpp the SELECT forms, TranslateDdl.cpp CREATE, ALTER, DROP
// and INSERT. Not for use outside engine/.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/Status.h"
#include "engine/sql/Tokenizer.h"
#include "engine/sql/Translator.h"

namespace varnel::engine::sql {

using Tokens = std::vector<Token>;

inline Status invalid(std::string message) {
    return Status::error(ErrorKind::Invalid, std::move(message));
}

inline bool isAnyWord(const Token& t, std::initializer_list<std::string_view> words) {
    for (auto w : words)
        if (t.isWord(w)) return true;
    return false;
}

// The clause words, one list read in three places. A word of either kind
// ends a FROM list (a comma after it no longer joins a table) and is never
// taken for the alias of an external table; a select list ends at INTO, FROM
// or a word that starts a clause. The join words do not end a select list:
// LEFT and RIGHT are functions there too.
bool startsClause(const Token& t);  // WHERE GROUP HAVING ORDER UNION INTERSECT EXCEPT LIMIT WINDOW
bool isJoinWord(const Token& t);    // INNER LEFT RIGHT FULL CROSS OUTER NATURAL JOIN ON
inline bool endsFromList(const Token& t) {
    return startsClause(t) || isJoinWord(t);
}

// Index of the ')' that closes the '(' at `open`, or `end` when none does.
std::size_t closing(const Tokens& t, std::size_t open, std::size_t end);
// Top-level (depth 0) comma-separated ranges of [b, e).
std::vector<std::pair<std::size_t, std::size_t>> splitCommas(const Tokens& t, std::size_t b,
                                                             std::size_t e);

class Translator {
  public:
    explicit Translator(Plan& plan) : plan_(plan) {}

    // Translates the tokens [b, e) into SQLite text.
    Status emit(const Tokens& t, std::size_t b, std::size_t e, std::string& out);
    Result<std::string> emitted(const Tokens& t, std::size_t b, std::size_t e);

    Status select(const Tokens& t);
    Status create(const Tokens& t);
    Status alter(const Tokens& t);
    Status drop(const Tokens& t);
    Status insert(const Tokens& t);

  private:
    struct ColumnDef {
        std::string sql;
        bool identity = false;
        long long seed = 1, step = 1;
        std::string name;
    };

    Result<ColumnDef> columnDef(const Tokens& t, std::size_t b, std::size_t e);
    Status noExternal(const Tokens& t, const char* what);

    Plan& plan_;
    // Texts written in a query or an INSERT take the engine's collation (not
    // in a table's definition, where DEFAULT 'x' COLLATE ... would change the
    // column's own).
    bool collateLiterals_ = false;
};

}  // namespace varnel::engine::sql
