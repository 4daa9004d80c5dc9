#include "engine/Translator.h"

#include "engine/Collation.h"
#include "engine/TranslatorImpl.h"

namespace varnel::engine::sql {
namespace {

enum class WordKind { Clause, Join };

struct ClauseWord {
    std::string_view word;
    WordKind kind;
};

constexpr ClauseWord kClauseWords[] = {
    {"WHERE", WordKind::Clause},  {"GROUP", WordKind::Clause}, {"HAVING", WordKind::Clause},
    {"ORDER", WordKind::Clause},  {"UNION", WordKind::Clause}, {"INTERSECT", WordKind::Clause},
    {"EXCEPT", WordKind::Clause}, {"LIMIT", WordKind::Clause}, {"WINDOW", WordKind::Clause},
    {"INNER", WordKind::Join},    {"LEFT", WordKind::Join},    {"RIGHT", WordKind::Join},
    {"FULL", WordKind::Join},     {"CROSS", WordKind::Join},   {"OUTER", WordKind::Join},
    {"NATURAL", WordKind::Join},  {"JOIN", WordKind::Join},    {"ON", WordKind::Join},
};

bool isClauseWordOf(const Token& t, WordKind kind) {
    if (t.kind != TokenKind::Word) return false;
    for (const ClauseWord& w : kClauseWords)
        if (w.kind == kind && t.isWord(w.word)) return true;
    return false;
}

std::string quoteString(std::string_view s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') out += '\'';
        out += c;
    }
    out += '\'';
    return out;
}

}  // namespace

bool startsClause(const Token& t) {
    return isClauseWordOf(t, WordKind::Clause);
}

bool isJoinWord(const Token& t) {
    return isClauseWordOf(t, WordKind::Join);
}

std::size_t closing(const Tokens& t, std::size_t open, std::size_t end) {
    int depth = 0;
    for (std::size_t k = open; k < end; ++k) {
        if (t[k].isPunct("(")) ++depth;
        if (t[k].isPunct(")") && --depth == 0) return k;
    }
    return end;
}

std::vector<std::pair<std::size_t, std::size_t>> splitCommas(const Tokens& t, std::size_t b,
                                                             std::size_t e) {
    std::vector<std::pair<std::size_t, std::size_t>> parts;
    int depth = 0;
    std::size_t start = b;
    for (std::size_t k = b; k < e; ++k) {
        if (t[k].isPunct("("))
            ++depth;
        else if (t[k].isPunct(")"))
            --depth;
        else if (depth == 0 && t[k].isPunct(",")) {
            parts.emplace_back(start, k);
            start = k + 1;
        }
    }
    parts.emplace_back(start, e);
    return parts;
}

std::string quoteIdentifier(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

namespace {

// True for the first table of the outermost FROM list when no alias follows
// it. That table is read in stored order (NOT INDEXED): an index holding
// every column the statement needs would otherwise be read instead, and the
// rows would come out in key order rather than in the order they were
// imported. Tables further along the list and in subqueries keep their
// indexes for the lookups.
bool scansInStoredOrder(const Tokens& t, std::size_t b, std::size_t e, std::size_t k,
                        std::size_t depth) {
    if (depth != 1 || k == b || !t[k - 1].isWord("FROM") || !t[k].isIdentifier()) return false;
    if (startsClause(t[k]) || isJoinWord(t[k])) return false;
    if (k + 1 == e) return true;
    const Token& next = t[k + 1];
    return next.isPunct(",") || next.isPunct(")") ||
           ((startsClause(next) || isJoinWord(next)) && !next.isWord("AS"));
}

}  // namespace

Status Translator::emit(const Tokens& t, std::size_t b, std::size_t e, std::string& out) {
    // A comma between the tables of a FROM list becomes CROSS JOIN, which
    // makes SQLite loop over the tables in the order they are written: a
    // join's rows then come in the first table's order (and, within one
    // of its rows, in the second table's), as a user reading the result
    // expects. One flag per parenthesis depth, for subqueries.
    std::vector<bool> inFromList(1, false);
    for (std::size_t k = b; k < e; ++k) {
        const Token& tok = t[k];
        std::string piece;
        if (tok.isPunct("(")) inFromList.push_back(false);
        if (tok.isPunct(")") && inFromList.size() > 1) inFromList.pop_back();
        if (tok.kind == TokenKind::Word) {
            if (tok.isWord("FROM"))
                inFromList.back() = true;
            else if (endsFromList(tok))
                inFromList.back() = false;
        }
        if (tok.isPunct(",") && inFromList.back()) {
            out += " CROSS JOIN";
            continue;
        }
        switch (tok.kind) {
            case TokenKind::Word:
                if (isAnyWord(tok, {"LIKE", "ALIKE"}))
                    return invalid(
                        "不支持 LIKE（Jet 的 * 和 ? 通配符与本程序的数据库不同）。请改用 = "
                        "比较。");
                if (isAnyWord(tok, {"TOP", "IIF", "TRANSFORM", "PIVOT", "PARAMETERS", "DISTINCTROW",
                                    "PROCEDURE"}))
                    return invalid("不支持 SQL 关键字“" + tok.text + "”。请修改语句。");
                if (tok.isWord("IN") && k + 1 < e && t[k + 1].kind == TokenKind::String)
                    return invalid("不支持 IN '外部数据库' 的写法。请把表读入工作数据库后再操作。");
                if (tok.isWord("TRUE"))
                    piece = "'TRUE'";
                else if (tok.isWord("FALSE"))
                    piece = "'FALSE'";
                else if (tok.isWord("MOD"))
                    piece = "%";
                else
                    piece = tok.text;
                if (scansInStoredOrder(t, b, e, k, inFromList.size())) piece += " NOT INDEXED";
                break;
            case TokenKind::Name:
                piece = quoteIdentifier(tok.text);
                if (scansInStoredOrder(t, b, e, k, inFromList.size())) piece += " NOT INDEXED";
                break;
            case TokenKind::External: {
                ExternalSource src;
                src.tempName = "__varnel_ext" + std::to_string(plan_.sources.size() + 1);
                src.table = tok.external;
                piece = "temp." + quoteIdentifier(src.tempName);
                bool aliased =
                    k + 1 < e && (t[k + 1].kind == TokenKind::Name ||
                                  (t[k + 1].kind == TokenKind::Word && !endsFromList(t[k + 1])) ||
                                  t[k + 1].isWord("AS"));
                if (!aliased) piece += " AS " + quoteIdentifier(src.table.table);
                plan_.sources.push_back(std::move(src));
                break;
            }
            case TokenKind::String:
                piece = quoteString(tok.text);
                // Two texts compare as a text and a column do: letters
                // without regard to case, trailing blanks ignored.
                if (collateLiterals_) piece += std::string(" COLLATE ") + kCollationName;
                break;
            case TokenKind::Number:
                piece = tok.text;
                break;
            case TokenKind::Punct:
                if (tok.text == ";")
                    return invalid("一次只能执行一条 SQL 语句。请把语句分开执行。");
                piece = tok.text == "!" ? "." : tok.text;
                break;
        }
        if (!out.empty() && out.back() != ' ') out += ' ';
        out += piece;
    }
    return Status::ok();
}

Result<std::string> Translator::emitted(const Tokens& t, std::size_t b, std::size_t e) {
    std::string out;
    Status s = emit(t, b, e, out);
    if (!s) return s;
    return out;
}

Result<Plan> translate(std::string_view statement) {
    auto tokens = tokenize(statement);
    if (!tokens) return tokens.status();
    Plan plan;
    plan.tokens = *tokens;
    Tokens& t = *tokens;
    if (!t.empty() && t.back().isPunct(";")) t.pop_back();
    if (t.empty()) return invalid("没有要执行的 SQL 语句。");
    for (const Token& tok : t)
        if (tok.isPunct(";")) return invalid("一次只能执行一条 SQL 语句。请把语句分开执行。");
    Translator tr(plan);
    Status s;
    if (t[0].isWord("SELECT"))
        s = tr.select(t);
    else if (t[0].isWord("CREATE"))
        s = tr.create(t);
    else if (t[0].isWord("ALTER"))
        s = tr.alter(t);
    else if (t[0].isWord("DROP"))
        s = tr.drop(t);
    else if (t[0].isWord("INSERT"))
        s = tr.insert(t);
    else
        s = invalid("不支持以“" + t[0].text +
                    "”开头的语句。可用的语句有 SELECT、SELECT ... INTO、CREATE TABLE、CREATE "
                    "INDEX、ALTER TABLE、INSERT、DROP。");
    if (!s) return s;
    return plan;
}

}  // namespace varnel::engine::sql
