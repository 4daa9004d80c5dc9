// The statement texts of the program's jobs, and nothing else.
//
// Every statement the pages and varnel-cli send is written here, from fixed
// texts and values that come from outside (paths from dialogs, sheet names
// from workbooks, field names from tables). Each outside value goes through
// the engine's one escaping function (engine::bracketName), so a path holding
// "]" or ";" or a field named "a b" stays one value and cannot change what the
// statement does. Tests and benchmarks take their statements from here too,
// so they run exactly what the program runs.
#pragma once

#include <string>
#include <vector>

#include "common/Status.h"

namespace varnel::ops {

// The fixed tables of the result database.
inline constexpr const char* kTableOne = "表一";
inline constexpr const char* kTableTwo = "表二";
// The fixed tables of the de-duplication database.
inline constexpr const char* kExactDedupTable = "去完全重复";
inline constexpr const char* kChosenDedupTable = "去所选重复";
inline constexpr const char* kChosenDedupFirstIds = "临时1";
inline constexpr const char* kChosenDedupResult = "去所选重复结果";

enum class ComparisonKind {
    Intersection,        // 表一表二共有数: row pairs with equal keys
    TableOneDifference,  // 表一中不含表二数: rows of 表一 whose key 表二 lacks
    TableTwoDifference,  // 表二中不含表一数: rows of 表二 whose key 表一 lacks
};

// Which table a result column comes from.
enum class Side { One, Two };

// One column of a comparison's result: a field of 表一 or 表二.
struct ResultColumn {
    Side side = Side::One;
    std::string field;
};

// What a comparison is asked to do, as plain values.
struct ComparisonSpec {
    ComparisonKind kind = ComparisonKind::Intersection;
    std::vector<ResultColumn> columns;
    std::string keyOne;  // a field of 表一
    std::string keyTwo;  // a field of 表二
};

// "表一" or "表二".
const char* tableName(Side side);

// The name of the result table a comparison makes.
const char* resultTableOf(ComparisonKind kind);

// A result column as a page's result list shows it ("表一.F3") and back.
std::string qualifiedName(const ResultColumn& column);
// Invalid for text that does not start with "表一." or "表二.".
Result<ResultColumn> parseQualifiedName(const std::string& text);

// The result columns as the column list of a statement: "表一.F1,表二.F3",
// joined by single commas. A field that is not a plain name (letters, digits
// and '_') is written bracketed: "[表一].[单价 (元)]".
std::string columnListText(const std::vector<ResultColumn>& columns);

// SELECT * INTO <table> FROM [Excel 8.0;HDR=NO;IMEX=1;DATABASE=<path>].[<sheet>$]
// With `titleRow`, HDR=YES: the first row names the columns.
std::string sheetImportStatement(const std::string& table, const std::string& workbookPath,
                                 const std::string& sheet, bool titleRow = false);
// SELECT * INTO <table> FROM [Text;FMT=Delimited;DATABASE=<dir/>].[<file>]
// With `schemaFolder`, the file's description is read from the schema.ini of
// that folder instead of the file's own: [Text;FMT=Delimited;SCHEMA=<f/>;DATABASE=...]
std::string textImportStatement(const std::string& table, const std::string& textPath,
                                const std::string& schemaFolder = {});

// create index idx1 on 表一([key]) / create index idx2 on 表二([key])
std::string keyIndexStatement(Side side, const std::string& key);

// The comparison statement of a spec: the intersection or a difference.
std::string comparisonStatement(const ComparisonSpec& spec);

// The kinds of file a table can be written to, told by the extension.
enum class FileKind { Workbook, Text, Unsupported };
// .xls and .xlsx are workbooks; .csv and .txt are text; any case. Everything
// else, an empty extension included, is unsupported.
FileKind fileKindOf(const std::string& path);

// Writes `table` to a workbook (a sheet named after the table, or `sheet`
// when given) or a text file, chosen by the path's extension; "" when the
// extension is unsupported.
//   SELECT * INTO   [Excel 8.0;DATABASE=<path>].[<table>] FROM <table>
//   SELECT * INTO [Text;DATABASE=<dir/>].[<file>] FROM  <table>
std::string exportStatement(const std::string& table, const std::string& path,
                            const std::string& sheet = {});
// The text form whatever the extension.
std::string textExportStatement(const std::string& table, const std::string& path);

// The distinct rows of 去完全重复 into a workbook sheet 去完全重复 (or a text
// file, by the path's extension); "" when the extension is unsupported. A
// workbook sheet takes the name `sheet` when given.
std::string exactDedupStatement(const std::string& path, const std::string& sheet = {});

// The four statements that keep, of every group of rows of 去所选重复 equal
// in `field`, the first in stored order, as the table 去所选重复结果. The rows
// are numbered in a column `identity` added for the purpose (and dropped
// again); it must be a plain name (letters, digits, '_') that no column of
// the table has.
std::vector<std::string> chosenDedupStatements(const std::string& field,
                                               const std::string& identity = "id");

// A plain name for the numbering column of chosenDedupStatements that none
// of `fields` holds (compared without regard to case): "id", or "id_2",
// "id_3" ... when a column is called id already.
std::string identityColumnFor(const std::vector<std::string>& fields);

// select [表一]![key] from 表一: the key of every row of one table, in
// stored order.
std::string keyScanStatement(Side side, const std::string& key);

// select * from [<table>] limit 1: the first row, for the titles it holds.
std::string firstRowStatement(const std::string& table);

// SELECT COUNT(*) FROM [<table>]
std::string countStatement(const std::string& table);
// DROP TABLE [<table>]
std::string dropTableStatement(const std::string& table);

}  // namespace varnel::ops
