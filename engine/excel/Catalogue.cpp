/*
 * Lists the table names of a workbook and resolves such a name to a sheet and, where needed, a
 * cell area. Both jobs are templates over the book type, and the exported overloads for .xls and
 * .xlsx forward to them; the sheet size that bounds a cell address depends on that type. A name
 * with "$" is split into a sheet and a rest, which is tried as a name local to the sheet and then
 * as a range address. A name without "$" is looked up among the workbook-level names alone.
 */
#include "engine/excel/Catalogue.h"

#include <cctype>
#include <type_traits>

#include "common/Text.h"
#include "engine/excel/WorkbookFormat.h"
#include "formats/xls/TextCodec.h"
#include "formats/xlsx/Workbook.h"

namespace varnel::engine::excel {

namespace {

// Defined names are folded the same way as sheet names, for both kinds of workbook.
bool sameName(const std::string& a, const std::string& b) {
    return xls::foldSheetName(xls::utf8ToUtf16(a)) == xls::foldSheetName(xls::utf8ToUtf16(b));
}

// How large a sheet of each kind of workbook is.
struct SheetSize {
    uint32_t rows;
    uint32_t columns;
};
constexpr SheetSize kXlsSheet{65536, 256};
constexpr SheetSize kXlsxSheet{xlsx::kMaxRows, xlsx::kMaxColumns};

template <typename Book>
constexpr SheetSize sheetSizeOf() {
    return std::is_same_v<Book, xlsx::Workbook> ? kXlsxSheet : kXlsSheet;
}

// "A1", "$B$7", "iv65536": the zero-based row and column of a cell address.
bool parseCell(const std::string& text, uint32_t& row, uint16_t& column, SheetSize size) {
    size_t i = 0;
    if (i < text.size() && text[i] == '$') ++i;
    uint32_t col = 0;
    size_t letters = 0;
    // Letters count in base 26 from A = 1, so "IV" gives 9 * 26 + 22 = 256, the last .xls column.
    // A fourth letter is left over for the digit loop, which finds no digit, and the address is
    // refused.
    while (i < text.size() && std::isalpha(static_cast<unsigned char>(text[i])) && letters < 3) {
        col = col * 26 + static_cast<uint32_t>(asciiUpper(text[i]) - 'A' + 1);
        ++i;
        ++letters;
    }
    if (letters == 0 || col > size.columns) return false;
    if (i < text.size() && text[i] == '$') ++i;
    uint32_t r = 0;
    size_t digits = 0;
    // Seven digits cannot overflow 32 bits; an eighth is left over and fails the end-of-text test
    // below.
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && digits < 7) {
        r = r * 10 + static_cast<uint32_t>(text[i] - '0');
        ++i;
        ++digits;
    }
    // Row 0 has to be refused here, as r - 1 would wrap round. The results are set only after this
    // test, so a refused address leaves them untouched.
    if (digits == 0 || i != text.size() || r == 0 || r > size.rows) return false;
    row = r - 1;
    column = static_cast<uint16_t>(col - 1);
    return true;
}

std::optional<xls::Area> parseRange(const std::string& text, SheetSize size) {
    const size_t colon = text.find(':');
    xls::Area area;
    if (colon == std::string::npos) {
        if (!parseCell(text, area.firstRow, area.firstColumn, size)) return std::nullopt;
        area.lastRow = area.firstRow;
        area.lastColumn = area.firstColumn;
        return area;
    }
    // A second colon ends up in the right-hand part, where parseCell() refuses it.
    if (!parseCell(text.substr(0, colon), area.firstRow, area.firstColumn, size) ||
        !parseCell(text.substr(colon + 1), area.lastRow, area.lastColumn, size)) {
        return std::nullopt;
    }
    // The corners may come in any order. Rows and columns are sorted separately, so "C1:A10"
    // becomes A1:C10.
    if (area.firstRow > area.lastRow) std::swap(area.firstRow, area.lastRow);
    if (area.firstColumn > area.lastColumn) std::swap(area.firstColumn, area.lastColumn);
    return area;
}

template <typename Book>
Status notFound(const Book& book, const std::string& name) {
    return Status::error(ErrorKind::NotFound, "工作簿“" + book.path() + "”中没有名为“" + name +
                                                  "”的工作表或区域。请重新选择工作表。");
}

// Names that stand for cells: one rectangle, or a built-in name that
// always names cells (print titles may be rows and columns together).
bool namesCells(const xls::DefinedName& name) {
    if (name.macro) return false;
    if (name.target) return true;
    // A built-in name can be listed without a target, but findTableOfBook() then answers
    // Unsupported when it is opened.
    if (!name.builtIn) return false;
    for (const char* cells : {"Consolidate_Area", "Extract", "Database", "Criteria", "Print_Area",
                              "Print_Titles", "Sheet_Title", "_FilterDatabase"}) {
        if (name.name == cells) return true;
    }
    return false;
}

template <typename Book>
std::vector<std::string> catalogueOfBook(const Book& book) {
    std::vector<std::string> names;
    for (const auto& sheet : book.sheets()) {
        if (sheet.type == xls::SheetType::Worksheet) names.push_back(sheet.name + "$");
    }
    for (const auto& name : book.names()) {
        if (!namesCells(name)) continue;
        // A negative index marks a workbook-level name; any other is a position in sheets().
        if (name.sheet >= 0) {
            names.push_back(book.sheets()[static_cast<size_t>(name.sheet)].name + "$" + name.name);
        } else {
            names.push_back(name.name);
        }
    }
    return names;
}

template <typename Book>
Result<TableLocation> findTableOfBook(const Book& book, const std::string& name) {
    const auto& sheets = book.sheets();
    const size_t dollar = name.find('$');
    if (dollar != std::string::npos) {
        // A sheet name may hold "$" itself: try every split, the first "$"
        // first.
        for (size_t cut = dollar; cut != std::string::npos; cut = name.find('$', cut + 1)) {
            // With sheets "A" and "A$B", the name "A$B$" is first split into "A" and "B$", which
            // is no range, and then into "A$B" and "", the whole sheet. A split that fits nothing
            // therefore moves on to the next one.
            const std::string left = name.substr(0, cut);
            const std::string right = name.substr(cut + 1);
            const auto sheet = book.findSheet(left);
            if (!sheet) continue;
            if (right.empty()) {
                if (sheets[*sheet].type != xls::SheetType::Worksheet) continue;
                return TableLocation{*sheet, std::nullopt};
            }
            for (const auto& defined : book.names()) {
                // A workbook-level name is not found through a sheet prefix.
                if (defined.macro || defined.sheet != static_cast<int>(*sheet) ||
                    !sameName(defined.name, right)) {
                    continue;
                }
                if (!defined.target) {
                    return Status::error(ErrorKind::Unsupported,
                                         "工作簿“" + book.path() + "”中的名称“" + name +
                                             "”不是一块单独的单元格区域，不能作为表读入。");
                }
                // The sheet comes from the target, since a name local to one sheet may refer to
                // cells of another.
                return TableLocation{defined.target->sheet, defined.target->area};
            }
            // Comes after the defined names, so a name wins over an address spelt the same.
            if (auto area = parseRange(right, sheetSizeOf<Book>()))
                return TableLocation{*sheet, area};
        }
        return notFound(book, name);
    }
    for (const auto& defined : book.names()) {
        if (defined.macro || defined.sheet >= 0 || !sameName(defined.name, name)) continue;
        if (!defined.target) {
            return Status::error(ErrorKind::Unsupported,
                                 "工作簿“" + book.path() + "”中的名称“" + name +
                                     "”不是一块单独的单元格区域，不能作为表读入。");
        }
        return TableLocation{defined.target->sheet, defined.target->area};
    }
    // A bare sheet name such as "Sheet1" also ends here unless a workbook-level name matches it.
    return notFound(book, name);
}

}  // namespace

std::vector<std::string> catalogueOf(const xls::Workbook& book) {
    return catalogueOfBook(book);
}

std::vector<std::string> catalogueOf(const xlsx::Workbook& book) {
    return catalogueOfBook(book);
}

Result<std::vector<std::string>> listCatalogue(const std::string& path) {
    if (workbookFormatOf(path) == WorkbookFormat::Xlsx) {
        auto book = xlsx::Workbook::open(path);
        if (!book) return book.status();
        return catalogueOf(**book);
    }
    // Whatever is not recognised as .xlsx goes to the .xls reader, and the caller gets the error
    // of its open().
    auto book = xls::Workbook::open(path);
    if (!book) return book.status();
    return catalogueOf(**book);
}

Result<TableLocation> findTable(const xls::Workbook& book, const std::string& name) {
    return findTableOfBook(book, name);
}

Result<TableLocation> findTable(const xlsx::Workbook& book, const std::string& name) {
    return findTableOfBook(book, name);
}

}  // namespace varnel::engine::excel
