#include "engine/Translator.h"

#include <cctype>
#include <cstdlib>

#include "engine/Collation.h"
#include "engine/Tokenizer.h"
#include "engine/Values.h"

namespace varnel::engine::sql {
namespace {

using Tokens = std::vector<Token>;

Status invalid(std::string message) {
    return Status::error(ErrorKind::Invalid, std::move(message));
}

bool isAnyWord(const Token& t, std::initializer_list<std::string_view> words) {
    for (auto w : words)
        if (t.isWord(w)) return true;
    return false;
}

// Words that end a FROM item (so a word after an external table is not its alias).
bool isClauseWord(const Token& t) {
    return isAnyWord(
        t, {"WHERE", "GROUP", "HAVING", "ORDER", "UNION", "INTERSECT", "EXCEPT", "INNER", "LEFT",
            "RIGHT", "FULL", "CROSS", "OUTER", "NATURAL", "JOIN", "ON", "AS", "LIMIT", "WINDOW"});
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

// Index of the ')' that closes the '(' at `open`, or `end` when none does.
std::size_t closing(const Tokens& t, std::size_t open, std::size_t end) {
    int depth = 0;
    for (std::size_t k = open; k < end; ++k) {
        if (t[k].isPunct("(")) ++depth;
        if (t[k].isPunct(")") && --depth == 0) return k;
    }
    return end;
}

// Top-level (depth 0) comma-separated ranges of [b, e).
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

// True for the first table of the outermost FROM list when no alias follows
// it. That table is read in stored order (NOT INDEXED): an index holding
// every column the statement needs would otherwise be read instead, and the
// rows would come out in key order rather than in the order they were
// imported. Tables further along the list and in subqueries keep their
// indexes for the lookups.
bool scansInStoredOrder(const Tokens& t, std::size_t b, std::size_t e, std::size_t k,
                        std::size_t depth) {
    if (depth != 1 || k == b || !t[k - 1].isWord("FROM") || !t[k].isIdentifier()) return false;
    if (t[k].kind == TokenKind::Word && isClauseWord(t[k])) return false;
    if (k + 1 == e) return true;
    const Token& next = t[k + 1];
    return next.isPunct(",") || next.isPunct(")") || (next.kind == TokenKind::Word && isClauseWord(next) && !next.isWord("AS"));
}

class Translator {
  public:
    explicit Translator(Plan& plan) : plan_(plan) {}

    // Translates the tokens [b, e) into SQLite text.
    Status emit(const Tokens& t, std::size_t b, std::size_t e, std::string& out) {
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
                else if (isAnyWord(tok, {"WHERE", "GROUP", "HAVING", "ORDER", "UNION", "INTERSECT",
                                         "EXCEPT", "ON", "JOIN", "INNER", "LEFT", "RIGHT"}))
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
                    if (isAnyWord(tok, {"TOP", "IIF", "TRANSFORM", "PIVOT", "PARAMETERS",
                                        "DISTINCTROW", "PROCEDURE"}))
                        return invalid("不支持 SQL 关键字“" + tok.text + "”。请修改语句。");
                    if (tok.isWord("IN") && k + 1 < e && t[k + 1].kind == TokenKind::String)
                        return invalid(
                            "不支持 IN '外部数据库' 的写法。请把表读入工作数据库后再操作。");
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
                    bool aliased = k + 1 < e &&
                                   (t[k + 1].kind == TokenKind::Name ||
                                    (t[k + 1].kind == TokenKind::Word && !isClauseWord(t[k + 1])) ||
                                    t[k + 1].isWord("AS"));
                    if (!aliased) piece += " AS " + quoteIdentifier(src.table.table);
                    plan_.sources.push_back(std::move(src));
                    break;
                }
                case TokenKind::String:
                    piece = quoteString(tok.text);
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

    Result<std::string> emitted(const Tokens& t, std::size_t b, std::size_t e) {
        std::string out;
        Status s = emit(t, b, e, out);
        if (!s) return s;
        return out;
    }

    Status select(const Tokens& t) {
        const std::size_t end = t.size();
        std::size_t i = 1;
        SelectParts& sel = plan_.select;
        if (i < end && t[i].isWord("DISTINCT")) {
            sel.distinct = true;
            ++i;
        } else if (i < end && t[i].isWord("ALL")) {
            ++i;
        }
        std::size_t listEnd = i;
        int depth = 0;
        for (; listEnd < end; ++listEnd) {
            const Token& tok = t[listEnd];
            if (tok.isPunct("("))
                ++depth;
            else if (tok.isPunct(")"))
                --depth;
            else if (depth == 0 && isAnyWord(tok, {"INTO", "FROM", "WHERE", "GROUP", "HAVING",
                                                   "ORDER", "UNION", "INTERSECT", "EXCEPT"}))
                break;
        }
        if (listEnd == i)
            return invalid("SELECT 后面缺少字段列表。请写出要取的字段，如 SELECT 表一.F1 ...。");
        std::size_t restBegin = listEnd;
        bool into = listEnd < end && t[listEnd].isWord("INTO");
        if (into) {
            if (listEnd + 1 >= end) return invalid("INTO 后面缺少新表的名字。请检查语句。");
            const Token& target = t[listEnd + 1];
            if (target.kind == TokenKind::External) {
                plan_.targetExternal = true;
                plan_.externalTarget = target.external;
            } else if (target.isIdentifier()) {
                plan_.target = target.text;
            } else {
                return invalid("INTO 后面应是新表的名字。请检查语句。");
            }
            restBegin = listEnd + 2;
            if (restBegin < end && t[restBegin].isWord("IN"))
                return invalid("不支持 INTO 表 IN '外部数据库' 的写法。请修改语句。");
            plan_.kind = Plan::Kind::MakeTable;
        } else {
            plan_.kind = Plan::Kind::Query;
        }

        // SELECT * INTO t FROM [external]: streamed straight into the new table.
        if (into && !plan_.targetExternal && !sel.distinct && listEnd == i + 1 &&
            t[i].isPunct("*") && restBegin + 2 == end && t[restBegin].isWord("FROM") &&
            t[restBegin + 1].kind == TokenKind::External) {
            plan_.kind = Plan::Kind::Import;
            plan_.importSource = t[restBegin + 1].external;
            return Status::ok();
        }

        for (auto [b, e] : splitCommas(t, i, listEnd)) {
            if (b == e) return invalid("字段列表中有空项（多了一个逗号）。请检查语句。");
            std::string arg;
            bool count = false;
            if (e - b >= 3 && t[b + 1].isPunct("(")) {
                std::size_t close = closing(t, b + 1, e);
                bool tail = close + 1 == e || (close + 2 == e && t[close + 1].isIdentifier()) ||
                            (close + 3 == e && t[close + 1].isWord("AS"));
                if (close < e && tail && isAnyWord(t[b], {"MIN", "MAX"})) {
                    auto inner = emitted(t, b + 2, close);
                    if (!inner) return inner.status();
                    arg = *inner;
                }
                count = t[b].isWord("COUNT");
            }
            auto item = emitted(t, b, e);
            if (!item) return item.status();
            sel.itemText.push_back(*item);
            sel.aggregateArgument.push_back(arg);
            sel.isCount.push_back(count);
        }
        auto list = emitted(t, i, listEnd);
        if (!list) return list.status();
        sel.list = *list;

        depth = 0;
        for (std::size_t k = restBegin; k < end; ++k) {
            if (t[k].isPunct("("))
                ++depth;
            else if (t[k].isPunct(")"))
                --depth;
            else if (depth == 0) {
                bool by = k + 1 < end && t[k + 1].isWord("BY");
                if (t[k].isWord("GROUP") && by) sel.hasGroupBy = true;
                if (t[k].isWord("ORDER") && by) sel.hasOrderBy = true;
                if (isAnyWord(t[k], {"UNION", "INTERSECT", "EXCEPT"})) sel.hasSetOperator = true;
            }
        }
        sel.singleTable =
            restBegin + 1 < end && t[restBegin].isWord("FROM") &&
            (t[restBegin + 1].isIdentifier() || t[restBegin + 1].kind == TokenKind::External) &&
            (restBegin + 2 == end ||
             isAnyWord(t[restBegin + 2], {"WHERE", "GROUP", "HAVING", "ORDER"}));
        auto rest = emitted(t, restBegin, end);
        if (!rest) return rest.status();
        sel.rest = *rest;
        return Status::ok();
    }

    struct ColumnDef {
        std::string sql;
        bool identity = false;
        long long seed = 1, step = 1;
        std::string name;
    };

    Result<ColumnDef> columnDef(const Tokens& t, std::size_t b, std::size_t e) {
        ColumnDef def;
        if (b == e) return invalid("字段定义为空（多了一个逗号）。请检查语句。");
        if (isAnyWord(t[b], {"CONSTRAINT", "PRIMARY", "UNIQUE", "FOREIGN", "CHECK"})) {
            auto s = emitted(t, b, e);
            if (!s) return s.status();
            def.sql = *s;
            return def;
        }
        if (!t[b].isIdentifier()) return invalid("字段定义应以字段名开头。请检查语句。");
        def.name = t[b].text;
        std::size_t k = b + 1;
        std::string firstType;
        while (k < e && t[k].kind == TokenKind::Word &&
               !isAnyWord(t[k], {"NOT", "NULL", "PRIMARY", "UNIQUE", "DEFAULT", "CONSTRAINT",
                                 "REFERENCES", "CHECK", "COLLATE"})) {
            bool identity = isAnyWord(t[k], {"IDENTITY", "COUNTER", "AUTOINCREMENT"});
            if (identity) def.identity = true;
            if (firstType.empty()) firstType = t[k].text;
            ++k;
            if (k < e && t[k].isPunct("(")) {
                std::size_t close = closing(t, k, e);
                if (close == e) return invalid("字段类型的括号没有闭合。请检查语句。");
                if (identity) {
                    auto args = splitCommas(t, k + 1, close);
                    long long v[2] = {1, 1};
                    if (args.size() > 2)
                        return invalid("identity 最多有两个参数（起始值, 增量）。");
                    for (std::size_t a = 0; a < args.size(); ++a) {
                        auto [ab, ae] = args[a];
                        bool neg = ae - ab == 2 && t[ab].isPunct("-");
                        std::size_t num = neg ? ab + 1 : ab;
                        if (ae - num != 1 || t[num].kind != TokenKind::Number)
                            return invalid("identity 的参数应是整数，如 identity(1,1)。");
                        v[a] = std::atoll(t[num].text.c_str()) * (neg ? -1 : 1);
                    }
                    def.seed = v[0];
                    def.step = v[1];
                }
                k = close + 1;
            }
        }
        ColumnType type = def.identity ? ColumnType::Integer : columnTypeOfDeclared(firstType);
        def.sql = quoteIdentifier(def.name) + " " + declaredType(type);
        if (type != ColumnType::Integer) def.sql += std::string(" COLLATE ") + kCollationName;
        if (k < e) {
            auto rest = emitted(t, k, e);
            if (!rest) return rest.status();
            def.sql += " " + *rest;
        }
        return def;
    }

    Status noExternal(const Tokens& t, const char* what) {
        for (const Token& tok : t)
            if (tok.kind == TokenKind::External)
                return invalid(std::string(what) + "语句不能用于外部表（工作簿或文本文件）。");
        return Status::ok();
    }

    Status create(const Tokens& t) {
        const std::size_t end = t.size();
        if (Status s = noExternal(t, "CREATE"); !s) return s;
        if (end >= 2 && t[1].isWord("TABLE")) {
            if (end < 4 || !t[2].isIdentifier() || !t[3].isPunct("(") ||
                closing(t, 3, end) != end - 1)
                return invalid("CREATE TABLE 语句应写成 CREATE TABLE 表名 (字段 类型, ...)。");
            std::string sql = "CREATE TABLE " + quoteIdentifier(t[2].text) + " (";
            bool first = true;
            for (auto [b, e] : splitCommas(t, 4, end - 1)) {
                auto def = columnDef(t, b, e);
                if (!def) return def.status();
                sql += (first ? "" : ", ") + def->sql;
                first = false;
            }
            plan_.kind = Plan::Kind::Statement;
            plan_.sql = sql + ")";
            return Status::ok();
        }
        std::size_t k = 1;
        if (k < end && t[k].isWord("UNIQUE")) ++k;
        if (k < end && t[k].isWord("INDEX")) {
            plan_.kind = Plan::Kind::Statement;
            auto s = emitted(t, 0, end);
            if (!s) return s.status();
            plan_.sql = *s;
            return Status::ok();
        }
        return invalid("只支持 CREATE TABLE 和 CREATE INDEX。");
    }

    Status alter(const Tokens& t) {
        const std::size_t end = t.size();
        if (Status s = noExternal(t, "ALTER TABLE"); !s) return s;
        if (end < 4 || !t[1].isWord("TABLE") || !t[2].isIdentifier())
            return invalid(
                "ALTER 语句应写成 ALTER TABLE 表名 ADD 字段 类型 或 ALTER TABLE 表名 DROP COLUMN "
                "字段。");
        std::string table = quoteIdentifier(t[2].text);
        std::size_t k = 4;
        if (t[3].isWord("ADD")) {
            if (k < end && t[k].isWord("COLUMN")) ++k;
            if (k < end && isAnyWord(t[k], {"CONSTRAINT", "PRIMARY", "UNIQUE", "FOREIGN"}))
                return invalid("不支持用 ALTER TABLE 添加约束。");
            auto def = columnDef(t, k, end);
            if (!def) return def.status();
            if (def->identity) {
                plan_.kind = Plan::Kind::AddIdentity;
                plan_.table = t[2].text;
                plan_.column = def->name;
                plan_.seed = def->seed;
                plan_.step = def->step;
                return Status::ok();
            }
            plan_.kind = Plan::Kind::Statement;
            plan_.sql = "ALTER TABLE " + table + " ADD COLUMN " + def->sql;
            return Status::ok();
        }
        if (t[3].isWord("DROP")) {
            if (k < end && t[k].isWord("COLUMN")) ++k;
            if (k + 1 != end || !t[k].isIdentifier())
                return invalid("ALTER TABLE ... DROP 应写成 ALTER TABLE 表名 DROP COLUMN 字段名。");
            plan_.kind = Plan::Kind::Statement;
            plan_.sql = "ALTER TABLE " + table + " DROP COLUMN " + quoteIdentifier(t[k].text);
            return Status::ok();
        }
        if (t[3].isWord("RENAME")) {
            if (k < end && t[k].isWord("TO")) ++k;
            if (k + 1 != end || !t[k].isIdentifier())
                return invalid("ALTER TABLE ... RENAME 应写成 ALTER TABLE 表名 RENAME TO 新表名。");
            plan_.kind = Plan::Kind::Statement;
            plan_.sql = "ALTER TABLE " + table + " RENAME TO " + quoteIdentifier(t[k].text);
            return Status::ok();
        }
        return invalid("ALTER TABLE 只支持 ADD、DROP COLUMN 和 RENAME TO。");
    }

    Status drop(const Tokens& t) {
        const std::size_t end = t.size();
        if (Status s = noExternal(t, "DROP"); !s) return s;
        if (end == 3 && t[1].isWord("TABLE") && t[2].isIdentifier()) {
            plan_.sql = "DROP TABLE " + quoteIdentifier(t[2].text);
        } else if ((end == 3 || (end == 5 && t[3].isWord("ON") && t[4].isIdentifier())) &&
                   t[1].isWord("INDEX") && t[2].isIdentifier()) {
            plan_.sql = "DROP INDEX " + quoteIdentifier(t[2].text);
        } else {
            return invalid("DROP 语句应写成 DROP TABLE 表名 或 DROP INDEX 索引名 ON 表名。");
        }
        plan_.kind = Plan::Kind::Statement;
        return Status::ok();
    }

    Status insert(const Tokens& t) {
        if (t.size() < 3 || !t[1].isWord("INTO"))
            return invalid("INSERT 语句应写成 INSERT INTO 表名 ...。");
        if (t[2].kind == TokenKind::External)
            return invalid(
                "不能用 INSERT 写入外部表。请用 SELECT ... INTO 生成新的工作簿表或文本文件。");
        plan_.kind = Plan::Kind::Statement;
        auto s = emitted(t, 0, t.size());
        if (!s) return s.status();
        plan_.sql = *s;
        return Status::ok();
    }

  private:
    Plan& plan_;
};

}  // namespace

std::string quoteIdentifier(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string SelectParts::plainSql() const {
    std::string sql = "SELECT ";
    if (distinct) sql += "DISTINCT ";
    sql += list;
    if (!rest.empty()) sql += " " + rest;
    return sql;
}

std::string SelectParts::runSql(int columnCount) const {
    if (distinct && !hasOrderBy && !hasSetOperator && columnCount > 0) {
        // Group on every column with the text collation; bare columns of an
        // aggregate query with one min() take the values of the min row, so
        // each group is its first row, and groups come in first-row order.
        std::string names, groups;
        for (int c = 1; c <= columnCount; ++c) {
            std::string n = "\"__varnel_c" + std::to_string(c) + "\"";
            names += (c > 1 ? ", " : "") + n;
            groups += (c > 1 ? ", " : "") + n + " COLLATE " + kCollationName;
        }
        // Over one table, stored order is rowid order; over a join, the order
        // the join produces its rows.
        std::string seq =
            singleTable ? (hasGroupBy ? "min(rowid)" : "rowid") : "row_number() OVER ()";
        return "WITH \"__varnel_d\"(" + names + ", \"__varnel_seq\") AS (SELECT " + list + ", " +
               seq + (rest.empty() ? "" : " " + rest) + ") SELECT " + names +
               " FROM \"__varnel_d\" GROUP BY " + groups + " ORDER BY min(\"__varnel_seq\")";
    }
    if (hasGroupBy && singleTable && !hasOrderBy && !hasSetOperator)
        return plainSql() + " ORDER BY min(rowid)";
    return plainSql();
}

Result<Plan> translate(std::string_view statement) {
    auto tokens = tokenize(statement);
    if (!tokens) return tokens.status();
    Tokens& t = *tokens;
    if (!t.empty() && t.back().isPunct(";")) t.pop_back();
    if (t.empty()) return invalid("没有要执行的 SQL 语句。");
    for (const Token& tok : t)
        if (tok.isPunct(";")) return invalid("一次只能执行一条 SQL 语句。请把语句分开执行。");
    Plan plan;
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
