// The SELECT forms: a query, a make-table query (SELECT ... INTO), the
// straight import of an external table, and the SQL that keeps DISTINCT and
// GROUP BY in first-occurrence order.
#include "engine/Collation.h"
#include "engine/TranslatorImpl.h"

namespace varnel::engine::sql {

// Splits the statement into the parts runSql() later puts together again, and settles the plan's
// kind on the way. translate() has already checked that t[0] is SELECT and removed a closing
// semicolon, so reading starts at 1.
Status Translator::select(const Tokens& t) {
    // Must be set before anything is emitted, as emit() looks at it for each string literal.
    collateLiterals_ = true;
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
    // The field list ends at the first INTO, FROM or clause word outside parentheses, so the FROM
    // of a subquery in the list does not cut it short.
    for (; listEnd < end; ++listEnd) {
        const Token& tok = t[listEnd];
        if (tok.isPunct("("))
            ++depth;
        else if (tok.isPunct(")"))
            --depth;
        else if (depth == 0 && (tok.isWord("INTO") || tok.isWord("FROM") || startsClause(tok)))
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
        // Skips INTO and its target; from here the rest of the statement reads as in a plain
        // query.
        restBegin = listEnd + 2;
        if (restBegin < end && t[restBegin].isWord("IN"))
            return invalid("不支持 INTO 表 IN '外部数据库' 的写法。请修改语句。");
        plan_.kind = Plan::Kind::MakeTable;
    } else {
        plan_.kind = Plan::Kind::Query;
    }

    // SELECT * INTO t FROM [external]: streamed straight into the new table.
    if (into && !plan_.targetExternal && !sel.distinct && listEnd == i + 1 && t[i].isPunct("*") &&
        restBegin + 2 == end && t[restBegin].isWord("FROM") &&
        t[restBegin + 1].kind == TokenKind::External) {
        // Returns before any text is emitted, so the select parts stay empty and the source
        // travels in importSource alone.
        plan_.kind = Plan::Kind::Import;
        plan_.importSource = t[restBegin + 1].external;
        return Status::ok();
    }

    // The three vectors filled here run in parallel: each item adds one entry to each, even when
    // its argument is empty.
    for (auto [b, e] : splitCommas(t, i, listEnd)) {
        if (b == e) return invalid("字段列表中有空项（多了一个逗号）。请检查语句。");
        std::string arg;
        bool count = false;
        if (e - b >= 3 && t[b + 1].isPunct("(")) {
            std::size_t close = closing(t, b + 1, e);
            // Accepts MIN(x), MIN(x) a and MIN(x) AS a. In MIN(x) + 1 the call is only part of the
            // item, so its argument stays empty.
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
    // Only words at depth 0 count: a GROUP BY inside a subquery says nothing about the order of
    // the outer rows.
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
    // An alias, a comma or a join after the table makes this false, and runSql() then does not
    // order by a bare rowid, which a join could make ambiguous.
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

std::string SelectParts::plainSql() const {
    std::string sql = "SELECT ";
    if (distinct) sql += "DISTINCT ";
    sql += list;
    if (!rest.empty()) sql += " " + rest;
    return sql;
}

// Chooses the SQL that is run. A query with its own ORDER BY or a set operator falls through to
// plainSql(), since an added ORDER BY would clash with the first and apply to the whole result of
// the second. columnCount is the number of result columns; at 0 the DISTINCT rewrite is skipped.
std::string SelectParts::runSql(int columnCount) const {
    if (distinct && !hasOrderBy && !hasSetOperator && columnCount > 0) {
        // Group on every column with the text collation; bare columns of an
        // aggregate query with one min() take the values of the min row, so
        // each group is its first row, and groups come in first-row order.
        std::string names, groups;
        // Columns are named by position, so repeated or unnamed expressions in the list cause no
        // clash. The result bears these names instead of the query's own.
        for (int c = 1; c <= columnCount; ++c) {
            std::string n = "\"__varnel_c" + std::to_string(c) + "\"";
            names += (c > 1 ? ", " : "") + n;
            groups += (c > 1 ? ", " : "") + n + " COLLATE " + kCollationName;
        }
        // Over one table, stored order is rowid order; over a join, the order
        // the join produces its rows.
        std::string seq =
            singleTable ? (hasGroupBy ? "min(rowid)" : "rowid") : "row_number() OVER ()";
        // For the values b, a, b in rows 1, 2, 3 the groups have minimum sequences 1 for b and 2
        // for a, so the result is b, a.
        return "WITH \"__varnel_d\"(" + names + ", \"__varnel_seq\") AS (SELECT " + list + ", " +
               seq + (rest.empty() ? "" : " " + rest) + ") SELECT " + names +
               " FROM \"__varnel_d\" GROUP BY " + groups + " ORDER BY min(\"__varnel_seq\")";
    }
    // Groups come out by their earliest row: one first seen at rowid 2 precedes one first seen at
    // rowid 4.
    if (hasGroupBy && singleTable && !hasOrderBy && !hasSetOperator)
        return plainSql() + " ORDER BY min(rowid)";
    // storedOrder is appended as it stands, so it must hold a complete clause.
    if (!storedOrder.empty() && !distinct && !hasGroupBy && !hasOrderBy && !hasSetOperator)
        return plainSql() + " " + storedOrder;
    return plainSql();
}

}  // namespace varnel::engine::sql
