// Reading workbooks: files written by xlwt and LibreOffice, and hand-built
// streams for what those writers never produce. Every file an independent
// reader can read is also checked cell by cell against python3-xlrd.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>

#include "XlsTestSupport.h"
#include "formats/xls/CompoundFile.h"
#include "formats/xls/SheetReader.h"
#include "formats/xls/Workbook.h"

namespace varnel::xls::test {
namespace {

using BookResult = Result<std::unique_ptr<Workbook>>;

// An RK integer keeps 30 bits above two flags: bit 1 says integer, bit 0 says divide by 100.
// `rkInt(5)` is 5 * 4 + 2 = 22, and `rkInt(1234, true)` is 4936 + 3 = 4939, read as 12.34. Values
// must fit in 30 signed bits, since the shift drops the top two.
uint32_t rkInt(int32_t v, bool hundredths = false) {
    return (static_cast<uint32_t>(v) << 2) | 0x02 | (hundredths ? 0x01 : 0x00);
}
// Keeps only the upper half of the double, whose two lowest bits serve as flags. This is exact
// only for values whose low 34 bits are zero: 1.5 becomes 0x3FF80000, and 123.0 with `hundredths`
// becomes 0x405EC001, read as 1.23. A value such as 0.1 would lose digits.
uint32_t rkFloat(double v, bool hundredths = false) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return static_cast<uint32_t>(bits >> 32) | (hundredths ? 0x01 : 0x00);
}

// `result` must be exactly 8 bytes, a double or the output of `special`, or the fields after it
// shift. The token would evaluate to 1, so a case that expects 42.5 shows that the cached result
// is read and not the formula.
Rec formulaRec(uint16_t row, uint16_t column, const Bytes& result, uint16_t xf = 15) {
    // The result, flags, chn and a one-token formula (tInt 1).
    return cellRec(0x0006, row, column, xf,
                   Data().bytes(result).u16(0).u32(0).u16(3).bytes({0x1E, 1, 0}));
}
// A cached result that is not a number: the final 0xFFFF, which no ordinary double ends with,
// marks it. Type 0 announces a text in a later STRING record, 1 a boolean, 2 an error code and 3
// an empty text. `special(2, 0x17)` stands for #REF!.
Bytes special(uint8_t type, uint8_t value = 0) {
    return Data().u8(type).u8(0).u8(value).bytes({0, 0, 0}).u16(0xFFFF);
}

// Appends, so the indexes of the records in `a` stay valid. An XF added after `standardXfs()` gets
// index 16, the one the date cells below refer to.
std::vector<Rec> with(std::vector<Rec> a, const std::vector<Rec>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Hands the record stream directly to the workbook parser, with no compound file around it.
BookResult bareStream(const Bytes& stream) {
    return Workbook::openBytes(stream, "hand-built.xls");
}

// ------------------------------------------------------------ the cases

struct ReadCase {
    const char* name;
    // A function rather than an open workbook, so files are opened inside the test that needs them
    // and a failure to open is reported for that case alone.
    std::function<BookResult()> open;
    const char* sheet;
    // The used range as `readSheet` describes it, zero-based and inclusive, or "none" for a sheet
    // in which no cell holds a value.
    const char* range;
    // One string for each row of the range, blank rows included. Cells are separated by `|` and
    // start with their kind: T text, N number, D date, B boolean, E error. A blank cell is an
    // empty piece, so "|N:0" is a blank followed by 0.
    std::vector<std::string> rows;
};

std::vector<ReadCase> readCases() {
    // The inner lambda keeps the bare pointer, which is fine for the string literals passed below
    // but not for a temporary string's `c_str()`.
    const auto fixture = [](const char* file) {
        return [file] { return Workbook::open((fixtures() / file).string()); };
    };
    const auto data = [](const char* file) {
        return [file] { return Workbook::open((dataDir() / file).string()); };
    };
    return {
        {"xlwt: text, RK and NUMBER numbers, dates in four formats, booleans, errors",
         fixture("basic.xls"),
         "Sheet1",
         "rows 0-5 columns 0-4",
         {"T:名称|T:整数|T:小数|T:日期|T:真假", "T:苹果|N:1|N:1.5|D:2024-01-31|B:1",
          "T:Pear|N:-7|N:0.1|D:2000-02-29|B:0",
          "T:桃子 |N:123456789|N:1234567.891|D:2024-03-01 13:45:00|B:1",
          "|N:0|N:-0.25|D:1899-12-30 06:30:15|", "T:格式|N:1234.5|N:0.125|E:#DIV/0!|E:#N/A"}},
        {"xlwt: leading blank rows and columns, a blank row inside, formatted blanks outside",
         fixture("layout.xls"),
         "第一页",
         "rows 2-6 columns 1-4",
         {"T:左上|||N:10", "|T:中||", "|||", "||N:2.5|", "T:左下|||T:右下"}},
        {"xlwt: a sheet without cells", fixture("layout.xls"), "Empty", "none", {}},
        {"xlwt: a sheet of formatted blank cells only",
         fixture("layout.xls"),
         "Blanks",
         "none",
         {}},
        {"xlwt: a hidden sheet",
         fixture("layout.xls"),
         "隐藏",
         "rows 0-0 columns 0-0",
         {"T:看不见"}},
        {"xlwt: the 1904 date system",
         fixture("date1904.xls"),
         "Sheet1",
         "rows 0-2 columns 0-1",
         {"D:2024-01-31|N:100", "D:1904-01-01|", "D:2000-02-29 12:00:00|"}},
        {"LibreOffice: Chinese sheet name, dates, formula results (LibreOffice stored 0 for the "
         "text formula)",
         data("names.xls"),
         "数据",
         "rows 0-4 columns 0-3",
         {"T:名称|T:数量|T:日期|T:合并", "T:苹果|N:3|D:2023-12-31|N:0",
          "T:梨|N:4.25|D:1900-01-02|N:8.5", "T:桃|N:1||E:#DIV/0!", "T:李|B:1||"}},
        {"LibreOffice: leading blanks and a blank row",
         data("names.xls"),
         "Sheet2",
         "rows 2-4 columns 1-3",
         {"T:左上||N:1", "||", "|N:-2.5|T:右下"}},
        {"LibreOffice: error results of formulas",
         data("formulas.xls"),
         "formulas",
         "rows 0-2 columns 0-4",
         {"T:名称|T:数量|T:合并|T:真假|T:错误", "T:苹果|N:3|N:0|N:1|E:#DIV/0!",
          "T:梨|N:4.5|N:0|N:0|E:#N/A"}},
        {"RK in all four encodings, MULRK with a date",
         [] {
             // The MULRK covers row 1 from column 0 to column 2 with pairs of XF and RK value, and
             // its last field repeats the final column. XF 16 turns 45322 into 2024-01-31, and 250
             // with the hundredths flag gives 2.5. Columns 3 and 4 of that row are padded with
             // blanks, because row 0 reaches column 4.
             return bareStream(
                 workbookStream(with(standardXfs(), {xfRec(14)}),
                                {{"Sheet1",
                                  {},
                                  {cellRec(0x027E, 0, 0, 15, Data().u32(rkInt(5))),
                                   cellRec(0x027E, 0, 1, 15, Data().u32(rkInt(1234, true))),
                                   cellRec(0x027E, 0, 2, 15, Data().u32(rkFloat(1.5))),
                                   cellRec(0x027E, 0, 3, 15, Data().u32(rkFloat(123.0, true))),
                                   cellRec(0x027E, 0, 4, 15, Data().u32(rkInt(-3))),
                                   {0x00BD, Data()
                                                .u16(1)
                                                .u16(0)
                                                .u16(15)
                                                .u32(rkInt(7))
                                                .u16(16)
                                                .u32(rkInt(45322))
                                                .u16(15)
                                                .u32(rkInt(250, true))
                                                .u16(2)}}}}));
         },
         "Sheet1",
         "rows 0-1 columns 0-4",
         {"N:5|N:12.34|N:1.5|N:1.23|N:-3", "N:7|D:2024-01-31|N:2.5||"}},
        {"formulas with cached number, text (STRING, also after SHRFMLA), boolean, error and empty "
         "results",
         [] {
             const std::u16string wide(5000, u'长');
             // A text result is complete only when its STRING arrives, so the reader has to
             // remember the formula cell across the SHRFMLA (0x04BC) in column 2. In column 6
             // another formula follows instead, and the cell reads as blank, just like the empty
             // result in column 5. The count 5003 of the last STRING covers the 3 characters of
             // its own record and the 5000 of the CONTINUE, which opens with its own width byte.
             return bareStream(
                 workbookStream(with(standardXfs(), {xfRec(14)}),
                                {{"Sheet1",
                                  {},
                                  {formulaRec(0, 0, Data().f64(42.5)),
                                   formulaRec(0, 1, special(0)),
                                   {0x0207, Data().string8("文本结果")},
                                   formulaRec(0, 2, special(0)),
                                   {0x04BC, Data().bytes({0, 0, 0, 0, 2, 2, 0, 0, 0, 0})},
                                   {0x0207, Data().string8("共享")},
                                   formulaRec(0, 3, special(1, 1)),
                                   formulaRec(0, 4, special(2, 0x17)),
                                   formulaRec(0, 5, special(3)),
                                   formulaRec(0, 6, special(0)),  // its STRING never comes
                                   formulaRec(0, 7, Data().f64(45322.25), 16),
                                   formulaRec(1, 0, special(0)),
                                   // A long text result: 8-bit, going on in a CONTINUE as 16-bit.
                                   {0x0207, Data().u16(5003).u8(0).chars8("abc")},
                                   {0x003C, Data().u8(1).chars16(wide)},
                                   numberRec(1, 1, 9)}}}));
         },
         "Sheet1",
         "rows 0-1 columns 0-7",
         {"N:42.5|T:文本结果|T:共享|B:1|E:#REF!|||D:2024-01-31 06:00:00", "T:abc" +
                                                                              [] {
                                                                                  // Built in a loop because the repeating constructor
                                                                                  // of `std::string` takes a single byte, while this
                                                                                  // character takes three in UTF-8.
                                                                                  std::string s;
                                                                                  for (int i = 0;
                                                                                       i < 5000;
                                                                                       ++i)
                                                                                      s += "长";
                                                                                  return s;
                                                                              }() +
                                                                              "|N:9||||||"}},
        {"LABEL and RSTRING records, 8-bit and 16-bit",
         [] {
             // In an RSTRING the text is followed by formatting runs, here one run of two zero
             // fields, which must not leak into the text. The empty LABEL in column 3 holds no
             // value, so the used range ends at column 2.
             return bareStream(workbookStream(
                 standardXfs(),
                 {{"Sheet1",
                   {},
                   {cellRec(0x0204, 0, 0, 15, Data().string8("plain")),
                    cellRec(0x0204, 0, 1, 15, Data().string8("中文")),
                    cellRec(0x00D6, 0, 2, 15, Data().string8("富文本").u16(1).u16(0).u16(0)),
                    cellRec(0x0204, 0, 3, 15, Data().string8(""))}}}));
         },
         "Sheet1",
         "rows 0-0 columns 0-2",
         {"T:plain|T:中文|T:富文本"}},
        {"cells stored out of row order",
         [] {
             // Rows arrive as 2, 0, 1, 0, 2, so the cells of rows 0 and 2 are split by other rows.
             // The result must still come in row order with each row whole. Cells holding text
             // refer to the string table by index: 0 is "b", 1 is "d".
             return bareStream(
                 workbookStream(with(standardXfs(), {sstRec({"b", "d"})}),
                                {{"Sheet1",
                                  {},
                                  {numberRec(2, 0, 3), numberRec(0, 0, 1), labelSstRec(1, 1, 0),
                                   numberRec(0, 1, 2), labelSstRec(2, 1, 1)}}}));
         },
         "Sheet1",
         "rows 0-2 columns 0-1",
         {"N:1|N:2", "|T:b", "N:3|T:d"}},
        {"an embedded chart's records are not cells of the sheet",
         [] {
             // The nested BOF has type 0x0020, a chart. Its number at row 50, column 50 must
             // neither appear nor widen the range, and its EOF must not end the sheet: the cell in
             // row 1 comes after it and still counts.
             return bareStream(workbookStream(
                 standardXfs(), {{"Sheet1",
                                  {},
                                  {numberRec(0, 0, 1),
                                   {0x0809, Data().u16(0x0600).u16(0x0020).u32(0).u32(0).u32(0)},
                                   numberRec(50, 50, 99),
                                   {0x000A, {}},
                                   numberRec(1, 0, 2)}}}));
         },
         "Sheet1",
         "rows 0-1 columns 0-0",
         {"N:1", "N:2"}},
        {"rows of more than one block, cells past column 256 ignored",
         [] {
             std::vector<Rec> cells;
             // BIFF groups rows in blocks of 32, so 70 rows need three blocks.
             for (uint16_t r = 0; r < 70; ++r) cells.push_back(numberRec(r, 0, r));
             // Column 300 lies beyond the 256 columns of the format. The cell is dropped, and the
             // expected range stays at column 0.
             cells.push_back(numberRec(3, 300, 5));
             return bareStream(workbookStream(standardXfs(), {{"Sheet1", {}, cells}}));
         },
         "Sheet1", "rows 0-69 columns 0-0",
         [] {
             std::vector<std::string> rows;
             for (int r = 0; r < 70; ++r) rows.push_back("N:" + std::to_string(r));
             return rows;
         }()},
    };
}

class ReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadTest, GivesTheCells) {
    const ReadCase& c = GetParam();
    auto book = c.open();
    // ASSERT, because the lines below dereference the result; the same holds for the sheet index.
    ASSERT_TRUE(book) << book.status().message();
    auto index = (*book)->findSheet(c.sheet);
    ASSERT_TRUE(index) << c.sheet;
    std::string range;
    // The range is checked apart from the rows, since the rows alone cannot show where the block
    // starts: the same texts could sit at row 0 or at row 2.
    const auto rows = readSheet(**book, *index, &range);
    EXPECT_EQ(range, c.range);
    EXPECT_EQ(rows, c.rows);
}

// Test names may hold only letters, digits and underscores, which rules out the descriptions in
// `name`; the index stands in for them.
INSTANTIATE_TEST_SUITE_P(Files, ReadTest, ::testing::ValuesIn(readCases()),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// ----------------------------------------------------- against xlrd

// xlrd's grid starts at A1; cut it to the used range Varnel reads.
std::vector<std::string> cropXlrdSheet(const std::vector<std::string>& lines, size_t& at,
                                       const std::optional<Area>& area) {
    // Takes one sheet's lines from the dump, starting at `at`, and rebuilds each row in the form
    // `readSheet` returns. `at` is left at the next sheet's header, so calls must follow the order
    // of the sheets in the dump.
    std::vector<std::string> grid;
    const auto header = lines[at++];
    // The row count begins after the second tab of the header line, and `stoul` stops at the first
    // character that is not a digit.
    size_t rows = std::stoul(header.substr(header.find('\t', header.find('\t') + 1) + 1));
    // All rows are consumed before the test for a missing area; otherwise a sheet without cells
    // would leave `at` inside its own rows and throw off every later sheet.
    for (size_t r = 0; r < rows; ++r) grid.push_back(lines[at++]);
    std::vector<std::string> out;
    if (!area) return out;
    for (uint32_t r = area->firstRow; r <= area->lastRow; ++r) {
        std::vector<std::string> cells;
        // A row of the area that the dump does not have leaves `cells` empty and comes out as
        // blanks.
        if (r < grid.size()) {
            std::string cell;
            const std::string& line = grid[r];
            for (size_t i = 0; i < line.size(); ++i) {
                // A backslash and the character after it are kept together, so an escaped bar does
                // not split a cell: `a\|b|c` gives `a\|b` and `c`. The backslash stays in the
                // text, since the comparison is made on the escaped form.
                if (line[i] == '\\' && i + 1 < line.size()) {
                    cell += line[i];
                    cell += line[++i];
                } else if (line[i] == '|') {
                    cells.push_back(cell);
                    cell.clear();
                } else {
                    cell += line[i];
                }
            }
            // No bar follows the last cell of a line, so it has to be added here.
            cells.push_back(cell);
        }
        std::string row;
        for (uint32_t c = area->firstColumn; c <= area->lastColumn; ++c) {
            // Lines shorter than the area are filled up with blanks.
            std::string cell = c < cells.size() ? cells[c] : "";
            if (cell == "T:") cell = "";  // an empty text holds no value
            // A bar goes before each cell but the first, so an area three columns wide gives two
            // bars even when all its cells are blank.
            row += (c > area->firstColumn ? "|" : "") + cell;
        }
        out.push_back(row);
    }
    return out;
}

class AgreesWithXlrd : public ::testing::TestWithParam<const char*> {};

TEST_P(AgreesWithXlrd, OnEverySheet) {
    const std::string name = GetParam();
    // Some listed files lie in the data folder and others among the fixtures; the data folder wins
    // if a name exists in both.
    const fs::path file = fs::exists(dataDir() / name) ? dataDir() / name : fixtures() / name;
    auto book = Workbook::open(file.string());
    ASSERT_TRUE(book) << book.status().message();
    const auto lines = xlrdDump(file);
    // Shared by all turns of the loop, as the dump holds the sheets one after another in workbook
    // order.
    size_t at = 0;
    for (size_t i = 0; i < (*book)->sheets().size(); ++i) {
        SCOPED_TRACE((*book)->sheets()[i].name);
        // Stops before `cropXlrdSheet` reads a header that the dump does not have.
        ASSERT_LT(at, lines.size());
        // Opened here to learn the used range, which xlrd's grid, starting at A1, has to be cut
        // to.
        auto reader = SheetReader::open(**book, i);
        ASSERT_TRUE(reader) << reader.status().message();
        const auto expected = cropXlrdSheet(lines, at, (*reader)->usedRange());
        EXPECT_EQ(readSheet(**book, i), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, AgreesWithXlrd,
                         ::testing::Values("basic.xls", "layout.xls", "long.xls", "date1904.xls",
                                           "twosheets.xls", "twosheets1904.xls", "names.xls",
                                           "formulas.xls"),
                         [](const auto& info) {
                             std::string n = info.param;
                             // The dot is not allowed in a test name, so "basic.xls" becomes
                             // "basic".
                             return n.substr(0, n.find('.'));
                         });

// ----------------------------------------------------- single subjects

TEST(Reader, LongTextsOverContinueRecords) {
    auto book = Workbook::open((fixtures() / "long.xls").string());
    ASSERT_TRUE(book) << book.status().message();
    const auto rows = readSheet(**book, 0);
    // Three rows of long texts and 3000 numbered ones. The number in a text is its row less 3, so
    // row 1237 holds 1234 and row 3002 holds 2999.
    ASSERT_EQ(rows.size(), 3003u);
    std::string han;
    for (int i = 0; i < 5000; ++i) han += "汉";
    // A BIFF8 record carries at most 8224 bytes of data, so 9000 characters cannot fit in one even
    // at a byte each. The 32767 of row 2 is the longest text an Excel cell can hold.
    EXPECT_EQ(rows[0], "T:" + std::string(9000, 'a') + "|");
    EXPECT_EQ(rows[1], "T:" + han + "|");
    EXPECT_EQ(rows[2], "T:" + std::string(32767, 'b') + "|");
    // The numbered rows after the long texts show that reading the string table stayed in step:
    // one miscounted CONTINUE would shift each text behind it.
    EXPECT_EQ(rows[3], "T:项目0000|T:重复");
    EXPECT_EQ(rows[1237], "T:项目1234|T:x1234");
    EXPECT_EQ(rows[3002], "T:项目2999|T:x2999");
}

TEST(Reader, SheetsAndTheirKinds) {
    auto book = Workbook::open((fixtures() / "layout.xls").string());
    ASSERT_TRUE(book) << book.status().message();
    std::vector<std::string> sheets;
    for (const auto& s : (*book)->sheets()) {
        // Hidden sheets stay in the list at their own place, only marked, so sheet indexes still
        // match the file.
        sheets.push_back(s.name + (s.visibility == SheetVisibility::Hidden ? " (hidden)" : ""));
    }
    EXPECT_EQ(sheets, (std::vector<std::string>{"第一页", "Empty", "Blanks", "隐藏 (hidden)"}));
    EXPECT_EQ((*book)->biffVersion(), 8);
    EXPECT_TRUE((*book)->findSheet("EMPTY").has_value()) << "sheet names compare without case";
    // The name is taken literally: a trailing `$` is not stripped to find "Empty".
    EXPECT_FALSE((*book)->findSheet("Empty$").has_value());
}

// Puts a name on one line for comparison, for example "Sheet2!Local -> Sheet2 rows 2-4 columns
// 1-3". A negative `sheet` means the name belongs to the whole workbook and gets no prefix.
std::string nameText(const Workbook& book, const DefinedName& n) {
    std::string text =
        (n.sheet >= 0 ? book.sheets()[static_cast<size_t>(n.sheet)].name + "!" : "") + n.name;
    if (n.builtIn) text += " built-in";
    if (n.hidden) text += " hidden";
    if (n.macro) text += " macro";
    // Names without a target, such as constants and macros, end without an arrow. The target names
    // its own sheet, which need not be the one the name is scoped to.
    if (n.target) {
        text += " -> " + book.sheets()[n.target->sheet].name + " " + areaText(n.target->area);
    }
    return text;
}

TEST(Reader, DefinedNamesSavedByLibreOffice) {
    auto book = Workbook::open((dataDir() / "names.xls").string());
    ASSERT_TRUE(book) << book.status().message();
    std::vector<std::string> names;
    for (const auto& n : (*book)->names()) names.push_back(nameText(**book, n));
    // Print_Titles refers to a whole row, which reads as columns 0 to 255, the full width of the
    // format, and is not cut to the used cells.
    EXPECT_EQ(names, (std::vector<std::string>{
                         "数据!Print_Area built-in -> 数据 rows 0-4 columns 0-3",
                         "数据!Print_Titles built-in -> 数据 rows 0-0 columns 0-255",
                         "Fruit -> 数据 rows 1-4 columns 0-1",
                         "Sheet2!Local -> Sheet2 rows 2-4 columns 1-3",
                     }));
}

TEST(Reader, DefinedNamesOfAllKinds) {
    // A BIFF8 tArea3d token. `ixti` does not number a sheet directly but picks an entry of the
    // EXTERNSHEET record below.
    const auto area3d = [](uint16_t ixti, uint16_t r1, uint16_t r2, uint16_t c1, uint16_t c2) {
        return Data().u8(0x3B).u16(ixti).u16(r1).u16(r2).u16(c1).u16(c2).get();
    };
    const auto name = [](uint16_t flags, uint16_t scope, const Bytes& nameChars,
                         const Bytes& formula, uint8_t count) {
        // `count` is in characters and leaves out the width byte that opens `nameChars`: the
        // 16-bit name of two characters has count 2 but takes five bytes. `scope` is a sheet
        // number counted from 1, with 0 for the whole workbook.
        return Rec{0x0018, Data()
                               .u16(flags)
                               .u8(0)
                               .u8(count)
                               .u16(static_cast<uint16_t>(formula.size()))
                               .u16(0)
                               .u16(scope)
                               .u32(0)
                               .bytes(nameChars)
                               .bytes(formula)};
    };
    std::vector<Rec> globals = standardXfs();
    globals.push_back({0x01AE, Data().u16(2).u16(0x0401)});
    // Two entries, each made of a SUPBOOK index, a first sheet and a last sheet. Entry 0 is (0, 0,
    // 0), the first sheet, and entry 1 is (0, 1, 1), the second. Both lean on the workbook's own
    // SUPBOOK pushed just before, which is number 0.
    globals.push_back({0x0017, Data().u16(2).u16(0).u16(0).u16(0).u16(0).u16(1).u16(1)});
    globals.push_back(name(0, 0, Data().u8(0).chars8("Data"), area3d(0, 0, 9, 0, 2), 4));
    // A built-in name (flag 0x0020) is stored as a one-character code: 0x07 reads as Print_Titles
    // and 0x0D as _FilterDatabase. Flag 0x0001 adds hidden. Scope 2 puts the first of these on the
    // second sheet.
    globals.push_back(name(0x0020, 2, Data().u8(0).u8(0x07), area3d(1, 0, 0, 0, 255), 1));
    globals.push_back(name(0x0021, 1, Data().u8(0).u8(0x0D), area3d(0, 0, 5, 0, 1), 1));
    // A tRef3d names a single cell, here row 4, column 2, and reads as an area of one cell.
    globals.push_back(
        name(0, 0, Data().u8(1).chars16(u"区域"), Data().u8(0x3A).u16(1).u16(4).u16(2), 2));
    // A macro name with an empty formula and a constant (tInt 5) refer to no cells. Both must
    // still be listed, without a target, rather than dropped or refused.
    globals.push_back(name(0x000E, 0, Data().u8(0).chars8("Macro1"), Bytes{}, 6));
    globals.push_back(name(0, 0, Data().u8(0).chars8("Const"), Data().u8(0x1E).u16(5), 5));
    auto book = Workbook::openBytes(workbookStream(globals, {{"Sheet1", {}, {}}, {"表二", {}, {}}}),
                                    "names.xls");
    ASSERT_TRUE(book) << book.status().message();
    std::vector<std::string> names;
    for (const auto& n : (*book)->names()) names.push_back(nameText(**book, n));
    EXPECT_EQ(names, (std::vector<std::string>{
                         "Data -> Sheet1 rows 0-9 columns 0-2",
                         "表二!Print_Titles built-in -> 表二 rows 0-0 columns 0-255",
                         "Sheet1!_FilterDatabase built-in hidden -> Sheet1 rows 0-5 columns 0-1",
                         "区域 -> 表二 rows 4-4 columns 2-2",
                         "Macro1 macro",
                         "Const",
                     }));
}

// An Excel 95 workbook: a "Book" stream in the compound file, BIFF5
// records, text in code page 936 (GBK), named in a CODEPAGE record with
// `codePage` (none when absent).
Bytes biff5Workbook(std::optional<uint16_t> codePage = 936) {
    // GBK takes two bytes for each of these characters, and BIFF5 lengths count bytes. That is why
    // the two-character texts below are stored with length 4.
    const Bytes shuju = {0xCA, 0xFD, 0xBE, 0xDD};     // 数据
    const Bytes zhongwen = {0xD6, 0xD0, 0xCE, 0xC4};  // 中文
    const Bytes quyu = {0xC7, 0xF8, 0xD3, 0xF2};      // 区域
    std::vector<Rec> globals;
    if (codePage) globals.push_back({0x0042, Data().u16(*codePage)});
    // Fifteen style XFs fill indexes 0 to 14, so the next two records become 15, the plain cell
    // format, and 16, which uses number format 164. Cells refer to XFs by position, so adding or
    // removing one here would change how the cells read.
    for (int i = 0; i < 15; ++i)
        globals.push_back({0x00E0, Data().u16(0).u16(0).u16(0xFFF5).u16(0x20).u32(0).u32(0)});
    globals.push_back({0x00E0, Data().u16(0).u16(0).u16(0x0001).u16(0x20).u32(0).u32(0)});
    globals.push_back({0x00E0, Data().u16(0).u16(164).u16(0x0001).u16(0x20).u32(0).u32(0)});
    // Defines format 164, which makes the 45322 stored with XF 16 read as a date.
    globals.push_back({0x041E, Data().u16(164).u8(10).chars8("yyyy-mm-dd")});
    // A workbook-level name in BIFF5: tArea3d with an internal reference.
    const Bytes formula =
        Data().u8(0x3B).u16(0xFFFF).bytes(Bytes(8, 0)).u16(0).u16(0).u16(0).u16(1).u8(0).u8(1);
    // BIFF5 names have no width byte before the characters, and the count 4 is the byte length of
    // the GBK name. In the formula the 0xFFFF marks a reference into this workbook, the sheet
    // indexes stand in the token itself, and columns take one byte, which makes it 21 bytes long.
    globals.push_back({0x0018, Data()
                                   .u16(0)
                                   .u8(0)
                                   .u8(4)
                                   .u16(static_cast<uint16_t>(formula.size()))
                                   .u16(0)
                                   .u16(0)
                                   .u32(0)
                                   .bytes(quyu)
                                   .bytes(formula)});
    // Texts follow their length directly, without the width byte of BIFF8, and the RSTRING counts
    // its formatting runs in one byte instead of two. The RSTRING in row 1, column 2 widens the
    // sheet to three columns, so row 0 ends in a blank.
    return workbookStream(globals,
                          {{"",
                            shuju,
                            {cellRec(0x0204, 0, 0, 15, Data().u16(4).bytes(zhongwen)),
                             numberRec(0, 1, 3.5),
                             numberRec(1, 0, 45322, 16),
                             formulaRec(1, 1, special(0)),
                             {0x0207, Data().u16(4).bytes(zhongwen)},
                             cellRec(0x00D6, 1, 2, 15, Data().u16(2).chars8("ab").u8(0))}}},
                          5);
}

// Writes an Excel 95 workbook (a "Book" stream) of `stream` at `file`.
void writeBookStream(const fs::path& file, const Bytes& stream) {
    CompoundWrite what;
    what.destination = file.string();
    what.streamName = "Book";
    // ASSERT leaves only this helper when writing fails. The calling test goes on and has to
    // notice by itself, which it does when it opens the file.
    ASSERT_TRUE(writeCompoundFile(what, [&](StreamSink& sink) {
        sink.write(stream.data(), stream.size());
        return Status::ok();
    }));
}

// The GBK text of an Excel 95 workbook reads as GBK whether its CODEPAGE
// record says so or names no usable code page (none at all, 0, or a Unicode
// one, which BIFF5 byte strings never are).
TEST(Reader, Excel95WorkbookInCodePage936) {
    // The optional keeps a missing record apart from one that holds 0; both must end at 936.
    const std::vector<std::pair<const char*, std::optional<uint16_t>>> cases = {
        {"936", 936}, {"no CODEPAGE", std::nullopt}, {"0", 0}, {"1200", 1200}, {"65001", 65001}};
    for (const auto& [name, codePage] : cases) {
        SCOPED_TRACE(name);
        ScratchFolder folder;
        const fs::path file = folder / "excel95.xls";
        writeBookStream(file, biff5Workbook(codePage));
        auto book = Workbook::open(file.string());
        ASSERT_TRUE(book) << book.status().message();
        EXPECT_EQ((*book)->biffVersion(), 5);
        // The code page reported is the one used for decoding, so it is 936 even where the record
        // says 0, 1200 or 65001.
        EXPECT_EQ((*book)->codePage(), 936);
        ASSERT_EQ((*book)->sheets().size(), 1u);
        EXPECT_EQ((*book)->sheets()[0].name, "数据");
        EXPECT_EQ(readSheet(**book, 0),
                  (std::vector<std::string>{"T:中文|N:3.5|", "D:2024-01-31|T:中文|T:ab"}));
        ASSERT_EQ((*book)->names().size(), 1u);
        EXPECT_EQ(nameText(**book, (*book)->names()[0]), "区域 -> 数据 rows 0-1 columns 0-1");
    }
}

// A code page this program cannot decode is named, instead of text read as
// something it is not.
TEST(Reader, Excel95WorkbookInAnUnknownCodePageIsRefused) {
    ScratchFolder folder;
    const fs::path file = folder / "excel95.xls";
    writeBookStream(file, biff5Workbook(4321));
    auto book = Workbook::open(file.string());
    ASSERT_FALSE(book);
    // The kind tells an unsupported file from a damaged one. The message has to give both the
    // number of the code page and the path of the file.
    EXPECT_EQ(book.status().kind(), ErrorKind::Unsupported);
    EXPECT_NE(book.status().message().find("代码页 4321"), std::string::npos)
        << book.status().message();
    EXPECT_NE(book.status().message().find(file.string()), std::string::npos)
        << book.status().message();
}

TEST(Reader, RowsCanBeLimitedToAnArea) {
    auto book = Workbook::open((fixtures() / "basic.xls").string());
    ASSERT_TRUE(book) << book.status().message();
    // The area set next is rows 1 to 3 and columns 1 to 2, zero-based and inclusive, and it is set
    // before the first row is read.
    auto reader = SheetReader::open(**book, 0);
    ASSERT_TRUE(reader);
    (*reader)->setArea(Area{1, 3, 1, 2});
    std::vector<std::string> rows;
    // One buffer serves all rows, so each is turned into text before the next call to `next`. The
    // loop ends when the value inside the returned result is false.
    std::vector<Cell> row;
    while (*(*reader)->next(row)) rows.push_back(rowText(row));
    // The header row and the columns for name, date and boolean are gone, and each row starts at
    // column 1 without leading blanks for what was cut off.
    EXPECT_EQ(rows,
              (std::vector<std::string>{"N:1|N:1.5", "N:-7|N:0.1", "N:123456789|N:1234567.891"}));
}

}  // namespace
}  // namespace varnel::xls::test
