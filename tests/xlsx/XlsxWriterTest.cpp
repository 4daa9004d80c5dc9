// The .xlsx writer: new workbooks and sheets added to existing ones, each
// read back by python3-openpyxl (and, where installed, LibreOffice); the
// limits; refusals and aborts that leave the file as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "XlsxTestSupport.h"
#include "formats/xlsx/SheetWriter.h"
#include "formats/xlsx/Zip.h"

namespace varnel::xlsx {
namespace {

namespace fs = std::filesystem;
using test::fixtures;
using test::linesStarting;
using test::openpyxlDump;
using test::readFile;
using test::ScratchFolder;

// The parse result is dereferenced unchecked, so pass only texts that are valid dates, with or
// without a time.
Cell date(const char* text) {
    return Cell::ofDate(*xls::dateTextToSerial(text));
}

// Creates a workbook when `path` does not exist and adds a sheet when it does. The order is fixed:
// create, the rows from the top down, then finish, which alone puts the result in place. An early
// return destroys the writer unfinished, and the file at `path` stays as it was.
Status writeSheet(const fs::path& path, const std::string& sheet,
                  const std::vector<std::vector<Cell>>& rows) {
    auto writer = SheetWriter::create(path.string(), sheet);
    if (!writer) return writer.status();
    for (const auto& row : rows) {
        Status status = (*writer)->writeRow(row);
        if (!status) return status;
    }
    return (*writer)->finish();
}

// Rows of every kind of cell, and what openpyxl reads of them.
const std::vector<std::vector<Cell>>& sampleRows() {
    // Each row has its own trap: outer spaces that XML readers may drop, markup characters with a
    // line break inside a cell, an empty cell beside an empty text, and a text that looks like an
    // escape.
    static const std::vector<std::vector<Cell>> rows = {
        {Cell::ofText("名称"), Cell::ofText("数"), Cell::ofText("日期"), Cell::ofText("真假")},
        {Cell::ofText("  前后空格 "), Cell::ofNumber(1.5), date("2024-01-31"),
         Cell::ofBoolean(true)},
        {Cell::ofText("a&b<c>\"d\"\r\n第二行"), Cell::ofNumber(-123456789012.25),
         date("2024-03-01 13:45:30"), Cell::ofBoolean(false)},
        {Cell(), Cell::ofNumber(0.1), Cell::ofText(""), Cell::ofError("#N/A")},
        {Cell::ofText("_x0041_ 照原样"), Cell::ofNumber(1e300), date("1900-01-01"), Cell()},
    };
    return rows;
}

// The fields are cell, type, value and number format. A4, C4 and D5 are missing on purpose:
// neither an empty cell nor an empty text shows up in the dump. The format of a date follows its
// value: 2024-01-31 gets the plain date format, while 13:45:30 on 2024-03-01 brings in the one
// with hours.
const std::vector<std::string> kSampleCells = {
    "A1\ts\t\"名称\"\tGeneral",
    "B1\ts\t\"数\"\tGeneral",
    "C1\ts\t\"日期\"\tGeneral",
    "D1\ts\t\"真假\"\tGeneral",
    "A2\ts\t\"  前后空格 \"\tGeneral",
    "B2\tn\t1.5\tGeneral",
    "C2\td\t\"2024-01-31 00:00:00\"\tyyyy-mm-dd",
    "D2\tb\ttrue\tGeneral",
    "A3\ts\t\"a&b<c>\\\"d\\\"\\r\\n第二行\"\tGeneral",
    "B3\tn\t-123456789012.25\tGeneral",
    "C3\td\t\"2024-03-01 13:45:30\"\tyyyy-mm-dd hh:mm:ss",
    "D3\tb\tfalse\tGeneral",
    "B4\tn\t0.1\tGeneral",
    "D4\te\t\"#N/A\"\tGeneral",
    // openpyxl leaves Excel's _xHHHH_ escapes as they are: the underscore of
    // a text that would read as one is escaped, so Excel shows "_x0041_".
    "A5\ts\t\"_x005F_x0041_ 照原样\"\tGeneral",
    "B5\tn\t1e+300\tGeneral",
    "C5\td\t\"1900-01-01 00:00:00\"\tyyyy-mm-dd",
};

// The cell lines of `sheet` in an openpyxl dump, without their first two
// fields.
std::vector<std::string> cellsOf(const std::vector<std::string>& dump, const std::string& sheet) {
    std::vector<std::string> out;
    // The tab after the sheet name keeps "S" from also matching a sheet called "S2". The cut is 5
    // bytes for "cell\t", the name, and 1 for that tab; with "S" it drops 7 bytes and the line
    // begins at "A1".
    for (const auto& line : linesStarting(dump, "cell\t" + sheet + "\t"))
        out.push_back(line.substr(std::string("cell\t").size() + sheet.size() + 1));
    return out;
}

// Two readers check the same file. openpyxl shares no code with the writer, so a mistake that
// Varnel's writer and reader both make would still show. They differ on A5: openpyxl gives the
// escaped form that is stored, Varnel's reader the text that went in.
TEST(XlsxWriter, ANewWorkbookAsOpenpyxlReadsIt) {
    ScratchFolder folder;
    const fs::path out = folder / "新.xlsx";
    ASSERT_TRUE(writeSheet(out, "结果", sampleRows()));
    EXPECT_EQ(folder.files(), std::vector<std::string>{"新.xlsx"}) << "no temporary file is left";
    const auto dump = openpyxlDump(out);
    EXPECT_EQ(linesStarting(dump, "sheet"),
              std::vector<std::string>{"sheet\t结果\tvisible\tworksheet\t0"});
    EXPECT_EQ(cellsOf(dump, "结果"), kSampleCells);
    // And Varnel's own reader gives back what went in.
    EXPECT_EQ(
        test::readSheet(out, 0),
        (std::vector<std::string>{
            "#used 0:0-4:3", "T:名称|T:数|T:日期|T:真假", "T:  前后空格 |N:1.5|D:2024-01-31|B:1",
            "T:a&b<c>\"d\"\r\n第二行|N:-123456789012.25|D:2024-03-01 13:45:30|B:0",
            "|N:0.1||E:#N/A", "T:_x0041_ 照原样|N:1e+300|D:1900-01-01|"}));
}

// Tries each limit at its last allowed value and one past it. An accepted case is read back
// through both readers; a refused one must name the cell or limit and the file, and leave the
// folder empty.
TEST(XlsxWriter, Limits) {
    ScratchFolder folder;
    struct Case {
        const char* name;
        std::function<Status(SheetWriter&)> write;
        bool ok;
        const char* phrase;
    };
    // The last character takes three bytes in UTF-8, so the text is 32,769 bytes long but 32,767
    // characters. A limit counted in bytes would refuse it.
    const std::string longest = std::string(32766, 'x') + "中";  // 32,767 characters
    const std::vector<Case> cases = {
        {"32,767 characters", [&](SheetWriter& w) { return w.writeRow({Cell::ofText(longest)}); },
         true, ""},
        {"32,768 characters",
         [&](SheetWriter& w) {
             // The text that is too long sits in the second cell, so the message has to work out
             // the column, B1, and not just the row.
             return w.writeRow({Cell(), Cell::ofText(longest + "y")});
         },
         false, "单元格 B1 的文本有 32768 个字符"},
        {"16,384 columns",
         [](SheetWriter& w) { return w.writeRow(std::vector<Cell>(16384, Cell::ofNumber(1))); },
         true, ""},
        {"16,385 columns",
         [](SheetWriter& w) { return w.writeRow(std::vector<Cell>(16385, Cell::ofNumber(1))); },
         false, "16,384 列"},
        {"1,048,576 rows",
         [](SheetWriter& w) {
             // Writes 1,048,575 empty rows, which leaves exactly one free for the text. An empty
             // row stores no cell but still moves the writer down.
             for (uint32_t i = 0; i + 1 < kMaxRows; ++i) {
                 Status s = w.writeRow({});
                 if (!s) return s;
             }
             return w.writeRow({Cell::ofText("最后一行")});
         },
         true, ""},
        {"1,048,577 rows",
         [](SheetWriter& w) {
             // One round more than in the case above: the empty rows alone fill the sheet, so the
             // row after them is the one refused.
             for (uint32_t i = 0; i < kMaxRows; ++i) {
                 Status s = w.writeRow({});
                 if (!s) return s;
             }
             return w.writeRow({Cell::ofText("多一行")});
         },
         false, "1,048,576 行"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share this path, so each must start without the file. If one were left over,
        // create would try to add a second sheet "S" to it.
        const fs::path out = folder / "limits.xlsx";
        auto writer = SheetWriter::create(out.string(), "S");
        ASSERT_TRUE(writer) << writer.status().message();
        const Status written = c.write(**writer);
        EXPECT_EQ(written.isOk(), c.ok) << written.message();
        if (!c.ok) {
            EXPECT_EQ(written.kind(), ErrorKind::Invalid);
            EXPECT_NE(written.message().find(c.phrase), std::string::npos) << written.message();
            EXPECT_NE(written.message().find(out.string()), std::string::npos) << written.message();
            // A refused row spoils the whole writer: finish fails too. The folder must already be
            // empty while the writer is still alive, so the temporary file cannot wait for the
            // destructor.
            EXPECT_FALSE((*writer)->finish()) << "a writer that refused a row writes nothing";
            EXPECT_TRUE(folder.files().empty());
            continue;
        }
        ASSERT_TRUE((*writer)->finish());
        const auto rows = test::readSheet(out, 0);
        // One "#used" line and one row. In the case with 1,048,576 rows this also shows that the
        // reader passes over the empty rows instead of returning them.
        ASSERT_EQ(rows.size(), 2u);
        const std::string name = c.name;
        const auto cells = cellsOf(openpyxlDump(out), "S");
        if (name == "32,767 characters") {
            EXPECT_EQ(rows[1], "T:" + longest);
            ASSERT_EQ(cells.size(), 1u);
            EXPECT_EQ(cells[0], "A1\ts\t\"" + std::string(32766, 'x') + "中\"\tGeneral");
        } else if (name == "16,384 columns") {
            EXPECT_EQ(rows[0], "#used 0:0-0:16383");
            // "N:1" is 3 characters and a bar stands between neighbours: 16,384 * 3 + 16,383 =
            // 65,535, which is 16,384 * 4 - 1.
            EXPECT_EQ(rows[1].size(), 16384 * 4 - 1u) << "N:1 16,384 times";
            ASSERT_EQ(cells.size(), 16384u);
            EXPECT_EQ(cells.back(), "XFD1\tn\t1\tGeneral");
        } else {
            // The used range counts from 0, so the last row is 1048575 here and A1048576 in the
            // openpyxl dump below.
            EXPECT_EQ(rows[0], "#used 1048575:0-1048575:0");
            EXPECT_EQ(rows[1], "T:最后一行");
            EXPECT_EQ(cells, std::vector<std::string>{"A1048576\ts\t\"最后一行\"\tGeneral"});
        }
        fs::remove(out);
    }
}

// Inflated contents of every entry of a package, by name.
std::map<std::string, std::string> entries(const fs::path& path) {
    std::map<std::string, std::string> out;
    auto zip = ZipReader::open(path.string());
    EXPECT_TRUE(zip) << zip.status().message();
    // EXPECT does not stop the function, so a package that will not open needs this return before
    // it is dereferenced. The caller gets an empty map on top of the recorded failure.
    if (!zip) return out;
    for (size_t i = 0; i < (*zip)->entries().size(); ++i) {
        auto text = (*zip)->readAll(i);
        EXPECT_TRUE(text) << text.status().message();
        out[(*zip)->entries()[i].name] = text ? *text : "";
    }
    return out;
}

// Compares the package before and after at two levels: what openpyxl makes of the old sheets and
// names, and the contents of each part. The second also covers parts that the dump does not print.
TEST(XlsxWriter, AddingASheetKeepsTheChartTheNamesAndEveryOtherPart) {
    ScratchFolder folder;
    const fs::path book = folder / "图表.xlsx";
    // Works on a copy, because the fixtures are made once and shared by the tests of this process.
    fs::copy_file(fixtures() / "chart.xlsx", book);
    const auto before = entries(book);
    const auto dumpBefore = openpyxlDump(book);
    ASSERT_TRUE(writeSheet(book, "结果", sampleRows()));
    EXPECT_EQ(folder.files(), std::vector<std::string>{"图表.xlsx"});

    const auto dump = openpyxlDump(book);
    EXPECT_EQ(linesStarting(dump, "sheet"),
              (std::vector<std::string>{"sheet\t数据\tvisible\tworksheet\t1",
                                        "sheet\t其他\tvisible\tworksheet\t0",
                                        "sheet\t结果\tvisible\tworksheet\t0"}));
    // Comparing with the dump taken before is not enough, since two dumps without any name would
    // also be equal. The next check pins the actual value.
    EXPECT_EQ(linesStarting(dump, "name"), linesStarting(dumpBefore, "name"));
    EXPECT_EQ(linesStarting(dump, "name"),
              std::vector<std::string>{"name\tTotals\t-\t'数据'!$B$2:$B$4"});
    EXPECT_EQ(cellsOf(dump, "数据"), cellsOf(dumpBefore, "数据"));
    EXPECT_EQ(cellsOf(dump, "其他"), cellsOf(dumpBefore, "其他"));
    EXPECT_EQ(cellsOf(dump, "结果"), kSampleCells);

    // Every part but the four that list parts and styles is the same.
    const auto after = entries(book);
    // The map walks the names in byte order, so both lists come out sorted and can be compared
    // with fixed ones; '[' sorts before 'x'.
    std::vector<std::string> changed, added;
    for (const auto& [name, content] : after) {
        auto old = before.find(name);
        if (old == before.end()) {
            added.push_back(name);
        } else if (old->second != content) {
            changed.push_back(name);
        }
    }
    EXPECT_EQ(added, std::vector<std::string>{"xl/worksheets/sheet3.xml"});
    EXPECT_EQ(changed,
              (std::vector<std::string>{"[Content_Types].xml", "xl/_rels/workbook.xml.rels",
                                        "xl/styles.xml", "xl/workbook.xml"}));
    // The loop above walks only the new package and would not notice a part that vanished. With
    // exactly one part added, this count rules that out.
    EXPECT_EQ(after.size(), before.size() + 1);
    // Stops the test here if the picture is missing, because at() would throw.
    ASSERT_EQ(after.count("xl/media/image1.png"), 1u);
    EXPECT_EQ(after.at("xl/media/image1.png"), before.at("xl/media/image1.png")) << "the picture";
    EXPECT_EQ(after.at("xl/charts/chart1.xml"), before.at("xl/charts/chart1.xml")) << "the chart";

    // A second sheet reuses the date styles the first one added.
    ASSERT_TRUE(writeSheet(book, "再一个", {{date("2020-02-02")}}));
    const auto again = entries(book);
    // The styles must be identical to the byte. A writer that added its date formats afresh each
    // time would make this part grow with each new sheet.
    EXPECT_EQ(again.at("xl/styles.xml"), after.at("xl/styles.xml"));
    EXPECT_EQ(cellsOf(openpyxlDump(book), "再一个"),
              std::vector<std::string>{"A1\td\t\"2020-02-02 00:00:00\"\tyyyy-mm-dd"});
}

TEST(XlsxWriter, AddingASheetToAWorkbookWithHiddenAndChartSheets) {
    ScratchFolder folder;
    const fs::path book = folder / "types.xlsx";
    fs::copy_file(fixtures() / "types.xlsx", book);
    ASSERT_TRUE(writeSheet(book, "新表", {{Cell::ofText("甲"), Cell::ofNumber(2)}}));
    auto opened = Workbook::open(book.string());
    ASSERT_TRUE(opened) << opened.status().message();
    std::vector<std::string> sheets;
    for (const auto& s : (*opened)->sheets()) sheets.push_back(s.name);
    // The new sheet goes last, so the sheets before it keep their positions. The chart sheet takes
    // a position too, which puts the new one at index 4.
    EXPECT_EQ(sheets, (std::vector<std::string>{"类型", "Sheet2", "隐藏", "图表", "新表"}));
    EXPECT_EQ((*opened)->names().size(), 4u);
    // A name may have no target, so this is checked before the next line dereferences it. Index 1
    // is "Sheet2"; a sheet inserted before it would have shifted that number.
    ASSERT_TRUE((*opened)->names()[1].target);
    EXPECT_EQ((*opened)->names()[1].target->sheet, 1u) << "names keep their sheets";
    EXPECT_EQ(test::readSheet(**opened, 4),
              (std::vector<std::string>{"#used 0:0-0:1", "T:甲|N:2"}));
    // The other side is read from the untouched fixture, so the old sheet is compared with its
    // state before the write.
    EXPECT_EQ(test::readSheet(**opened, 0), test::readSheet(fixtures() / "types.xlsx", 0));
    const auto dump = openpyxlDump(book);
    EXPECT_EQ(linesStarting(dump, "sheet"),
              (std::vector<std::string>{
                  "sheet\t类型\tvisible\tworksheet\t0", "sheet\tSheet2\tvisible\tworksheet\t0",
                  "sheet\t隐藏\thidden\tworksheet\t0", "sheet\t图表\tvisible\tchartsheet\t1",
                  "sheet\t新表\tvisible\tworksheet\t0"}));
    EXPECT_EQ(cellsOf(dump, "新表"),
              (std::vector<std::string>{"A1\ts\t\"甲\"\tGeneral", "B1\tn\t2\tGeneral"}));
}

// Such a workbook counts its days from 1904-01-01, 1,462 fewer than the usual count: 2024-01-31 is
// 45322 there and 43860 here. Stored unconverted, it would read as a date over four years too
// late. 1900-01-01 would come out negative, at 1 - 1462 = -1461, so it is written as a text cell
// of type "s".
TEST(XlsxWriter, DatesGoIntoA1904Workbook) {
    ScratchFolder folder;
    const fs::path book = folder / "1904.xlsx";
    fs::copy_file(fixtures() / "date1904.xlsx", book);
    ASSERT_TRUE(writeSheet(book, "日期", {{date("2024-01-31"), date("1900-01-01")}}));
    EXPECT_EQ(cellsOf(openpyxlDump(book), "日期"),
              (std::vector<std::string>{"A1\td\t\"2024-01-31 00:00:00\"\tyyyy-mm-dd",
                                        "B1\ts\t\"1900-01-01\"\tGeneral"}))
        << "a date before 1904 stays as its text";
}

// Each refusal must come from create itself, before any row is written. What is checked is the
// kind of error, a phrase that tells the user the reason, and that the folder and the file are
// unchanged.
TEST(XlsxWriter, RefusalsLeaveTheFileAsItWas) {
    struct Case {
        const char* name;
        const char* fixture;  // copied in first; nullptr: none
        const char* sheet;
        // Runs after the fixture is copied, so it can alter the copy or, when there is none, put
        // something else at the path. A null function means nothing more to do.
        std::function<void(const fs::path&)> prepare;
        ErrorKind kind;
        const char* phrase;
    };
    // In the first case the sheet asked for is "SHEET2", and the message must quote the spelling
    // the workbook has, "Sheet2".
    const std::vector<Case> cases = {
        {"a sheet name the workbook has (any case)", "types.xlsx", "SHEET2", nullptr,
         ErrorKind::Exists, "已经有名为“Sheet2”的工作表"},
        {"a name Excel cannot take", "types.xlsx", "a/b", nullptr, ErrorKind::Invalid, "不能使用"},
        {"a read-only file", "chart.xlsx", "新",
         [](const fs::path& p) { ::chmod(p.c_str(), 0444); }, ErrorKind::IoError, "只读"},
        {"a zip that is no workbook", "notworkbook.xlsx", "新", nullptr, ErrorKind::Corrupt,
         "没有 Excel 工作簿"},
        {"a text file", nullptr, "新",
         [](const fs::path& p) {
             test::writeFile(p, {'h', 'i', '\n'});
         },
         ErrorKind::Corrupt, "不是 Excel 工作簿"},
        {"a folder", nullptr, "新", [](const fs::path& p) { fs::create_directory(p); },
         ErrorKind::Invalid, "文件夹"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made inside the loop, so each case starts with an empty folder at the same path.
        ScratchFolder folder;
        const fs::path book = folder / "book.xlsx";
        if (c.fixture) fs::copy_file(fixtures() / c.fixture, book);
        if (c.prepare) c.prepare(book);
        // In the folder case there are no bytes to read, so `before` stays empty and the
        // comparison below is skipped.
        const test::Bytes before = fs::is_regular_file(book) ? readFile(book) : test::Bytes();
        auto writer = SheetWriter::create(book.string(), c.sheet);
        ASSERT_FALSE(writer);
        EXPECT_EQ(writer.status().kind(), c.kind) << writer.status().message();
        EXPECT_NE(writer.status().message().find(c.phrase), std::string::npos)
            << writer.status().message();
        // Finding the text at position 0 means the message opens with it: the user first sees
        // which workbook could not be written, then why.
        EXPECT_EQ(writer.status().message().rfind("无法写入工作簿“" + book.string() + "”", 0), 0u)
            << writer.status().message();
        if (fs::is_regular_file(book)) {
            EXPECT_EQ(readFile(book), before);
        }
        // Exactly the one entry that was there before, so a refused create leaves no temporary
        // file behind.
        EXPECT_EQ(folder.files(), std::vector<std::string>{"book.xlsx"});
        ::chmod(book.c_str(), 0644);
    }
}

// Covers both ways to give up after a row was accepted, an explicit abort and plain destruction,
// once for a path that does not exist yet and once for an existing workbook.
TEST(XlsxWriter, AbortedWritesLeaveNothing) {
    ScratchFolder folder;
    const fs::path fresh = folder / "new.xlsx";
    const fs::path existing = folder / "old.xlsx";
    fs::copy_file(fixtures() / "chart.xlsx", existing);
    const test::Bytes before = readFile(existing);
    {
        // The braces matter: they end the writer's life before the folder is listed below, so what
        // its destructor does is part of the test.
        auto writer = SheetWriter::create(fresh.string(), "S");
        ASSERT_TRUE(writer);
        ASSERT_TRUE((*writer)->writeRow({Cell::ofNumber(1)}));
        (*writer)->abort();
    }
    {
        auto writer = SheetWriter::create(existing.string(), "S");
        ASSERT_TRUE(writer);
        ASSERT_TRUE((*writer)->writeRow({Cell::ofNumber(1)}));
        // destroyed without finish()
    }
    // new.xlsx must be absent altogether, not present and empty, and neither writer may leave a
    // temporary file.
    EXPECT_EQ(folder.files(), std::vector<std::string>{"old.xlsx"});
    EXPECT_EQ(readFile(existing), before);
}

TEST(XlsxWriter, LibreOfficeOpensAnAddedSheet) {
    if (!fs::exists("/usr/bin/soffice")) GTEST_SKIP() << "LibreOffice is not installed";
    ScratchFolder folder;
    const fs::path book = folder / "lo.xlsx";
    fs::copy_file(fixtures() / "chart.xlsx", book);
    ASSERT_TRUE(writeSheet(book, "结果", sampleRows()));
    bool ok = false;
    // Both HOME and the LibreOffice profile point into the scratch folder, so the run neither
    // depends on the user's own settings nor changes them, and the destructor removes it all. The
    // conversion gives one CSV file for each sheet, named after the book and the sheet; the two
    // reads below rely on that.
    const std::string out = test::runCommand(
        "cd " + test::quoteShell(folder.path().string()) +
            " && HOME=" + test::quoteShell(folder.path().string()) +
            " soffice -env:UserInstallation=file://" + folder.path().string() +
            "/profile --headless --norestore --convert-to "
            "'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1' "
            "--outdir " +
            test::quoteShell(folder.path().string()) + " lo.xlsx 2>&1",
        &ok);
    ASSERT_TRUE(ok) << out;
    std::ifstream csv(folder / "lo-结果.csv");
    std::string text((std::istreambuf_iterator<char>(csv)), std::istreambuf_iterator<char>());
    // Compares only the first two rows, by cutting where the third begins; that row has a quoted
    // cell with a line break in it. If the file is missing the text is empty, the comparison
    // fails, and LibreOffice's own output is shown.
    EXPECT_EQ(text.substr(0, text.find("\"a&b")),
              "名称,数,日期,真假\n  前后空格 ,1.5,2024-01-31,TRUE\n")
        << out;
    std::ifstream data(folder / "lo-数据.csv");
    std::string kept((std::istreambuf_iterator<char>(data)), std::istreambuf_iterator<char>());
    // The sheet that was there before is compared whole, so a lost or changed row of the old data
    // fails the test.
    EXPECT_EQ(kept, "月份,金额\n一月,10\n二月,20\n三月,15\n");

    // Saved again by LibreOffice in its own format, the chart and the
    // picture are there.
    const std::string ods =
        test::runCommand("cd " + test::quoteShell(folder.path().string()) +
                             " && HOME=" + test::quoteShell(folder.path().string()) +
                             " soffice -env:UserInstallation=file://" + folder.path().string() +
                             "/profile --headless --norestore --convert-to ods --outdir " +
                             test::quoteShell(folder.path().string()) + " lo.xlsx 2>&1",
                         &ok);
    ASSERT_TRUE(ok) << ods;
    // An .ods file is also a zip package, so the same reader can list its entries.
    auto zip = ZipReader::open((folder / "lo.ods").string());
    ASSERT_TRUE(zip) << zip.status().message();
    bool picture = false, chart = false;
    // LibreOffice stores pictures under "Pictures/" and an embedded chart as an object folder with
    // its own content.xml. Each flag stays true once an entry has matched, whatever the order of
    // the entries.
    for (const auto& entry : (*zip)->entries()) {
        picture = picture || (entry.name.rfind("Pictures/", 0) == 0 &&
                              entry.name.find(".png") != std::string::npos);
        chart = chart || entry.name == "Object 1/content.xml";
    }
    EXPECT_TRUE(picture);
    EXPECT_TRUE(chart);
}

}  // namespace
}  // namespace varnel::xlsx
