// The one rule for number cells, .xls and .xlsx alike: a number is read as
// the spreadsheet shows it (15 significant digits), whatever digits beyond
// the file holds, so the same sheet gives the same values from either format.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/SpreadsheetNumber.h"
#include "formats/xls/SheetReader.h"
#include "formats/xls/SheetWriter.h"
#include "formats/xls/Workbook.h"
#include "formats/xlsx/SheetReader.h"
#include "formats/xlsx/SheetWriter.h"
#include "formats/xlsx/Workbook.h"
#include "formats/xlsx/Zip.h"
#include "tests/csv/TestFiles.h"

namespace varnel {
namespace {

using csv::testing::ScratchFolder;

std::string shortest(double value) {
    char text[40];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

struct NumberCase {
    double stored;      // what the file holds
    std::string shown;  // the value read, as its shortest text
};

const std::vector<NumberCase>& numberCases() {
    static const std::vector<NumberCase> cases = {
        {0.1 + 0.2, "0.3"},
        {1e-7, "1e-07"},
        {123456789012345.0, "123456789012345"},
        {9007199254740994.0, "9007199254740990"},      // 2^53 + 2: 16 digits
        {110101199001011234.0, "110101199001011000"},  // an 18-digit ID typed as a number
        {-0.5, "-0.5"},
        {1234567.891, "1234567.891"},
        {2.0 / 3.0, "0.666666666666667"},
        {1e22, "1e+22"},
    };
    return cases;
}

// The numbers of column A, each as the shortest text of the double read
// and, beside it, whether that double is the one `shown` stands for.
template <typename Workbook, typename Reader>
std::vector<std::string> readColumn(const std::string& path) {
    std::vector<std::string> out;
    auto book = Workbook::open(path);
    if (!book) return {"error: " + book.status().message()};
    auto reader = Reader::open(**book, 0);
    if (!reader) return {"error: " + reader.status().message()};
    std::vector<xls::Cell> row;
    for (size_t i = 0;; ++i) {
        auto more = (*reader)->next(row);
        if (!more) return {"error: " + more.status().message()};
        if (!*more) break;
        if (row.empty() || row[0].kind != xls::Cell::Kind::Number) {
            out.push_back("not a number");
            continue;
        }
        const bool same = i < numberCases().size() &&
                          row[0].number == std::strtod(numberCases()[i].shown.c_str(), nullptr);
        out.push_back(same ? numberCases()[i].shown : shortest(row[0].number));
    }
    return out;
}

template <typename Writer>
void writeColumn(const std::string& path) {
    auto writer = Writer::create(path, "数");
    ASSERT_TRUE(writer) << writer.status().message();
    for (const NumberCase& c : numberCases())
        ASSERT_TRUE((*writer)->writeRow({xls::Cell::ofNumber(c.stored)}));
    ASSERT_TRUE((*writer)->finish());
}

// The writers keep every digit of the numbers they are given; the readers
// give the numbers as shown, from both formats.
TEST(NumberCells, ReadAsTheSpreadsheetShowsThemFromBothFormats) {
    ScratchFolder folder;
    std::vector<std::string> expected;
    for (const NumberCase& c : numberCases()) expected.push_back(c.shown);

    writeColumn<xls::SheetWriter>(folder.file("数.xls"));
    EXPECT_EQ(expected, (readColumn<xls::Workbook, xls::SheetReader>(folder.file("数.xls"))));

    writeColumn<xlsx::SheetWriter>(folder.file("数.xlsx"));
    EXPECT_EQ(expected, (readColumn<xlsx::Workbook, xlsx::SheetReader>(folder.file("数.xlsx"))));
}

// A number already written with at most 15 digits is read unchanged, and
// the rule gives what it gives once: applying it again changes nothing.
TEST(NumberCells, ShownNumbersStayAsTheyAre) {
    for (double value : {0.3, 0.1, 1e-7, 42.0, -1234.5678, 1e300, 5e-324, 123456789012345.0}) {
        EXPECT_EQ(value, spreadsheetNumber(value)) << shortest(value);
    }
    for (const NumberCase& c : numberCases()) {
        const double once = spreadsheetNumber(c.stored);
        EXPECT_EQ(once, spreadsheetNumber(once)) << c.shown;
    }
}

}  // namespace
}  // namespace varnel
