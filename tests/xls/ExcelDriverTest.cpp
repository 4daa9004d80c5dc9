// The engine's Excel 8.0 driver: workbook sheets and names as source tables,
// new sheets as targets, the catalogue, and the `sheets` command.
#include <gtest/gtest.h>

#include <sstream>

#include "XlsTestSupport.h"
#include "engine/Connection.h"
#include "engine/Recordset.h"
#include "engine/Values.h"
#include "engine/excel/Catalogue.h"
#include "engine/excel/ExcelDriver.h"
#include "workdb/WorkDatabase.h"

namespace varnel::engine {
namespace {

namespace fs = std::filesystem;
using xls::test::dataDir;
using xls::test::fixtures;
using xls::test::ScratchFolder;
using xls::test::xlrdDump;

// GoogleTest runs this before the first test. The SQL tests reach the driver through Connection,
// which needs it registered; readTable and the Target tests build an ExcelDriver of their own.
struct Registered : ::testing::Environment {
    void SetUp() override { registerExcelDriver(); }
};
// The initialiser registers the environment before the tests start, and GoogleTest then owns and
// deletes it. The variable gives the call a place at namespace scope.
const auto* const kRegistered = ::testing::AddGlobalTestEnvironment(new Registered);

// An empty `hdr` leaves the HDR option out altogether, so a case can test the driver's default
// rather than an empty value.
ExternalTable table(const fs::path& book, const std::string& name, const std::string& hdr = {}) {
    ExternalTable where;
    where.driver = "Excel 8.0";
    where.options["DATABASE"] = book.string();
    where.options["IMEX"] = "1";
    if (!hdr.empty()) where.options["HDR"] = hdr;
    where.table = name;
    return where;
}

const char* typeName(ColumnType type) {
    switch (type) {
        case ColumnType::Text:
            return "text";
        case ColumnType::Number:
            return "number";
        case ColumnType::Date:
            return "date";
        case ColumnType::Boolean:
            return "boolean";
        case ColumnType::Integer:
            return "integer";
    }
    return "?";
}

// The marks keep the kind of a value visible in the expected lines: '1' is text, 1 a number,
// #2024-01-01 a date, and '' an empty text as against ∅ for null.
std::string valueText(const Value& v) {
    switch (v.kind) {
        case Value::Kind::Null:
            return "∅";
        case Value::Kind::Text:
            return "'" + v.text + "'";
        case Value::Kind::Number:
            return formatNumber(v.number);
        case Value::Kind::Date:
            return "#" + v.text;
        case Value::Kind::Boolean:
            return v.number != 0 ? "TRUE" : "FALSE";
    }
    return "?";
}

// "F1 text|F2 number" then one line per record.
std::vector<std::string> readTable(const ExternalTable& where) {
    // A refusal to open gives one "error: " line, and a failure midway adds such a line after the
    // records already read, so a single comparison of lines covers success and failure.
    ExcelDriver driver;
    auto source = driver.openSource(where);
    if (!source) return {"error: " + source.status().message()};
    std::vector<std::string> lines;
    std::string header;
    for (const auto& c : (*source)->columns())
        header += (header.empty() ? "" : "|") + c.name + " " + typeName(c.type);
    lines.push_back(header);
    std::vector<Value> row;
    for (;;) {
        auto more = (*source)->next(row);
        if (!more) {
            lines.push_back("error: " + more.status().message());
            break;
        }
        if (!*more) break;
        std::string line;
        for (size_t i = 0; i < row.size(); ++i) line += (i ? "|" : "") + valueText(row[i]);
        lines.push_back(line);
    }
    return lines;
}

// ------------------------------------------------------------ sources

struct SourceCase {
    const char* name;
    fs::path book;
    const char* table;
    const char* hdr;
    std::vector<std::string> lines;
};

// The first line gives the columns, the others the records. A column's type comes from the first 8
// records, but a value keeps its own kind. In types.xls with HDR=NO the title 数 is the first
// record, so F1 is text although 1.5 and 3 still come out as numbers. With HDR=YES the titles are
// taken away and 数 is a number column; '九' is the ninth record, outside the 8, so it stays text
// without changing the type. 空 has no value in those 8 and falls back to text, despite the 99 in
// the ninth.
std::vector<SourceCase> sourceCases() {
    return {
        {"HDR=NO: the title row is a record, so every column is text",
         fixtures() / "types.xls",
         "类型$",
         "NO",
         {"F1 text|F2 text|F3 text|F4 text|F5 text|F6 text",
          "'数'|'日期'|'真假'|'混合'|'空'|'有空'", "1.5|#2024-01-01|FALSE|1|∅|1",
          "3|#2024-01-02|TRUE|2|∅|2", "4.5|#2024-01-03|FALSE|'文3'|∅|3", "6|#2024-01-04|TRUE|4|∅|∅",
          "7.5|#2024-01-05|FALSE|5|∅|5", "9|#2024-01-06|TRUE|'文6'|∅|6",
          "10.5|#2024-01-07|FALSE|7|∅|7", "12|#2024-01-08|TRUE|8|∅|∅",
          "'九'|#2024-01-09|FALSE|'文9'|99|9", "15|#2024-01-10|TRUE|10|∅|10"}},
        {"HDR=YES: names from the title row, types from the first 8 records, later misfits kept",
         fixtures() / "types.xls",
         "类型$",
         "YES",
         {"数 number|日期 date|真假 boolean|混合 text|空 text|有空 number",
          "1.5|#2024-01-01|FALSE|1|∅|1", "3|#2024-01-02|TRUE|2|∅|2",
          "4.5|#2024-01-03|FALSE|'文3'|∅|3", "6|#2024-01-04|TRUE|4|∅|∅",
          "7.5|#2024-01-05|FALSE|5|∅|5", "9|#2024-01-06|TRUE|'文6'|∅|6",
          "10.5|#2024-01-07|FALSE|7|∅|7", "12|#2024-01-08|TRUE|8|∅|∅",
          "'九'|#2024-01-09|FALSE|'文9'|99|9", "15|#2024-01-10|TRUE|10|∅|10"}},
        {"HDR is YES when not given",
         fixtures() / "untitled.xls",
         "Sheet1$",
         "",
         {"1 number|名1 text", "2|'名2'", "3|'名3'", "4|'名4'", "5|'名5'", "6|'名6'", "7|'名7'",
          "8|'名8'", "9|'名9'", "10|'名10'"}},
        {"the used range: leading blanks skipped, the blank row inside kept",
         fixtures() / "layout.xls",
         "第一页$",
         "NO",
         {"F1 text|F2 text|F3 number|F4 text", "'左上'|∅|∅|10", "∅|'中'|∅|∅", "∅|∅|∅|∅",
          "∅|∅|2.5|∅", "'左下'|∅|∅|'右下'"}},
        {"an empty sheet: one column, no records",
         fixtures() / "layout.xls",
         "Empty$",
         "NO",
         {"F1 text"}},
        {"an empty sheet with HDR=YES", fixtures() / "layout.xls", "Blanks$", "YES", {"F1 text"}},
        {"sheet names compare without case",
         fixtures() / "basic.xls",
         "SHEET1$",
         "YES",
         {"名称 text|整数 number|小数 number|日期 text|真假 text", "'苹果'|1|1.5|#2024-01-31|TRUE",
          "'Pear'|-7|0.1|#2000-02-29|FALSE",
          "'桃子 '|123456789|1234567.891|#2024-03-01 13:45:00|TRUE",
          "∅|0|-0.25|#1899-12-30 06:30:15|∅", "'格式'|1234.5|0.125|'#DIV/0!'|'#N/A'"}},
        {"a workbook-level defined name",
         dataDir() / "names.xls",
         "Fruit",
         "NO",
         {"F1 text|F2 text", "'苹果'|3", "'梨'|4.25", "'桃'|1", "'李'|TRUE"}},
        {"a sheet-level defined name",
         dataDir() / "names.xls",
         "Sheet2$Local",
         "NO",
         {"F1 text|F2 number|F3 text", "'左上'|∅|1", "∅|∅|∅", "∅|-2.5|'右下'"}},
        {"a built-in name spanning whole rows stops at the last used column",
         dataDir() / "names.xls",
         "数据$Print_Titles",
         "NO",
         {"F1 text|F2 text|F3 text|F4 text", "'名称'|'数量'|'日期'|'合并'"}},
        {"a range address",
         fixtures() / "basic.xls",
         "Sheet1$B2:C3",
         "NO",
         {"F1 number|F2 number", "1|1.5", "-7|0.1"}},
        {"a range past the used rows",
         fixtures() / "basic.xls",
         "Sheet1$A6:B100",
         "NO",
         {"F1 text|F2 number", "'格式'|1234.5"}},
        {"the 1904 date system",
         fixtures() / "date1904.xls",
         "Sheet1$",
         "NO",
         {"F1 date|F2 number", "#2024-01-31|100", "#1904-01-01|∅", "#2000-02-29 12:00:00|∅"}},
    };
}

class Source : public ::testing::TestWithParam<SourceCase> {};

TEST_P(Source, Reads) {
    const SourceCase& c = GetParam();
    EXPECT_EQ(readTable(table(c.book, c.table, c.hdr)), c.lines);
}

INSTANTIATE_TEST_SUITE_P(Tables, Source, ::testing::ValuesIn(sourceCases()),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(Source, TablesThatAreNotThere) {
    struct Case {
        const char* table;
        ErrorKind kind;
        const char* phrase;
    };
    const fs::path book = dataDir() / "names.xls";
    // names.xls has a sheet Sheet2 and a name Fruit, so two of these are near misses: without the
    // `$`, Sheet2 does not stand for the sheet, and Fruits must not match by its beginning. ZZ is
    // column 702 (26 * 26 + 26), past the 256 columns of an .xls sheet.
    for (const Case& c : {Case{"Sheet9$", ErrorKind::NotFound, "没有名为“Sheet9$”"},
                          Case{"Sheet2", ErrorKind::NotFound, "没有名为“Sheet2”"},
                          Case{"Fruits", ErrorKind::NotFound, "Fruits"},
                          Case{"数据$Nothing", ErrorKind::NotFound, "数据$Nothing"},
                          Case{"数据$ZZ1:A1", ErrorKind::NotFound, "ZZ1"}}) {
        SCOPED_TRACE(c.table);
        ExcelDriver driver;
        auto source = driver.openSource(table(book, c.table));
        ASSERT_FALSE(source);
        EXPECT_EQ(source.status().kind(), c.kind);
        EXPECT_NE(source.status().message().find(c.phrase), std::string::npos)
            << source.status().message();
        EXPECT_NE(source.status().message().find(book.string()), std::string::npos)
            << source.status().message();
    }
    ExcelDriver driver;
    auto missing = driver.openSource(table("/nonexistent/book.xls", "Sheet1$"));
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.status().message().find("/nonexistent/book.xls"), std::string::npos);
    // The option is removed and not left empty: with no workbook given the request itself is
    // Invalid, not a file that was NotFound.
    ExternalTable noBook = table("", "Sheet1$");
    noBook.options.erase("DATABASE");
    EXPECT_EQ(driver.openSource(noBook).status().kind(), ErrorKind::Invalid);
}

// ------------------------------------------------------------ targets

ExternalTable target(const fs::path& book, const std::string& name) {
    ExternalTable where;
    where.driver = "Excel 8.0";
    where.options["DATABASE"] = book.string();
    where.table = name;
    return where;
}

TEST(Target, WritesATitleRowAndTypedCells) {
    ScratchFolder folder;
    const fs::path book = folder / "结果.xls";
    ExcelDriver driver;
    const std::vector<Column> columns = {{"名称", ColumnType::Text},  {"数量", ColumnType::Number},
                                         {"日期", ColumnType::Date},  {"在职", ColumnType::Boolean},
                                         {"id", ColumnType::Integer}, {"编号", ColumnType::Text}};
    auto out = driver.createTarget(target(book, "表一表二共有数"), columns);
    ASSERT_TRUE(out) << out.status().message();
    // The value decides the cell where it does not fit its column. 不是数 stays text in a number
    // column and 不是日期 in a date column, but the text 2024-02-01 08:00:00 reads as a date and
    // becomes a date cell. Null and empty text both leave the cell blank.
    const std::vector<std::vector<Value>> rows = {
        {Value::ofText("苹果"), Value::ofNumber(3), Value::ofDate("2024-01-31"),
         Value::ofBoolean(true), Value::ofNumber(1), Value::ofText("001")},
        {Value::null(), Value::ofText("不是数"), Value::ofText("2024-02-01 08:00:00"),
         Value::ofBoolean(false), Value::ofNumber(2), Value::ofText("")},
        {Value::ofText("x"), Value::null(), Value::ofText("不是日期"), Value::null(),
         Value::ofNumber(3), Value::null()},
    };
    for (const auto& row : rows) ASSERT_TRUE((*out)->write(row));
    ASSERT_TRUE((*out)->finish());
    EXPECT_EQ(xlrdDump(book), (std::vector<std::string>{
                                  "#sheet\t表一表二共有数\t4\t6",
                                  "T:名称|T:数量|T:日期|T:在职|T:id|T:编号",
                                  "T:苹果|N:3|D:2024-01-31|B:1|N:1|T:001",
                                  "|T:不是数|D:2024-02-01 08:00:00|B:0|N:2|",
                                  "T:x||T:不是日期||N:3|",
                              }));
}

TEST(Target, RefusalsWriteNothing) {
    ScratchFolder folder;
    const fs::path book = folder / "book.xls";
    // The workbook exists already, so a refusal can be checked against its bytes; working on a
    // copy keeps the fixture out of reach.
    xls::test::copyFile(fixtures() / "twosheets.xls", book);
    const xls::Bytes before = xls::test::readFile(book);
    ExcelDriver driver;
    const std::vector<Column> one = {{"F1", ColumnType::Text}};
    struct Case {
        const char* sheet;
        std::vector<Column> columns;
        ErrorKind kind;
        const char* phrase;
    };
    // sheet1 clashes with Sheet1, since sheet names compare without case. 257 columns is one more
    // than a sheet holds, and an empty list would give a sheet with nothing in its title row.
    for (const Case& c : {Case{"sheet1", one, ErrorKind::Exists, "已经有名为“Sheet1”"},
                          Case{"a[1]", one, ErrorKind::Invalid, "不能含有"},
                          Case{"新表", std::vector<Column>(257, Column{"c", ColumnType::Text}),
                               ErrorKind::Invalid, "256 列"},
                          Case{"新表", {}, ErrorKind::Invalid, "没有任何列"}}) {
        SCOPED_TRACE(c.sheet);
        auto out = driver.createTarget(target(book, c.sheet), c.columns);
        ASSERT_FALSE(out);
        EXPECT_EQ(out.status().kind(), c.kind) << out.status().message();
        EXPECT_NE(out.status().message().find(c.phrase), std::string::npos)
            << out.status().message();
    }
    // The workbook is the same byte for byte, and the folder listing shows that no temporary file
    // was left beside it.
    EXPECT_EQ(xls::test::readFile(book), before);
    EXPECT_EQ(folder.files(), std::vector<std::string>{"book.xls"});
}

TEST(Target, AtMost65535Records) {
    ScratchFolder folder;
    const fs::path book = folder / "big.xls";
    ExcelDriver driver;
    auto out = driver.createTarget(target(book, "大"), {{"F1", ColumnType::Number}});
    ASSERT_TRUE(out);
    // The title row takes one of the sheet's 65,536 rows, which leaves 65,535 for records: values
    // 0 to 65,534 fit, and the next write is refused.
    for (int i = 0; i < 65535; ++i) ASSERT_TRUE((*out)->write({Value::ofNumber(i)})) << i;
    const Status refused = (*out)->write({Value::ofNumber(1)});
    EXPECT_EQ(refused.kind(), ErrorKind::Invalid);
    EXPECT_NE(refused.message().find("65,535"), std::string::npos) << refused.message();
    (*out)->abort();
    // After abort the folder is empty: neither the workbook nor a partial file remains.
    EXPECT_TRUE(folder.files().empty());
}

// ------------------------------------------- through the engine's SQL

class ThroughSql : public ::testing::Test {
  protected:
    void SetUp() override {
        database = (folder / "结果表.mdb").string();
        ASSERT_TRUE(workdb::createWhenMissing(database));
        ASSERT_TRUE(connection.open(workdb::shortConnectionString(database)))
            << connection.lastError();
    }
    // Returns the column names, then one line per record, or a single "error: " line. Unlike
    // readTable it puts no marks on the values, so these lines do not show whether a 1 is text or
    // a number.
    std::vector<std::string> query(const std::string& select) {
        struct Lines : RowSink {
            Status columns(const std::vector<Column>& cs) override {
                std::string line;
                for (const auto& c : cs) line += (line.empty() ? "" : "|") + c.name;
                lines.push_back(line);
                return Status::ok();
            }
            Status row(const std::vector<Value>& values) override {
                std::string line;
                for (size_t i = 0; i < values.size(); ++i) {
                    line += (i ? "|" : "") +
                            (values[i].isNull() ? std::string("∅") : storedText(values[i]));
                }
                lines.push_back(line);
                return Status::ok();
            }
            std::vector<std::string> lines;
        } rows;
        if (!connection.execute(select, &rows)) return {"error: " + connection.lastError()};
        return rows.lines;
    }
    // Members are destroyed in reverse order, so the connection goes before the folder that holds
    // its database file.
    ScratchFolder folder;
    std::string database;
    Connection connection;
};

TEST_F(ThroughSql, ImportAndExportASheet) {
    const std::string source = (fixtures() / "types.xls").string();
    ASSERT_TRUE(connection.execute(
        "SELECT * INTO 表一 FROM [Excel 8.0;HDR=NO;IMEX=1;DATABASE=" + source + "].[类型$] "))
        << connection.lastError();
    const auto imported = query("SELECT F1, F2, F3, F4, F5 FROM 表一");
    ASSERT_EQ(imported.size(), 12u);
    EXPECT_EQ(imported[1], "数|日期|真假|混合|空");
    EXPECT_EQ(imported[2], "1.5|2024-01-01|FALSE|1|∅");
    EXPECT_EQ(imported[10], "九|2024-01-09|FALSE|文9|99");

    const fs::path out = folder / "结果.xls";
    ASSERT_TRUE(connection.execute("SELECT * INTO   [Excel 8.0;DATABASE=" + out.string() +
                                   "].[表一] FROM 表一"))
        << connection.lastError();
    const auto lines = xlrdDump(out);
    // The 13 lines are the sheet line, the new title row F1 to F6, and the 11 records of 表一.
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines[0], "#sheet\t表一\t12\t6");
    EXPECT_EQ(lines[1], "T:F1|T:F2|T:F3|T:F4|T:F5|T:F6");
    EXPECT_EQ(lines[2], "T:数|T:日期|T:真假|T:混合|T:空|T:有空");
    EXPECT_EQ(lines[3], "T:1.5|T:2024-01-01|T:FALSE|T:1||T:1") << "text columns give text cells";

    // The same sheet read with titles: typed columns give typed cells.
    ASSERT_TRUE(connection.execute("SELECT * INTO 表二 FROM [Excel 8.0;HDR=YES;DATABASE=" + source +
                                   "].[类型$]"))
        << connection.lastError();
    ASSERT_TRUE(connection.execute("SELECT * INTO [Excel 8.0;DATABASE=" + out.string() +
                                   "].[表二] FROM 表二"))
        << connection.lastError();
    const auto typed = xlrdDump(out, "表二");
    // With HDR=YES the titles became column names and not a record, so there are the sheet line,
    // the title row and 10 records.
    ASSERT_EQ(typed.size(), 12u);
    EXPECT_EQ(typed[1], "T:数|T:日期|T:真假|T:混合|T:空|T:有空");
    // 混合 is a text column, so its 1 is written as text, while 数 and 有空 keep number cells; the null
    // in 空 is a blank cell.
    EXPECT_EQ(typed[2], "N:1.5|D:2024-01-01|B:0|T:1||N:1");
    EXPECT_EQ(typed[10], "T:九|D:2024-01-09|B:0|T:文9|T:99|N:9") << "the misfit stays, as text";

    // Both sheets went into the one workbook; a third with a taken name fails.
    EXPECT_FALSE(connection.execute("SELECT * INTO [Excel 8.0;DATABASE=" + out.string() +
                                    "].[表一] FROM 表二"));
    EXPECT_NE(connection.lastError().find("表一"), std::string::npos) << connection.lastError();
    // That is 13 lines for 表一 and 12 for 表二: the refused export added nothing.
    EXPECT_EQ(xls::test::xlrdDump(out).size(), 25u);
}

TEST_F(ThroughSql, AMissingSheetFailsTheImport) {
    const std::string source = (fixtures() / "types.xls").string();
    EXPECT_FALSE(connection.execute(
        "SELECT * INTO 表一 FROM [Excel 8.0;HDR=NO;IMEX=1;DATABASE=" + source + "].[Sheet1$] "));
    EXPECT_NE(connection.lastError().find("Sheet1$"), std::string::npos) << connection.lastError();
    // Searching backwards from position 0 tests the beginning of the line. The select fails
    // because the failed import left no empty 表一 behind.
    EXPECT_EQ(query("SELECT * FROM 表一").front().rfind("error: ", 0), 0u) << "no table was made";
}

// A statement that reads a workbook cannot add a sheet to it: the source is
// never changed, whatever the caller asked.
TEST_F(ThroughSql, ExportIntoItsOwnSourceWorkbookIsRefused) {
    const fs::path book = folder / "源.xls";
    fs::copy_file(fixtures() / "types.xls", book);
    const xls::Bytes before = xls::test::readFile(book);
    // Source and target name the same path and differ in the sheet: the new name 副本 is free, so
    // the refusal is about the file and not about a clash.
    EXPECT_FALSE(connection.execute("SELECT * INTO [Excel 8.0;DATABASE=" + book.string() +
                                    "].[副本] FROM [Excel 8.0;HDR=NO;DATABASE=" + book.string() +
                                    "].[类型$]"));
    EXPECT_EQ(connection.lastStatus().kind(), ErrorKind::Invalid) << connection.lastError();
    EXPECT_NE(connection.lastError().find("正在读取这个文件"), std::string::npos)
        << connection.lastError();
    EXPECT_EQ(xls::test::readFile(book), before);
    // the same rows, once in the work database, may go there
    ASSERT_TRUE(connection.execute(
        "SELECT * INTO 表一 FROM [Excel 8.0;HDR=NO;DATABASE=" + book.string() + "].[类型$]"));
    // Now the source is the work database, so the workbook is no longer being read and the same
    // path is accepted as a target.
    EXPECT_TRUE(connection.execute("SELECT * INTO [Excel 8.0;DATABASE=" + book.string() +
                                   "].[副本] FROM 表一"))
        << connection.lastError();
}

TEST(WorkbookConnection, RecordsetReportsFieldTypes) {
    struct Case {
        fs::path book;
        const char* table;
        std::vector<int> types;
    };
    // Field types are ADO's numbers: 202 text, 5 number, 7 date. date1904.xls gives 7 and 5, as
    // the Source cases read F1 date and F2 number from it. In types.xls with HDR=NO the title row
    // makes the six columns text. An empty list marks a table that is not there, for which open
    // has to fail and leave no fields.
    for (const Case& c : {Case{fixtures() / "untitled.xls", "[Sheet1$]", {5, 202}},
                          Case{fixtures() / "types.xls", "[类型$]", {202, 202, 202, 202, 202, 202}},
                          Case{fixtures() / "date1904.xls", "[Sheet1$]", {7, 5}},
                          Case{fixtures() / "types.xls", "[Sheet1$]", {}}}) {
        SCOPED_TRACE(c.table);
        Connection connection;
        ASSERT_TRUE(
            connection.open("provider=microsoft.jet.oledb.4.0;extended properties='Excel "
                            "8.0;HDR=NO;IMEX=1;';data source=" +
                            c.book.string()))
            << connection.lastError();
        Recordset records;
        ASSERT_TRUE(records.attach(connection));
        EXPECT_EQ(records.open(c.table).isOk(), !c.types.empty()) << records.lastError();
        std::vector<int> types;
        for (int i = 0; i < records.fieldCount(); ++i) types.push_back(records.fieldType(i));
        EXPECT_EQ(types, c.types);
    }
}

// ------------------------------------------------ catalogue and command

TEST(Catalogue, SheetsThenNames) {
    struct Case {
        fs::path book;
        std::vector<std::string> names;
    };
    // A sheet-level name carries its sheet, as in Sheet2$Local, while the workbook-level Fruit
    // stands bare. These are the forms in which openSource takes a table's name, so an entry can
    // be passed on as it is.
    for (const Case& c :
         {Case{dataDir() / "names.xls",
               {"数据$", "Sheet2$", "隐藏$", "数据$Print_Area", "数据$Print_Titles", "Fruit",
                "Sheet2$Local"}},
          Case{fixtures() / "layout.xls", {"第一页$", "Empty$", "Blanks$", "隐藏$"}},
          Case{fixtures() / "twosheets.xls", {"Sheet1$", "数据$"}}}) {
        SCOPED_TRACE(c.book.string());
        auto names = excel::listCatalogue(c.book.string());
        ASSERT_TRUE(names) << names.status().message();
        EXPECT_EQ(*names, c.names);
    }
    auto broken = excel::listCatalogue((fixtures() / "nothing.xls").string());
    ASSERT_FALSE(broken);
    EXPECT_NE(broken.status().message().find("nothing.xls"), std::string::npos);
}

// Names that do not stand for cells (a constant, a macro, a multi-area
// name that is not built-in) are no tables; charts are no tables either.
TEST(Catalogue, OnlyNamesOfCells) {
    using xls::test::Data;
    using xls::test::Rec;
    // Builds a defined-name record. `scope` is 0 for the workbook or a sheet's number counted from
    // 1. `count` is the length in characters and leaves out the width byte in front of `chars`:
    // Data is passed as 5 bytes with a count of 4. The formula's length is taken from its bytes.
    const auto name = [](uint16_t flags, uint16_t scope, const xls::Bytes& chars,
                         const xls::Bytes& formula, uint8_t count) {
        return Rec{0x0018, Data()
                               .u16(flags)
                               .u8(0)
                               .u8(count)
                               .u16(static_cast<uint16_t>(formula.size()))
                               .u16(0)
                               .u16(scope)
                               .u32(0)
                               .bytes(chars)
                               .bytes(formula)};
    };
    // A 3-D area: reference 0, rows 0 to 3, columns 0 to 1, that is A1:B4 on the sheet that the
    // reference stands for.
    const xls::Bytes area = Data().u8(0x3B).u16(0).u16(0).u16(3).u16(0).u16(1);
    // Two areas joined: tArea3d, tArea3d, tUnion.
    const xls::Bytes twoAreas = Data().bytes(area).bytes(area).u8(0x10);
    std::vector<Rec> globals = xls::test::standardXfs();
    // The area's reference is resolved through these two records: 0x01AE declares this workbook
    // with its 2 sheets, and 0x0017 holds one entry, number 0, running from sheet 0 to sheet 0.
    globals.push_back({0x01AE, Data().u16(2).u16(0x0401)});
    globals.push_back({0x0017, Data().u16(1).u16(0).u16(0).u16(0)});
    // One area and no flags: this is the ordinary name that has to be listed.
    globals.push_back(name(0, 0, Data().u8(0).chars8("Data"), area, 4));
    // The formula is the constant 5, not a reference.
    globals.push_back(name(0, 0, Data().u8(0).chars8("Const"), Data().u8(0x1E).u16(5), 5));
    // Flagged as a macro, with no formula at all.
    globals.push_back(name(0x000E, 0, Data().u8(0).chars8("Macro1"), xls::Bytes{}, 6));
    // Two areas under an ordinary name do not form one table.
    globals.push_back(name(0, 0, Data().u8(0).chars8("Two"), twoAreas, 3));
    // The same two areas are accepted here because 0x0020 marks a built-in name; its single
    // character 0x07 stands for Print_Titles, and scope 1 ties it to Sheet1.
    globals.push_back(name(0x0020, 1, Data().u8(0).u8(0x07), twoAreas, 1));
    ScratchFolder folder;
    const fs::path book = folder / "names.xls";
    // The trailing 2 makes 图表 a chart sheet, so it is absent from the catalogue below.
    xls::test::writeFile(
        book, xls::test::workbookStream(
                  globals, {{"Sheet1", {}, {xls::test::numberRec(0, 0, 1)}}, {"图表", {}, {}, 2}}));
    auto names = excel::listCatalogue(book.string());
    ASSERT_TRUE(names) << names.status().message();
    EXPECT_EQ(*names, (std::vector<std::string>{"Sheet1$", "Data", "Sheet1$Print_Titles"}));
    // The name is asked for as data, so case does not matter. Its area is A1:B4, but A1 is the one
    // cell with a value, hence one column and one record.
    EXPECT_EQ(readTable(table(book, "data", "NO")), (std::vector<std::string>{"F1 number", "1"}))
        << "a name opens as the rows of its area that hold values";
}

}  // namespace
}  // namespace varnel::engine
