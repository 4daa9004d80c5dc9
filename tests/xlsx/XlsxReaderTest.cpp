// The .xlsx reader: the catalogue, cell types, dates in both systems,
// formulas by their cached values, shared and inline strings, sparse and
// out-of-order rows, areas, and memory bounded on a large sheet.
#include <gtest/gtest.h>
#include <malloc.h>

#include "XlsxTestSupport.h"
#include "formats/xlsx/CellAddress.h"
#include "formats/xlsx/FastXml.h"
#include "formats/xlsx/Xml.h"

namespace varnel::xlsx {
namespace {

using test::fixtures;
using test::readSheet;

// Returns null after recording the failure, because a fatal assertion cannot be used in a function
// that returns a value. Callers must assert the pointer before using it.
std::unique_ptr<Workbook> openBook(const std::string& name) {
    auto book = Workbook::open((fixtures() / name).string());
    EXPECT_TRUE(book) << book.status().message();
    return book ? std::move(*book) : nullptr;
}

TEST(XlsxCatalogue, SheetsInTabOrderWithTheirKindsAndNames) {
    auto book = openBook("types.xlsx");
    ASSERT_TRUE(book);
    std::vector<std::string> sheets;
    for (const auto& s : book->sheets()) {
        sheets.push_back(s.name + "|" + std::to_string(static_cast<int>(s.type)) + "|" +
                         std::to_string(static_cast<int>(s.visibility)));
    }
    // Worksheet 0, Chart 2; Visible 0, Hidden 1.
    EXPECT_EQ(sheets, (std::vector<std::string>{"类型|0|0", "Sheet2|0|0", "隐藏|0|1", "图表|2|0"}));
    // Each name prints as name|scope|built-in, where scope -1 means the whole workbook. The target
    // follows as sheet:firstRow,firstColumn-lastRow,lastColumn, counted from zero: Fruit's
    // 0:1,0-2,1 is A2:B3 on the first sheet.
    std::vector<std::string> names;
    for (const auto& n : book->names()) {
        std::string line = n.name + "|" + std::to_string(n.sheet) + "|" + (n.builtIn ? "B" : "-");
        // A name that stands for a constant has no target, so its line ends after the flag.
        if (n.target) {
            const Area& a = n.target->area;
            line += "|" + std::to_string(n.target->sheet) + ":" + std::to_string(a.firstRow) + "," +
                    std::to_string(a.firstColumn) + "-" + std::to_string(a.lastRow) + "," +
                    std::to_string(a.lastColumn);
        }
        names.push_back(line);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Fruit|-1|-|0:1,0-2,1", "Local|1|-|1:2,1-4,3",
                                               "Constant|-1|-", "Print_Area|0|B|0:0,0-3,5"}));
    // Lookup ignores case but not spaces: "sheet2" finds Sheet2, while a trailing space after 类型
    // finds nothing.
    EXPECT_EQ(book->findSheet("sheet2"), std::optional<size_t>(1));
    EXPECT_EQ(book->findSheet("类型 "), std::nullopt);
}

// Every cell kind, the same whether the texts are shared strings (openpyxl's
// normal mode) or inline strings (its write-only mode).
class TypesSheet : public ::testing::TestWithParam<const char*> {};

TEST_P(TypesSheet, EveryKindOfCell) {
    const auto rows = readSheet(fixtures() / GetParam(), 0);
    const std::string inlineFile = GetParam();
    const bool wide = inlineFile == "types.xlsx";  // H2 and H3 only there
    // The first line gives the used range as firstRow:firstColumn-lastRow:lastColumn from zero, so
    // 0:0-3:7 is A1:H4. The others are rows, with a letter for the cell's kind and nothing at all
    // for a blank cell.
    std::vector<std::string> expected = {
        wide ? "#used 0:0-3:7" : "#used 0:0-3:5",
        "T:名称|T:整数|T:小数|T:日期|T:真假|T:错误",
        "T:苹果|N:1|N:1.5|D:2024-01-31|B:1|E:#DIV/0!",
        "T:Pear|N:-7|N:0.1|D:2000-02-29|B:0|E:#N/A",
        "T:桃子 |N:123456789|N:1234567.891|D:2024-03-01 13:45:00|B:1|",
    };
    // A row is as wide as the used range, so columns G and H add two cells to each line. "||"
    // appends two blanks; "||N:1234.5" appends a blank G and then H.
    if (wide) {
        expected[1] += "||";
        expected[2] += "||N:1234.5";  // a money format is no date
        // A time with no day is a serial below 1, which prints with the day of serial 0,
        // 1899-12-30.
        expected[3] += "||D:1899-12-30 06:30:15";
        expected[4] += "||";
    }
    EXPECT_EQ(rows, expected);
}

INSTANTIATE_TEST_SUITE_P(SharedAndInline, TypesSheet,
                         ::testing::Values("types.xlsx", "inline.xlsx"));

TEST(XlsxSheets, SparseHiddenAndChartSheets) {
    auto book = openBook("types.xlsx");
    ASSERT_TRUE(book);
    // The used range starts at B3, not A1, so the first cell of a row is column B and the two
    // blank rows above are not returned.
    EXPECT_EQ(readSheet(*book, 1),
              (std::vector<std::string>{"#used 2:1-4:3", "T:左|T:中|T:右", "||", "N:5||N:7.25"}))
        << "the blank row inside the used range is a row";
    // A hidden sheet is read like a visible one; hiding affects the catalogue entry, not access to
    // the cells.
    EXPECT_EQ(readSheet(*book, 2), (std::vector<std::string>{"#used 0:0-0:0", "T:secret"}));
    EXPECT_EQ(readSheet(*book, 3), (std::vector<std::string>{"#used none"}))
        << "a chart has no cells";
}

// The used range 1:1-8:4 is B2:E9, hence eight rows of four cells. Rows must come back in
// ascending order whatever their order in the part: 六 and 七, six and seven, stand in sheet rows 6
// and 7.
TEST(XlsxSheets, HandWrittenParts) {
    // Prefixed elements, formulas' cached values, empty values, escapes,
    // phonetic runs, cells without addresses, rows out of order, dates by
    // built-in and custom formats and ISO 8601 date cells.
    EXPECT_EQ(readSheet(fixtures() / "crafted.xlsx", 0),
              (std::vector<std::string>{
                  "#used 1:1-8:4",
                  "T:甲|T:红绿||T:行内",
                  "N:2|T:ab|B:1|E:#DIV/0!",
                  "||T:a\rb|T:A",
                  "N:1|N:2|N:3|N:4",
                  "T:六|||",
                  "T:七|||",
                  "D:2024-01-31|D:2024-01-31 12:00:00|D:2024-02-29 08:30:00|T:  spaced  ",
                  "N:-0.5|||N:1000",
              }));
}

TEST(XlsxSheets, EveryEncodingAndXmlConstruct) {
    // The fast tokenizer reads the UTF-8 part; expat the others. Both give
    // the same cells.
    for (const char* file : {"utf8.xlsx", "latin1.xlsx", "utf16.xlsx"}) {
        SCOPED_TRACE(file);
        // One expected list serves all three files, so a difference between the two parsers, in
        // entities, line breaks or the trailing blank cell, shows up as a failure in one of them.
        EXPECT_EQ(readSheet(fixtures() / file, 0),
                  (std::vector<std::string>{"#used 0:0-1:1", "T:café & <b>|N:12", "T:一\n二|"}));
    }
}

TEST(XlsxSheets, SavedByLibreOffice) {
    struct Case {
        const char* file;
        size_t sheet;
        std::vector<std::string> rows;
    };
    // These expectations fix what the saved files hold, not what a formula might suggest: the 真假
    // column of formulas.xlsx reads as the numbers 1 and 0, while a boolean cell in names.xlsx
    // reads as B:1.
    for (const Case& c : {
             Case{"names.xlsx",
                  0,
                  {"#used 0:0-4:3", "T:名称|T:数量|T:日期|T:合并",
                   "T:苹果|N:3|D:2023-12-31|T:苹果-3", "T:梨|N:4.25|D:1900-01-02|N:8.5",
                   "T:桃|N:1||E:#DIV/0!", "T:李|B:1||"}},
             Case{"names.xlsx", 1, {"#used 2:1-4:3", "T:左上||N:1", "||", "|N:-2.5|T:右下"}},
             Case{"names.xlsx", 2, {"#used 0:0-0:0", "T:看不见"}},
             Case{"formulas.xlsx",
                  0,
                  {"#used 0:0-2:4", "T:名称|T:数量|T:合并|T:真假|T:错误",
                   "T:苹果|N:3|T:苹果-3|N:1|E:#DIV/0!", "T:梨|N:4.5|T:梨-4.5|N:0|E:#N/A"}},
         }) {
        SCOPED_TRACE(std::string(c.file) + " sheet " + std::to_string(c.sheet));
        EXPECT_EQ(readSheet(test::dataDir() / c.file, c.sheet), c.rows);
    }
    auto book = Workbook::open((test::dataDir() / "names.xlsx").string());
    ASSERT_TRUE(book) << book.status().message();
    std::vector<std::string> names;
    // Only the last row and column of a target are printed here. Print_Titles ends at 0,16383
    // because a reference to whole rows reaches the last possible column, XFD.
    for (const auto& n : (*book)->names()) {
        names.push_back(n.name + "|" + std::to_string(n.sheet) + "|" +
                        (n.target ? std::to_string(n.target->area.lastRow) + "," +
                                        std::to_string(n.target->area.lastColumn)
                                  : std::string("-")));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Print_Area|0|4,3", "Print_Titles|0|0,16383",
                                               "Fruit|-1|4,1", "Local|1|4,3"}));
    EXPECT_EQ((*book)->sheets()[2].visibility, SheetVisibility::Hidden);
}

TEST(XlsxSheets, DatesInBothSystems) {
    struct Case {
        const char* file;
        std::vector<std::string> rows;
    };
    // The plain number 5 must pass through unshifted, since the date system affects date cells
    // only. The two systems lie 1,462 days apart, so ignoring the workbook's flag would turn
    // 2028-02-01 in hand1904.xlsx into 2024-01-31.
    for (const Case& c : {
             Case{"date1904.xlsx", {"#used 0:0-2:0", "D:2024-01-31", "D:1904-01-01", "N:5"}},
             Case{"hand1904.xlsx", {"#used 0:0-0:0", "D:2028-02-01"}},
         }) {
        SCOPED_TRACE(c.file);
        auto book = openBook(c.file);
        ASSERT_TRUE(book);
        EXPECT_TRUE(book->uses1904());
        EXPECT_EQ(readSheet(*book, 0), c.rows);
    }
}

TEST(XlsxSheets, AnAreaOfASheet) {
    auto book = openBook("crafted.xlsx");
    ASSERT_TRUE(book);
    auto reader = SheetReader::open(*book, 0);
    ASSERT_TRUE(reader) << reader.status().message();
    // Rows 3-8 (zero-based 2-7), columns C-D: past the rows out of order,
    // which the reader then holds in memory.
    (*reader)->setArea(Area{2, 7, 2, 3});
    std::vector<std::string> rows;
    std::vector<Cell> row;
    for (;;) {
        auto more = (*reader)->next(row);
        ASSERT_TRUE(more) << more.status().message();
        if (!*more) break;
        // The area is two columns wide and blank cells are still delivered, so row[0] and row[1]
        // exist in every row, even in the ones that print as "|".
        rows.push_back(test::cellText(row[0]) + "|" + test::cellText(row[1]));
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"T:ab|B:1", "|T:a\rb", "N:2|N:3", "|", "|",
                                              "D:2024-01-31 12:00:00|D:2024-02-29 08:30:00"}));
}

// A text longer than Excel lets a cell hold, as other programs write it, is
// read whole: the writers refuse what a format cannot hold, the reader cuts
// nothing. A shared string (row 1) and an inline string (row 2).
TEST(XlsxSheets, LongTextsAreReadWhole) {
    std::string expected;
    // Every third character is 长, three bytes in UTF-8, and the rest are ASCII: 13,334 × 3 +
    // 26,666 = 66,668 bytes for 40,000 characters. Mixing the widths puts multi-byte characters at
    // many offsets, where a buffer boundary might split one.
    for (int i = 0; i < 40000; ++i)
        expected +=
            i % 3 == 0 ? std::string("长") : std::string(1, static_cast<char>('a' + i % 26));
    auto book = Workbook::open((fixtures() / "longtext.xlsx").string());
    ASSERT_TRUE(book) << book.status().message();
    auto reader = SheetReader::open(**book, 0);
    ASSERT_TRUE(reader) << reader.status().message();
    std::vector<Cell> row;
    for (int line = 1; line <= 2; ++line) {
        SCOPED_TRACE(line);
        auto more = (*reader)->next(row);
        ASSERT_TRUE(more && *more);
        ASSERT_EQ(row.size(), 1u);
        EXPECT_EQ(row[0].kind, Cell::Kind::Text);
        EXPECT_EQ(row[0].text.size(), expected.size());
        // A plain truth check keeps two texts of some 66 KB out of the failure output; the size
        // check before it already tells whether something was cut.
        EXPECT_TRUE(row[0].text == expected);
    }
}

TEST(XlsxSheets, ALargeSheetReadsInBoundedMemory) {
    // 300,000 rows (about 40 MB of sheet XML): the memory in use while
    // reading stays far below the sheet's size.
    auto book = openBook("big.xlsx");
    ASSERT_TRUE(book);
    // Taken after the workbook is open, so whatever opening allocates belongs to the baseline and
    // the limit applies to reading alone.
    const size_t before = mallinfo2().uordblks;
    auto reader = SheetReader::open(*book, 0);
    ASSERT_TRUE(reader) << reader.status().message();
    ASSERT_TRUE((*reader)->usedRange());
    // The last row is known before any row has been read, and it counts from zero: 299999 for
    // 300,000 rows.
    EXPECT_EQ((*reader)->usedRange()->lastRow, 299999u);
    std::vector<Cell> row;
    size_t rows = 0, peak = 0;
    double sum = 0;
    for (;;) {
        auto more = (*reader)->next(row);
        ASSERT_TRUE(more) << more.status().message();
        if (!*more) break;
        ++rows;
        sum += row[1].number;
        // Sampling once per thousand rows keeps the cost of mallinfo2 down and still gives 300
        // samples over the sheet.
        if (rows % 1000 == 0) peak = std::max(peak, mallinfo2().uordblks);
    }
    EXPECT_EQ(rows, 300000u);
    // The numbers run from 1 to 300,000 and add up to 45,000,150,000. A double holds every partial
    // sum exactly, so an exact compare is valid; a row lost or read twice would change the sum or
    // the count.
    EXPECT_EQ(sum, 300000.0 * 300001.0 / 2) << "every row's number, once";
    // This relies on the last call to next, the one that reports the end, leaving the previous row
    // in place.
    EXPECT_EQ(test::cellText(row[0]), "T:文本300000");
    // The limit is 8 MiB, about a fifth of the sheet's XML, so a reader that kept the whole part
    // in memory would fail.
    EXPECT_LT(peak - before, size_t(8) << 20) << "bytes in use beyond those before reading";
}

TEST(XlsxAddresses, CellsAndAreas) {
    struct Case {
        const char* text;
        bool ok;
        uint32_t row, column;
    };
    // Addresses count from one and results from zero: $B$12 gives row 11, column 1. XFD1048576 is
    // the last valid cell, so XFE1 and A1048577 are each one step too far, and A0 lies before the
    // first row.
    for (const Case& c : {Case{"A1", true, 0, 0}, Case{"$B$12", true, 11, 1},
                          Case{"xfd1048576", true, 1048575, 16383}, Case{"XFE1", false, 0, 0},
                          Case{"A1048577", false, 0, 0}, Case{"A0", false, 0, 0},
                          Case{"1A", false, 0, 0}, Case{"AB", false, 0, 0}}) {
        SCOPED_TRACE(c.text);
        uint32_t row = 0, column = 0;
        EXPECT_EQ(parseCellAddress(c.text, row, column), c.ok);
        if (c.ok) {
            EXPECT_EQ(row, c.row);
            EXPECT_EQ(column, c.column);
            std::string name;
            // Turns the column back into letters and compares them with the letters of the input,
            // upper-cased and without "$" and digits: 16383 must give XFD, although it was typed
            // as xfd.
            appendColumnName(name, column);
            std::string letters;
            for (char ch : std::string(c.text)) {
                if (std::isalpha(static_cast<unsigned char>(ch)))
                    letters += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            }
            EXPECT_EQ(name, letters);
        }
    }
    // A reference without row numbers covers all rows, 0 to 1048575.
    const auto whole = parseAreaReference("$B:$C");
    ASSERT_TRUE(whole);
    EXPECT_EQ(*whole, (Area{0, 1048575, 1, 2}));
    // The ends may come in either order: 3:1 becomes rows 0 to 2, over all columns.
    const auto rows = parseAreaReference("3:1");
    ASSERT_TRUE(rows);
    EXPECT_EQ(*rows, (Area{0, 2, 0, 16383}));
    // A cell on one side and a bare column on the other do not form an area.
    EXPECT_FALSE(parseAreaReference("A1:B"));
}

// Events as text: "<name a=v>", "</name>", "'text'".
class Events final : public XmlHandler {
  public:
    std::string log;
    // Pending text is written out before the tag so that the log keeps document order. The
    // attributes are a flat array of name and value pointers ended by a null, hence the step of
    // two.
    void start(std::string_view name, const char** attributes) override {
        flushText();
        log += "<" + std::string(name);
        for (const char** a = attributes; *a; a += 2) log += std::string(" ") + a[0] + "=" + a[1];
        log += ">";
    }
    void end(std::string_view name) override {
        flushText();
        log += "</" + std::string(name) + ">";
    }
    // Only collects, because a parser may deliver one run of text in several pieces. Logging at
    // the next tag instead makes the log independent of where the input was split.
    void text(const char* s, int length) override { text_.append(s, static_cast<size_t>(length)); }
    // Writes the collected run as one quoted item and nothing for an empty run, so adjacent tags
    // leave no empty quotes. The test calls it once more after parsing, when no further tag will
    // trigger it.
    void flushText() {
        if (!text_.empty()) log += "'" + text_ + "'";
        text_.clear();
    }

  private:
    std::string text_;
};

TEST(XlsxFastXml, TokensSplitAnywhere) {
    // The document packs in places where a split is awkward: the byte order mark, a ">" inside an
    // attribute value, character references, the end of the CDATA section and the pair \r\n.
    const std::string xml =
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?><!-- c --><x:a xmlns:x=\"u\" "
        "k='1>2'>"
        "t&amp;&#x4E2D;&#25991;<b r=\"A&lt;1\" s = \"x\ty\"/><![CDATA[<&>]]>a\r\nb\rc</x:a >\n";
    // The prefix goes from element names but stays on xmlns:x. A tab in an attribute value becomes
    // a space, and both \r\n and a lone \r become \n. CDATA joins the text after it, while the
    // declaration and the comment leave no trace.
    const std::string expected = "<a xmlns:x=u k=1>2>'t&中文'<b r=A<1 s=x y></b>'<&>a\nb\nc'</a>";
    // A step of 1 puts a boundary between all bytes; the last step feeds the document whole, as
    // the reference.
    for (size_t step : {size_t(1), size_t(2), size_t(3), size_t(7), xml.size()}) {
        SCOPED_TRACE(step);
        Events events;
        FastXmlParser parser(events);
        FastXmlParser::Outcome outcome = FastXmlParser::Outcome::Ok;
        for (size_t at = 0; at < xml.size() && outcome == FastXmlParser::Outcome::Ok; at += step) {
            // The last piece may be shorter than the step, and the end flag goes with that piece,
            // not with an extra empty call.
            const size_t n = std::min(step, xml.size() - at);
            outcome = parser.feed(xml.data() + at, n, at + n == xml.size());
        }
        EXPECT_EQ(outcome, FastXmlParser::Outcome::Ok);
        // Shows any text left after the last tag. The newline behind the root element must not be
        // reported, so nothing may be added here.
        events.flushText();
        EXPECT_EQ(events.log, expected);
    }
}

// Unsupported covers two kinds of input with one answer: well-formed documents in another encoding
// or with a DTD, and malformed ones such as crossed tags, two roots or a missing end tag. The fast
// parser does not judge which it has met.
TEST(XlsxFastXml, LeavesToExpatWhatItDoesNotTake) {
    // The UTF-16 sample passes its length, 10, because it contains zero bytes and would otherwise
    // be cut at the first of them.
    for (const std::string& xml : std::vector<std::string>{
             std::string("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>"),
             std::string("<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>"),
             std::string("<a>&nbsp;</a>"),
             std::string("<a><b></a></b>"),
             std::string("<a>\xFF</a>"),
             std::string("<a>\x01</a>"),
             std::string("<a b=\"1\"c=\"2\"/>"),
             std::string("<a/><b/>"),
             std::string("<a>"),
             std::string("\xFF\xFE<\0a\0/\0>\0", 10),
         }) {
        SCOPED_TRACE(xml);
        Events events;
        FastXmlParser parser(events);
        EXPECT_EQ(parser.feed(xml.data(), xml.size(), true), FastXmlParser::Outcome::Unsupported);
    }
}

TEST(XlsxText, EscapesRoundTrip) {
    struct Case {
        std::string text;
        std::string written;
    };
    // A carriage return is written as &#13; because an XML parser would turn a bare one into \n.
    // Text that already looks like an escape has its first underscore escaped: _x0041_ becomes
    // _x005F_x0041_, which decodes to "_" followed by the untouched x0041_. A lone "_x" is no
    // escape and stays.
    for (const Case& c :
         {Case{"a&b<c>\"", "a&amp;b&lt;c&gt;&quot;"},
          Case{"line\r\nnext\ttab", "line&#13;\nnext\ttab"},
          Case{"_x0041_ stays", "_x005F_x0041_ stays"},
          Case{std::string("nul\x01", 4), "nul_x0001_"}, Case{"中文 _x", "中文 _x"}}) {
        SCOPED_TRACE(c.written);
        std::string written;
        appendEscaped(written, c.text);
        EXPECT_EQ(written, c.written);
        // What a reader gets after the XML entities: the written text
        // without them, then the escapes decoded.
        std::string unentitied = written;
        // Stands in for the XML parser, so that the decoder is tested alone. Plain replacement is
        // enough for these cases, since none of the texts spells out an entity itself.
        for (auto [from, to] : {std::pair<std::string, std::string>{"&amp;", "&"},
                                {"&lt;", "<"},
                                {"&gt;", ">"},
                                {"&quot;", "\""},
                                {"&#13;", "\r"}}) {
            // Searches from the start after each replacement and still ends, because no
            // replacement contains the entity it replaces.
            for (size_t at; (at = unentitied.find(from)) != std::string::npos;)
                unentitied.replace(at, from.size(), to);
        }
        std::string decoded;
        appendDecoded(decoded, unentitied);
        EXPECT_EQ(decoded, c.text);
    }
    // The literal is split after \xFF because a hex escape takes all the hex digits that follow,
    // and "b" is one.
    std::string invalid;
    appendEscaped(invalid, std::string("a\xFF"
                                       "b"));
    EXPECT_EQ(invalid,
              "a\xEF\xBF\xBD"
              "b")
        << "invalid UTF-8 becomes U+FFFD";
}

}  // namespace
}  // namespace varnel::xlsx
