// CREATE TABLE / INDEX, ALTER TABLE, DROP and INSERT: the statements that
// define or fill tables, re-quoted for SQLite with the engine's column types
// and collation.
#include <cstdlib>

#include "engine/Collation.h"
#include "engine/Values.h"
#include "engine/sql/TranslatorImpl.h"

namespace varnel::engine::sql {

// Parses tokens [b, e) as one column definition: name, type words, then whatever follows the type.
// create calls it for each part of its column list, alter for what follows ADD. Both read sql, but
// only alter looks at identity, seed and step.
Result<Translator::ColumnDef> Translator::columnDef(const Tokens& t, std::size_t b, std::size_t e) {
    ColumnDef def;
    if (b == e) return invalid("字段定义为空（多了一个逗号）。请检查语句。");
    // A table constraint such as PRIMARY KEY (a, b) stands in the list like a column, so it is
    // translated whole and name stays empty. A column with one of these names has to be bracketed:
    // [Check] is a Name token, not a Word.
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
    // Consumes type words until a word that opens a column constraint or a token that is not a
    // Word. Only the first one chooses the type, so "double precision" is judged by "double".
    while (k < e && t[k].kind == TokenKind::Word &&
           !isAnyWord(t[k], {"NOT", "NULL", "PRIMARY", "UNIQUE", "DEFAULT", "CONSTRAINT",
                             "REFERENCES", "CHECK", "COLLATE"})) {
        bool identity = isAnyWord(t[k], {"IDENTITY", "COUNTER", "AUTOINCREMENT"});
        if (identity) def.identity = true;
        if (firstType.empty()) firstType = t[k].text;
        ++k;
        // Arguments in brackets are skipped unless they belong to an identity word. In varchar(50)
        // the 50 never reaches the SQLite text.
        if (k < e && t[k].isPunct("(")) {
            std::size_t close = closing(t, k, e);
            if (close == e) return invalid("字段类型的括号没有闭合。请检查语句。");
            if (identity) {
                auto args = splitCommas(t, k + 1, close);
                // Start value and increment default to 1 each, so identity(10) gives seed 10 and
                // step 1, and identity(10,5) gives 10 and 5. The count is checked before the loop
                // because v has room for just two.
                long long v[2] = {1, 1};
                if (args.size() > 2) return invalid("identity 最多有两个参数（起始值, 增量）。");
                for (std::size_t a = 0; a < args.size(); ++a) {
                    auto [ab, ae] = args[a];
                    // The sign is a token of its own: "-5" is the two tokens '-' and 5, so num
                    // moves one past ab and the parsed value is multiplied by -1.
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
    // An identity word anywhere among the type words overrides the first one, so "int
    // identity(1,1)" is Integer whatever "int" alone would map to.
    ColumnType type = def.identity ? ColumnType::Integer : columnTypeOfDeclared(firstType);
    def.sql = quoteIdentifier(def.name) + " " + declaredType(type);
    // The collation goes right after the type, ahead of NOT NULL, DEFAULT and the like, so that
    // comparisons on the column use the engine's text order. Integer columns need none.
    if (type != ColumnType::Integer) def.sql += std::string(" COLLATE ") + kCollationName;
    // What is left, for example NOT NULL DEFAULT 0, goes through the general translation and is
    // appended after the type.
    if (k < e) {
        auto rest = emitted(t, k, e);
        if (!rest) return rest.status();
        def.sql += " " + *rest;
    }
    return def;
}

// Looks at every token, so an external table is refused wherever it stands in the statement.
// `what` becomes the beginning of the message.
Status Translator::noExternal(const Tokens& t, const char* what) {
    for (const Token& tok : t)
        if (tok.kind == TokenKind::External)
            return invalid(std::string(what) + "语句不能用于外部表（工作簿或文本文件）。");
    return Status::ok();
}

// Rebuilds CREATE TABLE column by column, because types and collation have to be replaced, while
// CREATE INDEX passes through the general translation as a whole.
Status Translator::create(const Tokens& t) {
    const std::size_t end = t.size();
    if (Status s = noExternal(t, "CREATE"); !s) return s;
    if (end >= 2 && t[1].isWord("TABLE")) {
        // The length test comes first and guards t[2] and t[3]. The bracket opened at 3 must close
        // at the very last token, so anything written after the column list is refused.
        if (end < 4 || !t[2].isIdentifier() || !t[3].isPunct("(") || closing(t, 3, end) != end - 1)
            return invalid("CREATE TABLE 语句应写成 CREATE TABLE 表名 (字段 类型, ...)。");
        std::string sql = "CREATE TABLE " + quoteIdentifier(t[2].text) + " (";
        bool first = true;
        // Only commas outside nested brackets split the list: "a decimal(10,2), b int" gives two
        // definitions, not three.
        for (auto [b, e] : splitCommas(t, 4, end - 1)) {
            auto def = columnDef(t, b, e);
            if (!def) return def.status();
            sql += (first ? "" : ", ") + def->sql;
            first = false;
        }
        // The plan is filled only after every column has been accepted, so a bad definition leaves
        // it untouched.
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

// Expects the table name at t[2] and the action word at t[3]. Each branch starts with k at 4 and
// steps over an optional COLUMN or TO before it looks at the rest.
Status Translator::alter(const Tokens& t) {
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
        // With nothing after ADD, k equals end and columnDef reports the empty definition.
        auto def = columnDef(t, k, end);
        if (!def) return def.status();
        // An identity column does not become ALTER TABLE text. The plan carries its parts instead,
        // with table and column as plain names, not quoted as they are in plan_.sql.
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
        // Exactly one token may remain. Testing k + 1 against end first also ensures that t[k]
        // exists when it is read.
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

Status Translator::drop(const Tokens& t) {
    const std::size_t end = t.size();
    if (Status s = noExternal(t, "DROP"); !s) return s;
    if (end == 3 && t[1].isWord("TABLE") && t[2].isIdentifier()) {
        plan_.sql = "DROP TABLE " + quoteIdentifier(t[2].text);
    } else if ((end == 3 || (end == 5 && t[3].isWord("ON") && t[4].isIdentifier())) &&
               t[1].isWord("INDEX") && t[2].isIdentifier()) {
        // The ON part is accepted but left out: SQLite finds an index by its name alone, and its
        // DROP INDEX has no ON clause. DROP INDEX i ON t therefore names only i.
        plan_.sql = "DROP INDEX " + quoteIdentifier(t[2].text);
    } else {
        return invalid("DROP 语句应写成 DROP TABLE 表名 或 DROP INDEX 索引名 ON 表名。");
    }
    plan_.kind = Plan::Kind::Statement;
    return Status::ok();
}

Status Translator::insert(const Tokens& t) {
    // Must be set before emitted runs, since it affects how the literals of this statement are
    // translated. The table-defining methods here leave it off.
    collateLiterals_ = true;
    if (t.size() < 3 || !t[1].isWord("INTO"))
        return invalid("INSERT 语句应写成 INSERT INTO 表名 ...。");
    // Only the target is checked. An external table further on, as in INSERT INTO t SELECT ...
    // FROM an external one, goes on to the general translation.
    if (t[2].kind == TokenKind::External)
        return invalid(
            "不能用 INSERT 写入外部表。请用 SELECT ... INTO 生成新的工作簿表或文本文件。");
    plan_.kind = Plan::Kind::Statement;
    auto s = emitted(t, 0, t.size());
    if (!s) return s.status();
    plan_.sql = *s;
    return Status::ok();
}

}  // namespace varnel::engine::sql
