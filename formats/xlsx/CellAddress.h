// A1-style cell addresses of .xlsx sheets: "B12" is row 11, column 1
// (zero-based); rows 1 to 1,048,576, columns A to XFD (16,384).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "formats/sheet/Cell.h"

namespace varnel::xlsx {

// "B12" or "$B$12". False when it is not such an address or lies outside
// the sheet.
bool parseCellAddress(std::string_view text, uint32_t& row, uint32_t& column);
// The column part of an address ("B12" -> 1); false without one. Rows come
// after the letters and are not checked.
bool parseColumnOfAddress(std::string_view text, uint32_t& column);
// "A1:C9", "$A$1", "A:C" (whole columns), "1:3" (whole rows).
std::optional<sheet::Area> parseAreaReference(std::string_view text);
// Appends the letters of zero-based column `column` ("A", "AB", "XFD").
void appendColumnName(std::string& out, uint32_t column);

}  // namespace varnel::xlsx
