/*
 * Decides from the tokens alone whether a statement has one of a few fixed shapes, and collects
 * the names that shape needs. Each recogniser drives a Matcher through a chain of steps that stops
 * at the first mismatch. Matched tokens are never given back, so the first token that tells two
 * shapes apart settles the choice, and a later mismatch means no form at all. Every form is
 * returned only after atEnd() holds: an extra clause such as ORDER BY makes the statement
 * unrecognised instead of being ignored.
 */
#include "engine/plan/StatementForm.h"

#include "common/Text.h"

namespace varnel::engine {
namespace {

using sql::Token;
using sql::TokenKind;

bool sameName(const std::string& a, const std::string& b) {
    return asciiLower(a) == asciiLower(b);
}

// Walks the tokens of one statement; every step either matches and moves on
// or leaves the match failed.
class Matcher {
  public:
    // Keeps a reference, so the tokens must outlive the matcher.
    explicit Matcher(const std::vector<Token>& tokens) : t_(tokens) {}

    // A failed word() or punct() leaves the position alone, so callers can try another token in
    // its place. Steps made of several parts may fail after consuming some of them.
    bool word(std::string_view keyword) {
        if (i_ < t_.size() && t_[i_].isWord(keyword)) return ++i_, true;
        return false;
    }
    bool punct(std::string_view symbol) {
        if (i_ < t_.size() && t_[i_].isPunct(symbol)) return ++i_, true;
        return false;
    }
    bool name(std::string& out) {
        if (i_ >= t_.size() || !t_[i_].isIdentifier()) return false;
        out = t_[i_++].text;
        return true;
    }
    // table.column or [table]![column]
    bool qualified(std::string& table, std::string& column) {
        return name(table) && (punct(".") || punct("!")) && name(column);
    }
    // A column by its bare name: c or [c].
    bool column(std::string& out) {
        if (!name(out)) return false;
        // Looks one token ahead without consuming it: in GROUP BY a.g the name a would match, but
        // the dot after it shows that it is a table, and the step fails.
        return !(i_ < t_.size() && (t_[i_].isPunct(".") || t_[i_].isPunct("!")));
    }
    // A select list of table.column items, as (table, column) pairs.
    bool items(std::vector<std::pair<std::string, std::string>>& out) {
        // Each comma must be followed by another item, so a trailing comma fails. An alias after
        // an item ends the list here and then fails at the word the caller expects next.
        do {
            std::string table, column;
            if (!qualified(table, column)) return false;
            out.emplace_back(table, column);
        } while (punct(","));
        return true;
    }
    // (x.k = y.k) or x.k = y.k
    bool equality(std::string& t1, std::string& c1, std::string& t2, std::string& c2) {
        // A closing parenthesis is required only if one was opened here; any other is left for the
        // caller to match.
        const bool open = punct("(");
        if (!qualified(t1, c1) || !punct("=") || !qualified(t2, c2)) return false;
        return !open || punct(")");
    }
    // The INTO target: a table, or an outside file ([Text;...].[name]).
    bool target() {
        // The target is checked but not kept, as the form describes only where the rows come from.
        if (i_ < t_.size() && t_[i_].kind == TokenKind::External) return ++i_, true;
        std::string ignored;
        return name(ignored);
    }
    // A whole number as written (a row count).
    bool count(long long& out) {
        if (i_ >= t_.size() || t_[i_].kind != TokenKind::Number) return false;
        const std::string& text = t_[i_].text;
        // Number tokens also cover 1.5 and 1e3, which the digit test refuses. At most 18 digits
        // always fit a long long, so stoll cannot throw.
        if (text.empty() || text.size() > 18 ||
            text.find_first_not_of("0123456789") != std::string::npos)
            return false;
        out = std::stoll(text);
        return ++i_, true;
    }
    bool atEnd() const { return i_ == t_.size(); }

  private:
    const std::vector<Token>& t_;
    std::size_t i_ = 0;
};

// The key of `outer` and of `inner` in an equality written either way round.
bool keysOf(const std::string& t1, const std::string& c1, const std::string& t2,
            const std::string& c2, StatementForm& form) {
    // For FROM a, b with b.k = a.j the second case applies: outerKey becomes j and innerKey k. An
    // equality between two columns of a matches neither case.
    if (sameName(t1, form.outer) && sameName(t2, form.inner)) {
        form.outerKey = c1;
        form.innerKey = c2;
        return true;
    }
    if (sameName(t2, form.outer) && sameName(t1, form.inner)) {
        form.outerKey = c2;
        form.innerKey = c1;
        return true;
    }
    return false;
}

}  // namespace

std::optional<StatementForm> recogniseMakeTable(std::string_view statement) {
    auto tokens = sql::tokenize(statement);
    if (!tokens) return std::nullopt;
    return recogniseMakeTable(*tokens);
}

std::optional<StatementForm> recogniseQuery(std::string_view statement) {
    auto tokens = sql::tokenize(statement);
    if (!tokens) return std::nullopt;
    return recogniseQuery(*tokens);
}

std::optional<StatementForm> recogniseMakeTable(const std::vector<sql::Token>& tokens) {
    Matcher m(tokens);
    StatementForm form;
    if (!m.word("SELECT")) return std::nullopt;
    if (m.word("MIN")) {
        form.kind = StatementForm::Kind::GroupMinimum;
        // The alias is required; without AS and a name the statement has no form.
        if (!m.punct("(") || !m.column(form.innerKey) || !m.punct(")") || !m.word("AS") ||
            !m.name(form.alias) || !m.word("INTO") || !m.target() || !m.word("FROM") ||
            !m.name(form.outer) || !m.word("GROUP") || !m.word("BY") || !m.column(form.outerKey) ||
            !m.atEnd())
            return std::nullopt;
        return form;
    }
    if (m.punct("*")) {
        if (!m.word("INTO") || !m.target() || !m.word("FROM") || !m.name(form.outer))
            return std::nullopt;
        // If the statement ends here it is a plain copy; anything more has to be the semi-join's
        // WHERE.
        if (m.atEnd()) {
            form.kind = StatementForm::Kind::Scan;  // every column
            return form;
        }
        form.kind = StatementForm::Kind::SemiJoin;
        if (!m.word("WHERE") || !m.column(form.outerKey) || !m.word("IN") || !m.punct("(") ||
            !m.word("SELECT") || !m.column(form.innerKey) || !m.word("FROM") ||
            !m.name(form.inner) || !m.punct(")") || !m.atEnd() || sameName(form.outer, form.inner))
            return std::nullopt;
        return form;
    }
    if (m.word("DISTINCT")) {
        form.kind = StatementForm::Kind::Distinct;
        if (!m.punct("*") || !m.word("INTO") || !m.target() || !m.word("FROM") ||
            !m.name(form.outer) || !m.atEnd())
            return std::nullopt;
        return form;
    }
    std::vector<std::pair<std::string, std::string>> items;
    if (!m.items(items)) return std::nullopt;
    if (!m.word("INTO") || !m.target() || !m.word("FROM") || !m.name(form.outer))
        return std::nullopt;
    std::string t1, c1, t2, c2;
    // A comma after the first table means a second one and so the join; otherwise the rest has to
    // be the anti-join's NOT IN.
    if (m.punct(",")) {
        form.kind = StatementForm::Kind::HashJoin;
        if (!m.name(form.inner) || !m.word("WHERE") || !m.equality(t1, c1, t2, c2) ||
            !keysOf(t1, c1, t2, c2, form))
            return std::nullopt;
    } else {
        form.kind = StatementForm::Kind::AntiJoin;
        std::string outerTable, outerKey, innerTable, innerKey;
        if (!m.word("WHERE") || !m.punct("(") || !m.qualified(outerTable, outerKey) ||
            !m.word("NOT") || !m.word("IN") || !m.punct("(") || !m.word("SELECT") ||
            !m.qualified(innerTable, innerKey) || !m.word("FROM") || !m.name(form.inner) ||
            !m.word("WHERE") || !m.equality(t1, c1, t2, c2) || !m.punct(")") || !m.punct(")"))
            return std::nullopt;
        // The keys are written twice, in the NOT IN and in the subquery's WHERE, and both must
        // name the same two columns. With a.k NOT IN (SELECT b.k ... WHERE a.k = b.j), keysOf sets
        // innerKey to j, which differs from k, so there is no form.
        if (!sameName(outerTable, form.outer) || !sameName(innerTable, form.inner) ||
            !keysOf(t1, c1, t2, c2, form) || !sameName(form.outerKey, outerKey) ||
            !sameName(form.innerKey, innerKey))
            return std::nullopt;
    }
    // Columns are assigned to a side by table name alone, so a table joined with itself could not
    // be told apart and is refused.
    if (!m.atEnd() || sameName(form.outer, form.inner)) return std::nullopt;
    // The select list stands before FROM, so its tables can be given a side only now that both
    // names are known.
    for (const auto& [table, column] : items) {
        const bool inner = sameName(table, form.inner);
        if (!inner && !sameName(table, form.outer)) return std::nullopt;
        // The rows an anti-join keeps have no inner row to take a column from.
        if (inner && form.kind == StatementForm::Kind::AntiJoin) return std::nullopt;
        form.columns.push_back({inner, column});
    }
    return form;
}

std::optional<StatementForm> recogniseQuery(const std::vector<sql::Token>& tokens) {
    Matcher m(tokens);
    StatementForm form;
    if (!m.word("SELECT")) return std::nullopt;
    if (m.word("COUNT")) {
        form.kind = StatementForm::Kind::Count;
        if (!m.punct("(") || !m.punct("*") || !m.punct(")") || !m.word("FROM") ||
            !m.name(form.outer) || !m.atEnd())
            return std::nullopt;
        return form;
    }
    form.kind = StatementForm::Kind::Scan;
    if (m.punct("*")) {  // every column; with LIMIT n only the first rows
        if (!m.word("FROM") || !m.name(form.outer)) return std::nullopt;
        // Without LIMIT the limit stays -1. LIMIT 5 OFFSET 2 gets past this line but is refused by
        // the atEnd() test after it.
        if (m.word("LIMIT") && !m.count(form.limit)) return std::nullopt;
        if (!m.atEnd()) return std::nullopt;
        return form;
    }
    std::vector<std::pair<std::string, std::string>> items;
    if (!m.items(items)) return std::nullopt;
    if (!m.word("FROM") || !m.name(form.outer) || !m.atEnd()) return std::nullopt;
    // items() yields at least one pair, so an empty form.columns in a scan can only mean SELECT *.
    for (const auto& [table, column] : items) {
        if (!sameName(table, form.outer)) return std::nullopt;
        form.columns.push_back({false, column});
    }
    return form;
}

}  // namespace varnel::engine
