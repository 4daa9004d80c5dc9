// The engine's Excel driver on .xlsx workbooks: the "Excel 12.0 Xml" name,
// workbooks told apart by content, sheets, names and ranges as source tables
// with the same column rules as .xls, .xlsx export targets, the catalogue.
#include <gtest/gtest.h>

#include "XlsxTestSupport.h"
#include "engine/Connection.h"
#include "engine/Recordset.h"
#include "engine/Values.h"
#include "engine/excel/Catalogue.h"
#include "engine/excel/ExcelDriver.h"
#include "engine/excel/WorkbookFormat.h"
#include "formats/xls/Workbook.h"
#include "workdb/WorkDatabase.h"

namespace varnel::engine {
namespace {

namespace fs = std::filesystem;
using xlsx::test::fixtures;
using xlsx::test::linesStarting;
using xlsx::test::openpyxlDump;
using xlsx::test::ScratchFolder;

// Registers the Excel driver from googletest's global set-up, which runs after main has started
// and before the first test body. The tests look drivers up through DriverRegistry::instance(), so
// registration has to come first. The parameter list from sourceCases() is built earlier still,
// while tests are being registered, so those cases may describe tables but must not open them.
struct Registered : ::testing::Environment {
    void SetUp() override { registerExcelDriver(); }
};
// googletest owns the environment and deletes it, so nothing here frees the object. The constant
// exists to make the call happen during static initialization, before the tests are run.
const auto* const kRegistered = ::testing::AddGlobalTestEnvironment(new Registered);

// Builds the description the driver gets from a connect string: a driver name, an option map and
// the table name. IMEX=1 is set for targets too, since the export test uses the same helper.
ExternalTable table(const fs::path& book, const std::string& name, const std::string& hdr,
                    const std::string& driver = "Excel 12.0 Xml") {
    ExternalTable where;
    where.driver = driver;
    where.options["DATABASE"] = book.string();
    where.options["IMEX"] = "1";
    // An empty hdr leaves the key out altogether instead of storing an empty value, so the
    // driver's own default applies.
    if (!hdr.empty()) where.options["HDR"] = hdr;
    where.table = name;
    return where;
}

// The switch has no default, which lets a compiler warn when ColumnType gains an enumerator. The
// "?" after it is reached for a value outside the list.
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

// Spells a value so that its kind shows in a plain string compare: text in quotes, dates after
// "#", null as "∅". The quotes keep the trailing space of '桃子 ' visible and tell text '5' from the
// number 5.
std::string valueText(const Value& v) {
    switch (v.kind) {
        case Value::Kind::Null:
            return "∅";
        case Value::Kind::Text:
            return "'" + v.text + "'";
        case Value::Kind::Number:
            return formatNumber(v.number);
        // A date is printed from the value's text, not its number, so the expected lines fix the
        // exact form the driver gives, with a time part where there is one.
        case Value::Kind::Date:
            return "#" + v.text;
        case Value::Kind::Boolean:
            return v.number != 0 ? "TRUE" : "FALSE";
    }
    return "?";
}

// Flattens a whole read into lines: one header of "name type" pairs, then a line for each record.
// Failures become "error: " lines, so a case that must fail is compared like the others. A failure
// to find the driver or open the table gives that single line; one in mid-read follows the records
// already read.
std::vector<std::string> readTable(const ExternalTable& where) {
    auto driver = DriverRegistry::instance().find(where.driver);
    if (!driver) return {"error: no driver " + where.driver};
    auto source = driver->openSource(where);
    if (!source) return {"error: " + source.status().message()};
    std::vector<std::string> lines;
    std::string header;
    for (const auto& c : (*source)->columns())
        header += (header.empty() ? "" : "|") + c.name + " " + typeName(c.type);
    lines.push_back(header);
    std::vector<Value> row;
    for (;;) {
        // The result has three outcomes: a failed status, false at the end, and true with a record
        // in row. The status must be tested before the value is dereferenced.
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

// One read and its full expected output. The name describes the case for people; the generated
// test names use the index instead.
struct SourceCase {
    const char* name;
    ExternalTable where;
    std::vector<std::string> lines;
};

// An .xlsx workbook under a name ending in .xls, made once.
fs::path xlsxNamedXls() {
    // The static local runs the copy once per process, though both sourceCases() and the catalogue
    // test ask for the path. overwrite_existing lets a later run replace the copy an earlier one
    // left behind. types.xlsx has to exist by the time the parameter list is built.
    static const fs::path path = [] {
        fs::path p = fixtures() / "types-renamed.xls";
        fs::copy_file(fixtures() / "types.xlsx", p, fs::copy_options::overwrite_existing);
        return p;
    }();
    return path;
}

// Column types and values are judged apart. With HDR=NO the title 整数 makes F2 a text column, yet
// its records still print as the numbers 1 and -7. With HDR=YES the title leaves the records and
// the column becomes number. F8 stays text there because it mixes 1234.5 with a time, and F7
// because it is blank throughout.
std::vector<SourceCase> sourceCases() {
    const fs::path types = fixtures() / "types.xlsx";
    // Ranges are taken literally: B2:C3 with HDR=NO gives rows 2 and 3 as two records, 1|1.5 and
    // -7|0.1. XFD1048576 is the last cell an .xlsx sheet can have, far beyond the filled cells, so
    // that range yields one text column and no records, not an error.
    return {
        {"HDR=NO: the title row is a record, so every column is text",
         table(types, "类型$", "NO"),
         {"F1 text|F2 text|F3 text|F4 text|F5 text|F6 text|F7 text|F8 text",
          "'名称'|'整数'|'小数'|'日期'|'真假'|'错误'|∅|∅",
          "'苹果'|1|1.5|#2024-01-31|TRUE|'#DIV/0!'|∅|1234.5",
          "'Pear'|-7|0.1|#2000-02-29|FALSE|'#N/A'|∅|#1899-12-30 06:30:15",
          "'桃子 '|123456789|1234567.891|#2024-03-01 13:45:00|TRUE|∅|∅|∅"}},
        {"HDR=YES: names from the first row, types from the records",
         table(types, "类型$", "YES"),
         {"名称 text|整数 number|小数 number|日期 date|真假 boolean|错误 text|F7 text|F8 text",
          "'苹果'|1|1.5|#2024-01-31|TRUE|'#DIV/0!'|∅|1234.5",
          "'Pear'|-7|0.1|#2000-02-29|FALSE|'#N/A'|∅|#1899-12-30 06:30:15",
          "'桃子 '|123456789|1234567.891|#2024-03-01 13:45:00|TRUE|∅|∅|∅"}},
        {"a workbook-level name",
         table(types, "Fruit", "NO"),
         {"F1 text|F2 number", "'苹果'|1", "'Pear'|-7"}},
        {"a sheet-level name, with its blank row",
         table(types, "Sheet2$Local", "NO"),
         {"F1 text|F2 text|F3 text", "'左'|'中'|'右'", "∅|∅|∅", "5|∅|7.25"}},
        {"a range of a sheet",
         table(types, "类型$B2:C3", "NO"),
         {"F1 number|F2 number", "1|1.5", "-7|0.1"}},
        {"a range past the .xls limits",
         table(types, "类型$XFD1048575:XFD1048576", "NO"),
         {"F1 text"}},
        {"the Excel 8.0 name reads an .xlsx workbook by its content",
         table(fixtures() / "inline.xlsx", "类型$", "YES", "Excel 8.0"),
         {"名称 text|整数 number|小数 number|日期 date|真假 boolean|错误 text",
          "'苹果'|1|1.5|#2024-01-31|TRUE|'#DIV/0!'", "'Pear'|-7|0.1|#2000-02-29|FALSE|'#N/A'",
          "'桃子 '|123456789|1234567.891|#2024-03-01 13:45:00|TRUE|∅"}},
        {"an .xlsx workbook named .xls",
         table(xlsxNamedXls(), "Fruit", "NO"),
         {"F1 text|F2 number", "'苹果'|1", "'Pear'|-7"}},
        {"the 1904 date system",
         table(fixtures() / "date1904.xlsx", "Sheet$", "NO"),
         {"F1 text", "#2024-01-31", "#1904-01-01", "5"}},
        {"a missing sheet",
         table(types, "Sheet9$", "NO"),
         {"error: 工作簿“" + types.string() +
          "”中没有名为“Sheet9$”的工作表或区域。请重新选择工作表。"}},
    };
}

class XlsxSource : public ::testing::TestWithParam<SourceCase> {};

// Comparing the whole vector checks the header, the values, the record count and any error text at
// once.
TEST_P(XlsxSource, Reads) {
    EXPECT_EQ(readTable(GetParam().where), GetParam().lines);
}

// googletest accepts only letters, digits and underscores in parameterized test names, and the
// case names hold spaces and punctuation, so the index is used.
INSTANTIATE_TEST_SUITE_P(Tables, XlsxSource, ::testing::ValuesIn(sourceCases()),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(XlsxFormat, ChosenByContentThenByName) {
    ScratchFolder folder;
    const fs::path xlsxAsXls = folder / "a.xls";
    fs::copy_file(fixtures() / "types.xlsx", xlsxAsXls);
    const fs::path empty = folder / "empty.xlsx";
    // Creates a file of no bytes: it exists, but has no content to recognise, so its format has to
    // come from the name.
    xlsx::test::writeFile(empty, {});
    struct Case {
        fs::path path;
        excel::WorkbookFormat format;
    };
    using F = excel::WorkbookFormat;
    // a.xls holds a package, so its content overrides its extension. The "new" paths do not exist,
    // so the extension decides, without regard to case; .xlsm counts as Xlsx, and a path with no
    // extension falls back to Xls.
    for (const Case& c : {Case{xlsxAsXls, F::Xlsx}, Case{folder / "new.XLSX", F::Xlsx},
                          Case{folder / "new.xlsm", F::Xlsx}, Case{folder / "new.xls", F::Xls},
                          Case{folder / "new", F::Xls}, Case{empty, F::Xlsx}}) {
        SCOPED_TRACE(c.path.string());
        EXPECT_EQ(excel::workbookFormatOf(c.path.string()), c.format);
    }
}

TEST(XlsxCatalogue, SheetsThenNames) {
    // Sheets come first with a "$" suffix, the hidden one included, then the names. A name scoped
    // to a sheet carries that sheet as a prefix, as in Sheet2$Local, which is the form a table
    // reference takes in the read cases.
    const std::vector<std::string> expected = {"类型$", "Sheet2$",      "隐藏$",
                                               "Fruit", "Sheet2$Local", "类型$Print_Area"};
    auto listed = excel::listCatalogue((fixtures() / "types.xlsx").string());
    ASSERT_TRUE(listed) << listed.status().message();
    EXPECT_EQ(*listed, expected) << "no chart sheet, no constant name";
    // The same package under an .xls name must give the same list, so the catalogue cannot go by
    // the extension.
    auto renamed = excel::listCatalogue(xlsxNamedXls().string());
    ASSERT_TRUE(renamed) << renamed.status().message();
    EXPECT_EQ(*renamed, expected);
    auto bad = excel::listCatalogue((fixtures() / "notworkbook.xlsx").string());
    ASSERT_FALSE(bad);
    // The message has to name the file, so that a caller can show which workbook could not be
    // listed.
    EXPECT_NE(bad.status().message().find("notworkbook.xlsx"), std::string::npos);
}

TEST(XlsxTarget, RecordAndColumnLimits) {
    ScratchFolder folder;
    auto driver = DriverRegistry::instance().find("Excel 12.0 Xml");
    ASSERT_TRUE(driver);
    // The same description serves the refused wide table and the accepted one below, so the first
    // refusal must not leave anything that blocks the second.
    ExternalTable where = table(folder / "大.xlsx", "大", "");
    // 16,385 columns is one more than a sheet holds. The refusal comes from createTarget itself,
    // before any record is written.
    auto wide =
        driver->createTarget(where, std::vector<Column>(16385, Column{"c", ColumnType::Text}));
    ASSERT_FALSE(wide);
    EXPECT_NE(wide.status().message().find("16,384 列"), std::string::npos)
        << wide.status().message();

    // A .xlsm name counts as Xlsx when the format is chosen, yet it is refused as an export
    // target, and the message points to .xlsx instead.
    auto macro =
        driver->createTarget(table(folder / "宏.xlsm", "表", ""), {{"F1", ColumnType::Number}});
    ASSERT_FALSE(macro);
    EXPECT_NE(macro.status().message().find(".xlsx"), std::string::npos)
        << macro.status().message();

    auto out = driver->createTarget(where, {{"F1", ColumnType::Number}});
    ASSERT_TRUE(out) << out.status().message();
    // A sheet has 1,048,576 rows and the column names take the first, which leaves 1,048,575
    // records. All of them must be accepted, so that the next write is exactly the first one over
    // the limit.
    for (int i = 0; i < 1048575; ++i) ASSERT_TRUE((*out)->write({Value::ofNumber(i)})) << i;
    const Status refused = (*out)->write({Value::ofNumber(1)});
    EXPECT_EQ(refused.kind(), ErrorKind::Invalid);
    EXPECT_NE(refused.message().find("1,048,575 条记录"), std::string::npos) << refused.message();
    (*out)->abort();
    // Aborting after more than a million records must leave neither a workbook nor a temporary
    // file, and the two refused targets must have left none either.
    EXPECT_TRUE(folder.files().empty());
}

class XlsxThroughSql : public ::testing::Test {
  protected:
    // The database file has to exist before the connection opens it. A fatal failure here makes
    // googletest skip the test body, so the body can rely on an open connection.
    void SetUp() override {
        database = (folder / "结果表.mdb").string();
        ASSERT_TRUE(workdb::createWhenMissing(database));
        ASSERT_TRUE(connection.open(workdb::shortConnectionString(database)))
            << connection.lastError();
    }
    // Runs a select and returns the column names as the first line, then one line per row. On
    // failure the rows collected so far are dropped and the result is a single error line.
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
                // The separator depends on the index, not on whether the line is still empty,
                // because the first value may itself be empty text. Null prints as "∅" to stay
                // apart from that.
                for (size_t i = 0; i < values.size(); ++i)
                    line += (i ? "|" : "") +
                            (values[i].isNull() ? std::string("∅") : storedText(values[i]));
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

// The steps build on each other: the import fills 表一, the exports read from it, and the later
// refusals and additions need the workbooks made before them.
TEST_F(XlsxThroughSql, ImportAndExportSheets) {
    const std::string source = (fixtures() / "types.xlsx").string();
    ASSERT_TRUE(connection.execute(
        "SELECT * INTO 表一 FROM [Excel 12.0 Xml;HDR=YES;IMEX=1;DATABASE=" + source + "].[类型$] "))
        << connection.lastError();
    EXPECT_EQ(query("SELECT 名称, 整数, 日期, 真假 FROM 表一"),
              (std::vector<std::string>{"名称|整数|日期|真假", "苹果|1|2024-01-31|TRUE",
                                        "Pear|-7|2000-02-29|FALSE",
                                        "桃子 |123456789|2024-03-01 13:45:00|TRUE"}));

    // A target named .xlsx is an .xlsx workbook, under either driver name.
    const fs::path out = folder / "结果.xlsx";
    // The file does not exist yet, so its .xlsx name decides the format even though the driver
    // name is Excel 8.0.
    ASSERT_TRUE(connection.execute("SELECT 名称, 整数, 日期, 真假 INTO [Excel 8.0;DATABASE=" +
                                   out.string() + "].[导出] FROM 表一"))
        << connection.lastError();
    EXPECT_EQ(xlsx::sniffFile(out.string()), xlsx::FileKind::Zip);
    // Exporting to an existing workbook adds a sheet; the dump below must show the first sheet
    // still in place, ahead of the new one.
    ASSERT_TRUE(connection.execute("SELECT 名称 INTO [Excel 12.0 Xml;DATABASE=" + out.string() +
                                   "].[第二] FROM 表一"))
        << connection.lastError();
    const auto dump = openpyxlDump(out);
    EXPECT_EQ(linesStarting(dump, "sheet"),
              (std::vector<std::string>{"sheet\t导出\tvisible\tworksheet\t0",
                                        "sheet\t第二\tvisible\tworksheet\t0"}));
    // The cells are checked through openpyxl, so a mistake shared by this project's writer and
    // reader would still show. The number format follows the value: C2 has no time and gets
    // yyyy-mm-dd, while C4 with 13:45 gets yyyy-mm-dd hh:mm:ss.
    EXPECT_EQ(linesStarting(dump, "cell\t导出\t"),
              (std::vector<std::string>{
                  "cell\t导出\tA1\ts\t\"名称\"\tGeneral", "cell\t导出\tB1\ts\t\"整数\"\tGeneral",
                  "cell\t导出\tC1\ts\t\"日期\"\tGeneral", "cell\t导出\tD1\ts\t\"真假\"\tGeneral",
                  "cell\t导出\tA2\ts\t\"苹果\"\tGeneral", "cell\t导出\tB2\tn\t1\tGeneral",
                  "cell\t导出\tC2\td\t\"2024-01-31 00:00:00\"\tyyyy-mm-dd",
                  "cell\t导出\tD2\tb\ttrue\tGeneral", "cell\t导出\tA3\ts\t\"Pear\"\tGeneral",
                  "cell\t导出\tB3\tn\t-7\tGeneral",
                  "cell\t导出\tC3\td\t\"2000-02-29 00:00:00\"\tyyyy-mm-dd",
                  "cell\t导出\tD3\tb\tfalse\tGeneral", "cell\t导出\tA4\ts\t\"桃子 \"\tGeneral",
                  "cell\t导出\tB4\tn\t123456789\tGeneral",
                  "cell\t导出\tC4\td\t\"2024-03-01 13:45:00\"\tyyyy-mm-dd hh:mm:ss",
                  "cell\t导出\tD4\tb\ttrue\tGeneral"}));
    // One column of three records plus its title makes four cells.
    EXPECT_EQ(linesStarting(dump, "cell\t第二\t").size(), 4u);

    // A sheet name the workbook has is refused; nothing changes.
    const auto before = xlsx::test::readFile(out);
    EXPECT_FALSE(connection.execute("SELECT 名称 INTO [Excel 12.0 Xml;DATABASE=" + out.string() +
                                    "].[导出] FROM 表一"));
    EXPECT_NE(connection.lastError().find("导出"), std::string::npos) << connection.lastError();
    // Compared byte for byte, so even rewriting the workbook with equal content would fail.
    EXPECT_EQ(xlsx::test::readFile(out), before);

    // An existing .xls workbook named .xlsx gets an .xls sheet: the content decides.
    const fs::path xls = folder / "旧.xls";
    ASSERT_TRUE(connection.execute("SELECT 名称 INTO [Excel 8.0;DATABASE=" + xls.string() +
                                   "].[甲] FROM 表一"))
        << connection.lastError();
    const fs::path xlsNamedXlsx = folder / "旧.xlsx";
    fs::rename(xls, xlsNamedXlsx);
    ASSERT_TRUE(connection.execute(
        "SELECT 名称 INTO [Excel 12.0 Xml;DATABASE=" + xlsNamedXlsx.string() + "].[乙] FROM 表一"))
        << connection.lastError();
    // Opening the file with the .xls reader shows that it kept its format under the .xlsx name.
    // The two sheets are 甲 from before the rename and 乙 from after it.
    auto reopened = xls::Workbook::open(xlsNamedXlsx.string());
    ASSERT_TRUE(reopened) << reopened.status().message();
    EXPECT_EQ((*reopened)->sheets().size(), 2u);
}

TEST(XlsxConnection, RecordsetReportsFieldTypes) {
    Connection connection;
    // The extended properties are in single quotes because they contain semicolons, which would
    // otherwise end the value and split HDR and IMEX off as keys of the connection string.
    ASSERT_TRUE(
        connection.open("provider=microsoft.ace.oledb.12.0;extended properties='Excel 12.0 "
                        "Xml;HDR=YES;IMEX=1;';data source=" +
                        (fixtures() / "types.xlsx").string()))
        << connection.lastError();
    Recordset records;
    ASSERT_TRUE(records.attach(connection));
    ASSERT_TRUE(records.open("[类型$]")) << records.lastError();
    std::vector<int> types;
    for (int i = 0; i < records.fieldCount(); ++i) types.push_back(records.fieldType(i));
    // The codes run parallel to the HDR=YES column types of the same sheet: 202 stands where the
    // driver reports text, 5 for number, 7 for date and 11 for boolean. The last two columns, one
    // blank and one mixed, are therefore 202.
    EXPECT_EQ(types, (std::vector<int>{202, 5, 5, 7, 11, 202, 202, 202}));
}

}  // namespace
}  // namespace varnel::engine
