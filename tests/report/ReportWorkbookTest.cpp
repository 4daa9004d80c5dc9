// Report workbooks written in both formats and read back by independent
// readers (python3-openpyxl for .xlsx, python3-xlrd with formatting for
// .xls; report_dump.py) and, for .xlsx, by this program's own reader:
// sheet names and order, values and their types, fills on exactly the
// marked cells, the frozen bold title row, column widths, text columns, the
// spill into "NAME (2)", and that a refusal or a failure leaves the path as
// it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "formats/report/ReportWorkbook.h"
#include "formats/xlsx/SheetReader.h"
#include "formats/xlsx/Workbook.h"
#include "tests/common/PermissionFault.h"

namespace varnel::report {
namespace {

namespace fs = std::filesystem;
using xls::Cell;

// Wraps a text in single quotes for the shell. A quote inside closes the string, adds an escaped
// quote and opens it again, so it's becomes 'it'\''s'.
std::string quoteShell(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Blank lines in the middle are kept, because they stand for empty rows in a dump, but a final
// line end adds nothing: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// What report_dump.py prints for `path`, or one line "error: ...".
std::vector<std::string> dump(const fs::path& path) {
    // The error output is joined to the normal output, so a Python traceback reaches the "error:"
    // line and with it the test's failure message.
    const std::string command =
        "/usr/bin/python3 " + quoteShell(std::string(VARNEL_REPORT_TEST_DIR) + "/report_dump.py") +
        " " + quoteShell(path.string()) + " 2>&1";
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {"error: popen"};
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    // A script that exits with an error gives a single line, which fails the sheet counts in the
    // tests; those print lines[0] to show the reason.
    if (pclose(pipe) != 0) return {"error: " + out};
    return splitLines(out);
}

// The "#sheet" lines of a dump.
std::vector<std::string> sheetLines(const std::vector<std::string>& all) {
    std::vector<std::string> out;
    for (const auto& l : all)
        if (l.rfind("#sheet\t", 0) == 0) out.push_back(l);
    return out;
}

// The field `index` (tab-separated) of a "#sheet" line.
std::string field(const std::string& line, size_t index) {
    // Field 0 is the "#sheet" mark, 1 the name, 2 the cell where the frozen part ends, 3 the
    // column widths and 4 the text columns. The line must have at least `index` tabs.
    size_t start = 0;
    for (size_t i = 0; i < index; ++i) start = line.find('\t', start) + 1;
    const size_t end = line.find('\t', start);
    return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The rows of one sheet of a dump.
std::vector<std::string> rowsOf(const std::vector<std::string>& all, const std::string& sheet) {
    // Collects the lines between the named sheet's "#sheet" line and the next one. A sheet that is
    // not in the dump gives an empty list, the same as a sheet without rows.
    std::vector<std::string> out;
    bool in = false;
    for (const auto& l : all) {
        if (l.rfind("#sheet\t", 0) == 0) {
            in = field(l, 1) == sheet;
            continue;
        }
        if (in) out.push_back(l);
    }
    return out;
}

// Reads the bytes unchanged. A file that cannot be opened gives an empty text, so comparing with
// "old content" also shows that the file is still there.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stream is a temporary and closes at the end of the statement, so the text is in the file
// when the function returns. Anything that was there before is replaced.
void writeText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A new, empty folder for one test, removed with the object. The name comes from the running test
// and the process id, so tests run side by side do not meet, and files() can list exactly what a
// workbook left behind. It can only be made while a test is running.
class ScratchFolder {
  public:
    ScratchFolder() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "-" + info->name();
        // The names of parameterized tests contain slashes, which would otherwise be read as
        // folders within folders.
        for (char& c : name)
            if (c == '/') c = '_';
        path_ =
            fs::temp_directory_path() / ("varnel-report-" + name + "-" + std::to_string(getpid()));
        // An earlier run that broke off may have left a folder of this name, if the process id has
        // come round again.
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~ScratchFolder() {
        // The error code keeps remove_all from throwing inside a destructor, which would end the
        // whole test program.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    fs::path operator/(const std::string& name) const { return path_ / name; }
    // Every name in the folder, hidden temporary files included.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(path_))
            names.push_back(entry.path().filename().string());
        // A directory is listed in no particular order, so the names are sorted to be compared
        // with a fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }

  private:
    fs::path path_;
};

// These short helpers build cells for writeRow; `marked` asks for the fill that shows a
// difference.
ReportCell text(const std::string& t, bool marked = false) {
    return {Cell::ofText(t), marked};
}
ReportCell number(double n, bool marked = false) {
    return {Cell::ofNumber(n), marked};
}
ReportCell date(double serial, bool marked = false) {
    return {Cell::ofDate(serial), marked};
}
ReportCell boolean(bool b, bool marked = false) {
    return {Cell::ofBoolean(b), marked};
}
ReportCell empty(bool marked = false) {
    return {Cell::empty(), marked};
}

// A limit of 0 leaves the format's own row limit in force. The function returns a value and so
// cannot use ASSERT; it records the failure and gives back null, which each caller has to check
// before going on.
std::unique_ptr<ReportWorkbook> create(const fs::path& path, uint32_t rowLimit = 0) {
    auto book = ReportWorkbook::create(path.string(), ReportOptions{rowLimit});
    EXPECT_TRUE(book) << book.status().message();
    return book ? std::move(*book) : nullptr;
}

// Both formats, by extension.
class ReportFormats : public ::testing::TestWithParam<std::string> {
  protected:
    // The extension is the test parameter, and it is what selects the format when the workbook is
    // created.
    fs::path file(const std::string& stem) const { return folder_ / (stem + "." + GetParam()); }
    bool isXls() const { return GetParam() == "xls"; }
    ScratchFolder folder_;
};

// Each ReportFormats test runs twice, once per format, with the same expectations for both.
INSTANTIATE_TEST_SUITE_P(Both, ReportFormats, ::testing::Values("xlsx", "xls"));

// 2024-01-01 and its noon.
constexpr double kNewYear = 45292;

TEST_P(ReportFormats, ValuesTypesFillsTitlesAndSheetOrder) {
    const fs::path path = file("核对报告");
    auto book = create(path);
    ASSERT_TRUE(book);
    // One flag per column: the first makes the key column text, so 00123 keeps its zeros when the
    // user edits the cell.
    ASSERT_TRUE(book->beginSheet("有差异", {"键", "姓名", "金额", "日期", "时间", "在职"},
                                 {true, false, false, false, false, false}));
    ASSERT_TRUE(book->writeRow({text("00123"), text("张三"), number(1234.5, true), date(kNewYear),
                                date(kNewYear + 0.5), boolean(true)}));
    // The 18-digit key is beyond what a double holds exactly, so it survives only as text. The
    // spaces around 李四 must also be kept, and an empty cell can carry a fill.
    ASSERT_TRUE(book->writeRow({text("110101199001011234"), text(" 李四 ", true), number(-3),
                                date(kNewYear + 31, true), empty(true), boolean(false)}));
    // A number in a text column stays a number; an empty row stays empty.
    ASSERT_TRUE(book->writeRow({number(7), empty(), empty(), empty(), empty(), empty()}));
    ASSERT_TRUE(book->writeRow({}));
    // A row may have fewer cells than there are titles. These texts hold characters that XML must
    // escape and a line break inside a cell.
    ASSERT_TRUE(book->writeRow({text("a<b>&\"c\""), text("第一行\n第二行")}));
    ASSERT_TRUE(book->beginSheet("仅表一", {"键", "备注"}));
    ASSERT_TRUE(book->writeRow({text("1"), text("x", true)}));
    // A sheet may be begun with no titles and get no rows; it must still appear in the workbook,
    // in its place.
    ASSERT_TRUE(book->beginSheet("汇总", {}));
    ASSERT_TRUE(book->finish());

    const auto lines = dump(path);
    const auto sheets = sheetLines(lines);
    ASSERT_EQ(3u, sheets.size()) << lines[0];
    EXPECT_EQ("有差异", field(sheets[0], 1));
    EXPECT_EQ("仅表一", field(sheets[1], 1));
    EXPECT_EQ("汇总", field(sheets[2], 1));
    // A2 means that row 1 alone stays in view when scrolling.
    EXPECT_EQ("A2", field(sheets[0], 2));
    EXPECT_EQ("A2", field(sheets[1], 2));
    EXPECT_EQ("A", field(sheets[0], 4));  // the key column is formatted as text
    EXPECT_EQ("", field(sheets[1], 4));
    // Cells are joined by "|". The letter gives the type: T text, N number, D date, B boolean.
    // After the value, ^ marks a title, @ a text-formatted cell and * a filled one. The number 7
    // in the key column has no @, and the empty row gives an empty line.
    const std::vector<std::string> expected = {
        "T:键^|T:姓名^|T:金额^|T:日期^|T:时间^|T:在职^",
        "T:00123@|T:张三|N:1234.5*|D:2024-01-01|D:2024-01-01 12:00:00|B:1",
        "T:110101199001011234@|T: 李四 *|N:-3|D:2024-02-01*|*|B:0",
        "N:7",
        "",
        "T:a<b>&\"c\"@|T:第一行\\n第二行",
    };
    EXPECT_EQ(expected, rowsOf(lines, "有差异"));
    EXPECT_EQ((std::vector<std::string>{"T:键^|T:备注^", "T:1|T:x*"}), rowsOf(lines, "仅表一"));
    // A sheet without content may be dumped as no line or as one blank line; both are accepted.
    EXPECT_TRUE(rowsOf(lines, "汇总").empty() ||
                rowsOf(lines, "汇总") == std::vector<std::string>{""});
}

TEST_P(ReportFormats, ColumnsGrowWithTheirContentCjkCountingDoubleUpToACap) {
    const fs::path path = file("widths");
    auto book = create(path);
    ASSERT_TRUE(book);
    ASSERT_TRUE(book->beginSheet("宽度", {"a", "b", "c", "d", "较长的标题文字"}));
    // The widths expected below come from here: "ab" needs 4 and gets the minimum 6; ten letters
    // give 12; ten Chinese characters count 20 and give 22; 100 letters stop at 60. In the last
    // column the title decides, seven characters counting 14, which gives 16.
    ASSERT_TRUE(book->writeRow({text("ab"), text("abcdefghij"), text("一二三四五六七八九十"),
                                text(std::string(100, 'x')), number(1)}));
    // The second row is shorter in its text columns, so a width that followed the last row instead
    // of the longest content would show.
    ASSERT_TRUE(book->writeRow({text("a"), text("abc"), text("一"), text("x"), number(2)}));
    ASSERT_TRUE(book->finish());
    const auto sheets = sheetLines(dump(path));
    ASSERT_EQ(1u, sheets.size());
    // At least 6; two more than the content; a title counts; at most 60.
    EXPECT_EQ("6.0,12.0,22.0,60.0,16.0", field(sheets[0], 3));
}

TEST_P(ReportFormats, FullSheetGoesOnInNumberedSheetsUnderTheSameTitles) {
    const fs::path path = file("spill");
    auto book = create(path, 4);  // the title row and three rows a sheet
    ASSERT_TRUE(book);
    const std::string longName(31, 'N');
    ASSERT_TRUE(book->beginSheet("仅表一", {"键", "值"}, {true, false}));
    // Seven rows at three a sheet fill two sheets and put one row in a third. Row 4 is marked, so
    // the first row after a change of sheet is seen to keep its fill.
    for (int i = 1; i <= 7; ++i)
        ASSERT_TRUE(book->writeRow({text("0" + std::to_string(i)), number(i, i == 4)}));
    ASSERT_TRUE(book->beginSheet(longName, {"K"}));
    for (int i = 1; i <= 4; ++i) ASSERT_TRUE(book->writeRow({number(i)}));
    // A number already taken (without regard to case) is passed over.
    ASSERT_TRUE(book->beginSheet("Dup (2)", {"K"}));
    ASSERT_TRUE(book->beginSheet("dup", {"K"}));
    for (int i = 1; i <= 4; ++i) ASSERT_TRUE(book->writeRow({number(i)}));
    ASSERT_TRUE(book->finish());

    // A sheet name has at most 31 characters. The suffix " (2)" takes four, so the long name is
    // cut to 27 to make room.
    const std::string shortened = std::string(27, 'N') + " (2)";
    const std::vector<std::string> names = {"仅表一",  "仅表一 (2)", "仅表一 (3)", longName,
                                            shortened, "Dup (2)",    "dup",        "dup (3)"};
    // The continuation sheets directly follow the sheet they continue, ahead of sheets begun
    // later.
    EXPECT_EQ(names, book->sheetNames());
    const auto lines = dump(path);
    const auto sheets = sheetLines(lines);
    ASSERT_EQ(names.size(), sheets.size()) << lines[0];
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(names[i], field(sheets[i], 1));
        EXPECT_EQ("A2", field(sheets[i], 2)) << names[i];
    }
    EXPECT_EQ((std::vector<std::string>{"T:键^|T:值^", "T:01@|N:1", "T:02@|N:2", "T:03@|N:3"}),
              rowsOf(lines, "仅表一"));
    EXPECT_EQ((std::vector<std::string>{"T:键^|T:值^", "T:04@|N:4*", "T:05@|N:5", "T:06@|N:6"}),
              rowsOf(lines, "仅表一 (2)"));
    EXPECT_EQ((std::vector<std::string>{"T:键^|T:值^", "T:07@|N:7"}), rowsOf(lines, "仅表一 (3)"));
    // The text format of the key column must carry over to the continuation sheets, here the
    // third.
    EXPECT_EQ("A", field(sheets[2], 4));
    EXPECT_EQ((std::vector<std::string>{"T:K^", "N:4"}), rowsOf(lines, shortened));
    EXPECT_EQ((std::vector<std::string>{"T:K^", "N:4"}), rowsOf(lines, "dup (3)"));
}

// A sheet of exactly the limit stays one sheet; the next row starts "(2)".
TEST(ReportXls, RealRowLimitOf65536RowsSpills) {
    ScratchFolder folder;
    const fs::path path = folder / "big.xls";
    auto book = create(path);
    ASSERT_TRUE(book);
    ASSERT_TRUE(book->beginSheet("仅表一", {"行"}));
    // With the title row these fill the sheet to exactly 65,536 rows.
    for (int i = 1; i <= 65535; ++i) ASSERT_TRUE(book->writeRow({number(i)}));
    // The new sheet is opened by the row that no longer fits, not by the one that fills the sheet;
    // otherwise a report of exactly this size would end in an empty sheet.
    EXPECT_EQ(std::vector<std::string>{"仅表一"}, book->sheetNames());
    ASSERT_TRUE(book->writeRow({number(65536)}));
    ASSERT_TRUE(book->finish());
    const auto lines = dump(path);
    const auto first = rowsOf(lines, "仅表一");
    // The title row and 65,535 numbers. The one remaining number stands alone under a repeated
    // title in the next sheet.
    ASSERT_EQ(65536u, first.size()) << lines[0];
    EXPECT_EQ("N:65535", first.back());
    EXPECT_EQ((std::vector<std::string>{"T:行^", "N:65536"}), rowsOf(lines, "仅表一 (2)"));
}

// The program's own reader sees the same values and types.
TEST(ReportXlsx, OwnReaderReadsSheetsAndTypes) {
    ScratchFolder folder;
    const fs::path path = folder / "own.xlsx";
    auto book = create(path);
    ASSERT_TRUE(book);
    // The flag list may be shorter than the titles; columns without a flag are not text columns.
    ASSERT_TRUE(book->beginSheet("有差异", {"键", "金额", "日期"}, {true}));
    ASSERT_TRUE(book->writeRow({text("007", true), number(0.1), date(kNewYear + 0.25)}));
    ASSERT_TRUE(book->beginSheet("空键", {"键"}));
    ASSERT_TRUE(book->finish());
    auto opened = xlsx::Workbook::open(path.string());
    ASSERT_TRUE(opened) << opened.status().message();
    ASSERT_EQ(2u, (*opened)->sheets().size());
    EXPECT_EQ("有差异", (*opened)->sheets()[0].name);
    EXPECT_EQ("空键", (*opened)->sheets()[1].name);
    auto reader = xlsx::SheetReader::open(**opened, 0);
    ASSERT_TRUE(reader) << reader.status().message();
    std::vector<Cell> row;
    // The outer star takes the answer out of the result: true when a row was read into `row`,
    // false at the end of the sheet.
    ASSERT_TRUE(*(*reader)->next(row));
    ASSERT_EQ(3u, row.size());
    EXPECT_EQ("键", row[0].text);
    ASSERT_TRUE(*(*reader)->next(row));
    ASSERT_EQ(3u, row.size());
    EXPECT_EQ(Cell::Kind::Text, row[0].kind);
    EXPECT_EQ("007", row[0].text);
    EXPECT_EQ(Cell::Kind::Number, row[1].kind);
    // Compared exactly, so the number must be written with enough digits to give the same double
    // back. The date below is allowed the usual rounding.
    EXPECT_EQ(0.1, row[1].number);
    EXPECT_EQ(Cell::Kind::Date, row[2].kind);
    EXPECT_DOUBLE_EQ(kNewYear + 0.25, row[2].number);
    // Only the title and one row were written, so the third call must report the end.
    EXPECT_FALSE(*(*reader)->next(row));
}

// What each refusal does to a workbook being written.
struct Refusal {
    // One forbidden use of a workbook. `run` makes the calls and returns the status of the one
    // that must be refused; `messagePart` is a piece of the message that tells this refusal from
    // the others.
    const char* name;
    const char* extension;  // "" for the format under test
    // Runs the calls up to the refusal; returns the failed status.
    Status (*run)(ReportWorkbook& book, bool xls);
    const char* messagePart;
};

Status badName(ReportWorkbook& book, bool) {
    return book.beginSheet("a/b", {"x"});
}
Status longName(ReportWorkbook& book, bool) {
    // One character over the limit of 31.
    return book.beginSheet(std::string(32, 'n'), {"x"});
}
Status reservedName(ReportWorkbook& book, bool) {
    // Excel keeps the name History for itself and does not accept it for a sheet.
    return book.beginSheet("History", {"x"});
}
Status sameName(ReportWorkbook& book, bool) {
    Status s = book.beginSheet("Sheet", {"x"});
    // If the first, valid call should fail, its status is passed on, and the test then finds the
    // wrong message instead of hiding the failure.
    return s ? book.beginSheet("SHEET", {"x"}) : s;
}
Status longText(ReportWorkbook& book, bool) {
    // A good row goes first, so the refusal meets a workbook that already has content. In the
    // refused row the first cell is fine and the second is one character too long.
    Status s = book.beginSheet("仅表一", {"x"});
    if (s) s = book.writeRow({text("short")});
    return s ? book.writeRow({text("ok"), text(std::string(32768, 'x'))}) : s;
}
Status longCjkText(ReportWorkbook& book, bool) {
    // Each of these characters takes three bytes in UTF-8 but counts as one, so the text is one
    // over the limit in characters and far over it in bytes.
    std::string t;
    for (int i = 0; i < 32768; ++i) t += "字";
    Status s = book.beginSheet("仅表一", {"x"});
    return s ? book.writeRow({text(t)}) : s;
}
Status manyTitles(ReportWorkbook& book, bool xls) {
    // One more than the format allows: 256 columns in .xls, 16,384 in .xlsx.
    return book.beginSheet("宽", std::vector<std::string>(xls ? 257 : 16385, "t"));
}
Status manyCells(ReportWorkbook& book, bool xls) {
    Status s = book.beginSheet("宽", {"t"});
    // The titles are within the limit here, so it is the row that has to be refused.
    return s ? book.writeRow(std::vector<ReportCell>(xls ? 257 : 16385, number(1))) : s;
}
Status noSheet(ReportWorkbook& book, bool) {
    return book.writeRow({text("x")});
}
Status nothingBegun(ReportWorkbook& book, bool) {
    return book.finish();
}

const Refusal kRefusals[] = {
    {"slash in sheet name", "", badName, "不能含有"},
    {"sheet name of 32 characters", "", longName, "31 个字符"},
    {"reserved sheet name", "", reservedName, "History"},
    {"same name in another case", "", sameName, "已经有名为"},
    {"text of 32,768 characters", "", longText, "32,767"},
    {"CJK text of 32,768 characters", "", longCjkText, "32,767"},
    {"too many titles", "", manyTitles, "列的限制"},
    {"too many cells", "", manyCells, "列的限制"},
    {"row before any sheet", "", noSheet, "还没有开始"},
    {"finish without sheets", "", nothingBegun, "没有任何工作表"},
};

TEST_P(ReportFormats, RefusalsLeaveNothingAndKeepAnExistingFile) {
    for (const Refusal& r : kRefusals) {
        // Each refusal runs twice: with no file at the path, where nothing may appear, and over an
        // old file, which must stay as it was.
        for (bool existing : {false, true}) {
            SCOPED_TRACE(std::string(r.name) + (existing ? ", over an existing file" : ""));
            const fs::path path = file(std::string("r") + (existing ? "1" : "0"));
            if (existing) writeText(path, "old content");
            {
                // The book lives in an inner block, so it is gone before the folder is listed and
                // temporary files have had their chance to be removed.
                auto book = create(path);
                ASSERT_TRUE(book);
                const Status status = r.run(*book, isXls());
                ASSERT_FALSE(status);
                EXPECT_NE(std::string::npos, status.message().find(r.messagePart))
                    << status.message();
                // The message has to name the file, since the user may be writing several.
                EXPECT_NE(std::string::npos, status.message().find(path.string()))
                    << status.message();
                // The failure is final: finish() gives it again, writes nothing.
                const Status finished = book->finish();
                EXPECT_FALSE(finished);
                EXPECT_EQ(status.message(), finished.message());
            }
            if (existing) {
                EXPECT_EQ("old content", readText(path));
                EXPECT_EQ(std::vector<std::string>{path.filename().string()}, folder_.files());
                // The same path serves the next refusal, which must again start from an empty
                // folder.
                fs::remove(path);
            } else {
                EXPECT_TRUE(folder_.files().empty());
            }
        }
    }
}

TEST(ReportCreate, RefusesOtherExtensionsAndPlacesThatTakeNoFile) {
    ScratchFolder folder;
    writeText(folder / "kept.csv", "old");
    const fs::path missingFolder = folder / "没有这个文件夹";
    const struct {
        std::string path;
        const char* messagePart;
    } cases[] = {
        {(folder / "报告.csv").string(), ".xlsx 或 .xls"},
        {(folder / "kept.csv").string(), ".xlsx 或 .xls"},
        {(folder / "报告.xlsm").string(), ".xlsx 或 .xls"},
        {(folder / "报告").string(), ".xlsx 或 .xls"},
        {(folder / "dir.xlsx").string(), "文件夹"},
        {(missingFolder / "报告.xlsx").string(), "不存在"},
        {(missingFolder / "报告.xls").string(), "不存在"},
    };
    // A folder with a valid extension: the name alone would pass, so the refusal has to come from
    // looking at what stands at the path.
    fs::create_directory(folder / "dir.xlsx");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Calls create directly, because the helper above would count the expected refusal as a
        // failure.
        auto book = ReportWorkbook::create(c.path);
        ASSERT_FALSE(book);
        EXPECT_NE(std::string::npos, book.status().message().find(c.messagePart))
            << book.status().message();
    }
    // Just the two entries made by the test remain, so no refused call left a file or a temporary
    // file.
    EXPECT_EQ((std::vector<std::string>{"dir.xlsx", "kept.csv"}), folder.files());
    EXPECT_EQ("old", readText(folder / "kept.csv"));
    // Upper-case extensions are the same formats.
    for (const char* name : {"A.XLSX", "B.Xls"}) {
        auto book = ReportWorkbook::create((folder / name).string());
        ASSERT_TRUE(book) << book.status().message();
        ASSERT_TRUE((*book)->beginSheet("S", {"x"}));
        ASSERT_TRUE((*book)->finish());
        EXPECT_EQ(1u, sheetLines(dump(folder / name)).size()) << name;
    }
}

TEST_P(ReportFormats, ReadOnlyFileIsNotReplaced) {
    // Permission bits do not hold back root, so the read-only setting below means something only
    // where they apply to this process. The object is kept to the end of the test.
    const varnel::test::PermissionBitsApply permissions;
    const fs::path path = file("readonly");
    writeText(path, "old content");
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // The refusal comes at create, before the caller has spent time writing rows that could not be
    // saved.
    auto book = ReportWorkbook::create(path.string());
    ASSERT_FALSE(book);
    EXPECT_NE(std::string::npos, book.status().message().find("只读")) << book.status().message();
    EXPECT_EQ("old content", readText(path));
}

TEST_P(ReportFormats, ExistingFileIsReplacedOnlyAtFinish) {
    const fs::path path = file("over");
    writeText(path, "old content");
    {
        // Dropped without finish(): the old file stays, no temporary file.
        auto book = create(path);
        ASSERT_TRUE(book);
        ASSERT_TRUE(book->beginSheet("仅表二", {"键"}));
        ASSERT_TRUE(book->writeRow({text("1")}));
    }
    EXPECT_EQ("old content", readText(path));
    EXPECT_EQ(std::vector<std::string>{path.filename().string()}, folder_.files());

    auto book = create(path);
    ASSERT_TRUE(book);
    ASSERT_TRUE(book->beginSheet("仅表二", {"键"}));
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(book->writeRow({text(std::to_string(i))}));
    // All rows are written, yet the path still holds the old file; finish() is what puts the new
    // one in its place.
    EXPECT_EQ("old content", readText(path));
    ASSERT_TRUE(book->finish());
    EXPECT_EQ(std::vector<std::string>{path.filename().string()}, folder_.files());
    const auto rows = rowsOf(dump(path), "仅表二");
    // The title row and 1,000 data rows; the last number is 999 because they start at 0.
    ASSERT_EQ(1001u, rows.size());
    EXPECT_EQ("T:999", rows.back());
}

// The file-size limit makes writes fail as a full disk does, partway
// through, without a small file system.
TEST_P(ReportFormats, FullDiskLeavesTheOldFile) {
    const fs::path path = file("full");
    writeText(path, "old content");
    struct rlimit saved {};
    ASSERT_EQ(0, ::getrlimit(RLIMIT_FSIZE, &saved));
    // Going over the size limit sends SIGXFSZ, which by default ends the process. When it is
    // ignored the write fails with an error instead, and the workbook has to deal with it.
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered, to 64 KiB. The hard limit stays, so the old value can be set
    // again afterwards.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &small));
    // Declared outside the block so the checks can wait until limit and signal handler are
    // restored. Inside the block there are no ASSERTs, as leaving early would keep the low limit
    // for the tests that follow.
    Status status;
    {
        auto book = ReportWorkbook::create(path.string());
        if (!book) status = book.status();
        if (book) status = (*book)->beginSheet("有差异", {"键", "说明", "金额"});
        // Texts that do not compress and do not repeat.
        uint64_t seed = 1;
        // Up to 20,000 rows of 40 characters make 800,000 characters of noise, far more than 64
        // KiB even when packed. The loop stops at the first failed write.
        for (int i = 0; i < 20000 && status; ++i) {
            std::string noise;
            for (int k = 0; k < 40; ++k) {
                // A simple generator with a fixed seed, so each run writes the same texts. The
                // multiplication wraps, which is defined for unsigned numbers. The top six bits
                // give 0 to 63, which become the 64 printable characters from '!' to '`'.
                seed = seed * 6364136223846793005ull + 1442695040888963407ull;
                noise += static_cast<char>('!' + (seed >> 58));
            }
            status = (*book)->writeRow({text(std::to_string(i)), text(noise), number(i * 1.5)});
        }
        // Where buffers hide the failure until the end, finish() must be the call that reports it,
        // so either place is accepted.
        if (status) status = (*book)->finish();
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, oldHandler);
    ASSERT_FALSE(status);
    EXPECT_NE(std::string::npos, status.message().find(path.string())) << status.message();
    EXPECT_EQ("old content", readText(path));
    EXPECT_EQ(std::vector<std::string>{path.filename().string()}, folder_.files());
}

}  // namespace
}  // namespace varnel::report

namespace varnel::report {
namespace {

// LibreOffice (where installed) opens both formats and shows keys with
// their leading zeros, numbers and dates as written, sheet by sheet.
TEST_P(ReportFormats, LibreOfficeOpensTheReport) {
    if (!fs::exists("/usr/bin/soffice")) GTEST_SKIP() << "LibreOffice is not installed";
    const fs::path path = file("lo");
    auto book = create(path);
    ASSERT_TRUE(book);
    ASSERT_TRUE(book->beginSheet("有差异", {"键", "金额", "日期"}, {true}));
    ASSERT_TRUE(book->writeRow({text("00123"), number(1234.5, true), date(kNewYear)}));
    ASSERT_TRUE(book->beginSheet("仅表一", {"键"}));
    ASSERT_TRUE(book->writeRow({text("110101199001011234")}));
    ASSERT_TRUE(book->finish());
    const fs::path folder = path.parent_path();
    // LibreOffice gets its home and its profile inside the test's folder, so it neither uses nor
    // changes the user's settings, and everything goes with the folder. The final -1 in the filter
    // options exports each sheet to a file of its own.
    const std::string command =
        "cd " + quoteShell(folder.string()) + " && HOME=" + quoteShell(folder.string()) +
        " soffice -env:UserInstallation=file://" + folder.string() +
        "/profile --headless --norestore --convert-to "
        "'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1' "
        "--outdir " +
        quoteShell(folder.string()) + " " + quoteShell(path.filename().string()) + " 2>&1";
    const int rc = std::system(command.c_str());
    ASSERT_EQ(0, rc);
    // The exported files are named after the workbook and the sheet, so each sheet's content can
    // be checked by itself.
    EXPECT_EQ("键,金额,日期\n00123,1234.5,2024-01-01\n", readText(folder / "lo-有差异.csv"));
    EXPECT_EQ("键\n110101199001011234\n", readText(folder / "lo-仅表一.csv"));
}

}  // namespace
}  // namespace varnel::report
