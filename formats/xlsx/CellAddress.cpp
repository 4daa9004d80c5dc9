/*
 * Turns A1-style text into zero-based rows and columns, and column numbers back into letters.
 * readColumn and readRow each take their part at position i and move i on, so a caller learns
 * whether the whole text was used by comparing i with its size.
 */
#include "formats/xlsx/CellAddress.h"

#include "formats/xlsx/Workbook.h"

namespace varnel::xlsx {

namespace {

// Letters at text[i] (with an optional '$' first): the zero-based column.
bool readColumn(std::string_view text, size_t& i, uint32_t& column) {
    if (i < text.size() && text[i] == '$') ++i;
    uint32_t value = 0;
    size_t letters = 0;
    // Four letters are enough to refuse a name that is too long: the smallest, "AAAA", is already
    // 18,279 and above the limit, and value cannot overflow.
    while (i < text.size() && letters < 4) {
        char c = text[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        if (c < 'A' || c > 'Z') break;
        // There is no zero digit, A being 1 and Z 26: "AB" gives 1 * 26 + 2 = 28, so column 27.
        value = value * 26 + static_cast<uint32_t>(c - 'A' + 1);
        ++i;
        ++letters;
    }
    if (letters == 0 || value > kMaxColumns) return false;
    column = value - 1;
    return true;
}

bool readRow(std::string_view text, size_t& i, uint32_t& row) {
    if (i < text.size() && text[i] == '$') ++i;
    uint64_t value = 0;
    size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 8) {
        value = value * 10 + static_cast<uint32_t>(text[i] - '0');
        ++i;
        ++digits;
    }
    if (digits == 0 || value == 0 || value > kMaxRows) return false;
    row = static_cast<uint32_t>(value - 1);
    return true;
}

}  // namespace

bool parseCellAddress(std::string_view text, uint32_t& row, uint32_t& column) {
    size_t i = 0;
    return readColumn(text, i, column) && readRow(text, i, row) && i == text.size();
}

bool parseColumnOfAddress(std::string_view text, uint32_t& column) {
    size_t i = 0;
    return readColumn(text, i, column);
}

std::optional<sheet::Area> parseAreaReference(std::string_view text) {
    const size_t colon = text.find(':');
    const std::string_view first = text.substr(0, colon);
    // Without a colon both corners are the same cell.
    const std::string_view second =
        colon == std::string_view::npos ? first : text.substr(colon + 1);
    uint32_t r1, c1, r2, c2;
    sheet::Area area;
    if (parseCellAddress(first, r1, c1) && parseCellAddress(second, r2, c2)) {
        // cells
    } else if (colon != std::string_view::npos) {
        size_t i = 0, j = 0;
        if (readColumn(first, i, c1) && i == first.size() && readColumn(second, j, c2) &&
            j == second.size()) {
            r1 = 0;
            // i must go back to 0, as the column attempt may have moved it: in "A1:2" it stands
            // after the "A", and readRow would otherwise accept the "1".
            r2 = kMaxRows - 1;
        } else if ((i = 0, readRow(first, i, r1)) && i == first.size() &&
                   (j = 0, readRow(second, j, r2)) && j == second.size()) {
            c1 = 0;
            c2 = kMaxColumns - 1;
        } else {
            return std::nullopt;
        }
    } else {
        return std::nullopt;
    }
    // Corners may come in any order: "C9:A1" gives the same area as "A1:C9".
    area.firstRow = std::min(r1, r2);
    area.lastRow = std::max(r1, r2);
    area.firstColumn = static_cast<uint16_t>(std::min(c1, c2));
    area.lastColumn = static_cast<uint16_t>(std::max(c1, c2));
    return area;
}

void appendColumnName(std::string& out, uint32_t column) {
    char letters[4];
    int n = 0;
    uint32_t value = column + 1;
    while (value > 0 && n < 4) {
        // Letters come out last first: column 27 starts as 28, gives B, then 1 gives A, and the
        // loop below reverses them to "AB".
        const uint32_t digit = (value - 1) % 26;
        letters[n++] = static_cast<char>('A' + digit);
        value = (value - 1) / 26;
    }
    while (n > 0) out.push_back(letters[--n]);
}

}  // namespace varnel::xlsx
