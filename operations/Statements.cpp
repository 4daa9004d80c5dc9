/*
 * Builds the SQL texts as strings and runs none of them. Paths, sheet names and key fields pass
 * through engine::bracketName, either whole as a name or, by way of escaped, as part of a longer
 * bracketed source. exportStatement and exactDedupStatement let fileKindOf choose between a
 * workbook target and a text target. The functions share no state, but their texts meet in the
 * fixed table names, so a statement that reads a table must run after the one that makes it.
 */
#include "operations/Statements.h"

#include "common/Text.h"
#include "engine/Dialect.h"
#include "formats/csv/PathFunctions.h"

namespace varnel::ops {
namespace {

// The escaped text of a name or path without its outer brackets, for the
// places where a fixed text already holds the brackets ("DATABASE=...]").
std::string escaped(const std::string& text) {
    // Cuts exactly one character at each end, which relies on bracketName putting one bracket on
    // either side; the escaping inside is kept.
    const std::string bracketed = engine::bracketName(text);
    return bracketed.substr(1, bracketed.size() - 2);
}

// Decides whether columnListText may write a field without brackets. "F1" passes; "1F" fails for
// its leading digit, and "单价" fails because its bytes lie outside the ASCII ranges tested.
bool isPlainName(const std::string& name) {
    if (name.empty()) return false;
    for (char c : name) {
        const bool plain =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!plain) return false;
    }
    return !(name[0] >= '0' && name[0] <= '9');
}

// The sheet name is written without the "$" that sheetImportStatement appends when reading.
std::string workbookTarget(const std::string& path, const std::string& sheet) {
    return "[Excel 8.0;DATABASE=" + escaped(path) + "]." + engine::bracketName(sheet);
}

// A text source is addressed in two parts: the folder acts as the database and the file name as
// the table in it.
std::string textTarget(const std::string& path) {
    return "[Text;DATABASE=" + escaped(csv::directoryOfPath(path)) + "]." +
           engine::bracketName(csv::fileNameOfPath(path));
}

}  // namespace

const char* tableName(Side side) {
    return side == Side::One ? kTableOne : kTableTwo;
}

const char* resultTableOf(ComparisonKind kind) {
    switch (kind) {
        case ComparisonKind::Intersection:
            return "表一表二共有数";
        case ComparisonKind::TableOneDifference:
            return "表一中不含表二数";
        case ComparisonKind::TableTwoDifference:
            return "表二中不含表一数";
    }
    return "";
}

std::string qualifiedName(const ResultColumn& column) {
    return std::string(tableName(column.side)) + "." + column.field;
}

// Reverses qualifiedName. Only the prefix is cut, so "表一.a.b" gives the field "a.b", while "表一."
// alone is Invalid because no field is left. Whether the table has such a field is not checked
// here.
Result<ResultColumn> parseQualifiedName(const std::string& text) {
    for (Side side : {Side::One, Side::Two}) {
        const std::string prefix = std::string(tableName(side)) + ".";
        if (text.size() > prefix.size() && text.compare(0, prefix.size(), prefix) == 0)
            return ResultColumn{side, text.substr(prefix.size())};
    }
    return Status::error(ErrorKind::Invalid,
                         "结果列“" + text + "”应写成 表一.字段名 或 表二.字段名，如 表一.F1。");
}

std::string columnListText(const std::vector<ResultColumn>& columns) {
    std::string text;
    for (const ResultColumn& column : columns) {
        if (!text.empty()) text += ",";
        if (isPlainName(column.field))
            text += qualifiedName(column);
        else
            text += "[" + std::string(tableName(column.side)) + "]." +
                    engine::bracketName(column.field);
    }
    return text;
}

// The "$" is added here, so the sheet must come without one: "Sheet1" is read as [Sheet1$].
// chooseSheet returns names as the workbook lists them.
std::string sheetImportStatement(const std::string& table, const std::string& workbookPath,
                                 const std::string& sheet, bool titleRow) {
    return "SELECT * INTO " + table + " FROM [Excel 8.0;HDR=" + (titleRow ? "YES" : "NO") +
           ";IMEX=1;DATABASE=" + escaped(workbookPath) + "].[" + escaped(sheet) + "$] ";
}

std::string textImportStatement(const std::string& table, const std::string& textPath,
                                const std::string& schemaFolder) {
    // An empty folder drops the whole SCHEMA part rather than writing an empty value.
    const std::string schema =
        schemaFolder.empty() ? std::string() : "SCHEMA=" + escaped(schemaFolder) + ";";
    return "SELECT * INTO " + table + " FROM [Text;FMT=Delimited;" + schema +
           "DATABASE=" + escaped(csv::directoryOfPath(textPath)) + "].[" +
           escaped(csv::fileNameOfPath(textPath)) + "]";
}

// The two sides have different fixed index names, so the index of one table does not clash with
// that of the other.
std::string keyIndexStatement(Side side, const std::string& key) {
    return std::string("create index ") + (side == Side::One ? "idx1" : "idx2") + " on " +
           tableName(side) + "(" + engine::bracketName(key) + ")";
}

std::string comparisonStatement(const ComparisonSpec& spec) {
    const std::string columns = columnListText(spec.columns);
    const std::string one = "[表一]!" + engine::bracketName(spec.keyOne);
    const std::string two = "[表二]!" + engine::bracketName(spec.keyTwo);
    const std::string into = std::string(" into ") + resultTableOf(spec.kind);
    switch (spec.kind) {
        // An ordinary join: a key found twice in 表一 and three times in 表二 gives 2 x 3 = 6 rows.
        case ComparisonKind::Intersection:
            return "select " + columns + into + " from 表一,表二 where (" + one + "=" + two + ")";
        // The inner select refers to the key of the outer row, so it yields that same key or
        // nothing. With 5 and 7 in 表二, a row of 表一 keyed 5 gets back 5 and is left out; one keyed
        // 8 gets an empty set, for which "not in" is true, and is kept. Only 表一 stands in the
        // outer "from", so spec.columns must name fields of that table alone.
        case ComparisonKind::TableOneDifference:
            return "select " + columns + into + " from 表一 where (" + one + " not in ( select " +
                   two + " from 表二 where (" + one + "=" + two + ")))";
        // The same test with the tables exchanged; here the columns must all come from 表二.
        case ComparisonKind::TableTwoDifference:
            return "select " + columns + into + " from 表二 where (" + two + " not in ( select " +
                   one + " from 表一 where (" + one + "=" + two + ")))";
    }
    return {};
}

FileKind fileKindOf(const std::string& path) {
    const std::string extension = asciiLower(csv::extensionOfPath(path));
    if (extension == "xls" || extension == "xlsx") return FileKind::Workbook;
    if (extension == "csv" || extension == "txt") return FileKind::Text;
    return FileKind::Unsupported;
}

// The empty text for an unsupported extension is the only sign of failure, so a caller must test
// for it before sending the statement.
std::string exportStatement(const std::string& table, const std::string& path,
                            const std::string& sheet) {
    switch (fileKindOf(path)) {
        case FileKind::Workbook:
            return "SELECT * INTO   " + workbookTarget(path, sheet.empty() ? table : sheet) +
                   " FROM " + table;
        case FileKind::Text:
            return textExportStatement(table, path);
        case FileKind::Unsupported:
            break;
    }
    return {};
}

std::string textExportStatement(const std::string& table, const std::string& path) {
    return "SELECT * INTO " + textTarget(path) + " FROM  " + table;
}

std::string exactDedupStatement(const std::string& path, const std::string& sheet) {
    switch (fileKindOf(path)) {
        case FileKind::Workbook:
            return std::string("select distinct * into ") +
                   workbookTarget(path, sheet.empty() ? kExactDedupTable : sheet) + " from " +
                   kExactDedupTable;
        case FileKind::Text:
            return std::string("select distinct * into ") + textTarget(path) + " from " +
                   kExactDedupTable;
        case FileKind::Unsupported:
            break;
    }
    return {};
}

// The statements must run in this order, as each uses what the one before made. If `field` holds
// A, B, A, the rows are numbered 1, 2, 3; the smallest number per group is 1 for A and 2 for B, so
// rows 1 and 2 go to the result. The last statement drops the numbering from the result only:
// 去所选重复 keeps its added column, and 临时1 stays as well.
std::vector<std::string> chosenDedupStatements(const std::string& field,
                                               const std::string& identity) {
    // The numbering column is written "id" where it is made and dropped and
    // "ID" where it is read, as the statements have always been spelled.
    const std::string upper = identity == "id" ? std::string("ID") : identity;
    return {
        "alter table 去所选重复 add " + identity + " int identity(1,1)",
        "select min(" + upper + ") as " + upper + " into 临时1 from 去所选重复 group by " +
            engine::bracketName(field),
        "select * into 去所选重复结果 from 去所选重复 where " + upper + " in(select " + upper +
            " from 临时1)",
        "alter table 去所选重复结果 drop column " + identity,
    };
}

// Case is ignored because chosenDedupStatements spells the column both "id" and "ID", so a field
// in either spelling would collide. Fields "ID" and "id_2" give "id_3". The search ends because
// each step tries a new name and `fields` is finite.
std::string identityColumnFor(const std::vector<std::string>& fields) {
    auto taken = [&](const std::string& name) {
        for (const std::string& f : fields)
            if (asciiLower(f) == asciiLower(name)) return true;
        return false;
    };
    std::string name = "id";
    for (int n = 2; taken(name); ++n) name = "id_" + std::to_string(n);
    return name;
}

// Writes the key in the same [table]![field] form as comparisonStatement.
std::string keyScanStatement(Side side, const std::string& key) {
    const std::string column = "[" + std::string(tableName(side)) + "]!" + engine::bracketName(key);
    return "select " + column + " from " + tableName(side);
}

std::string firstRowStatement(const std::string& table) {
    return "select * from " + engine::bracketName(table) + " limit 1";
}

std::string countStatement(const std::string& table) {
    return "SELECT COUNT(*) FROM " + engine::bracketName(table);
}

std::string dropTableStatement(const std::string& table) {
    return "DROP TABLE " + engine::bracketName(table);
}

}  // namespace varnel::ops
