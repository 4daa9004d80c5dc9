// The one rule for the value of a number cell read from a workbook, .xls and
// .xlsx alike: the number as spreadsheet users see it. Spreadsheets keep and
// show 15 significant digits; a file may hold more (0.1+0.2 is stored as
// 0.30000000000000004 by one program and as 0.3 by another, an 18-digit ID
// typed as a number as 110101199001011232). The readers give the number of
// the 15-digit text the spreadsheet shows (0.3, 110101199001011000), so the
// same sheet gives the same values, and the same texts, from either format.
#pragma once

#include <charconv>
#include <cmath>
#include <system_error>

namespace varnel {

// The number nearest to `value` written with at most 15 significant digits.
inline double spreadsheetNumber(double value) {
    // Whole numbers below 10^15 and numbers whose shortest text has at most
    // 15 digits are already what is shown (the usual case, checked cheaply).
    if (!std::isfinite(value) || (value == std::trunc(value) && std::fabs(value) < 1e15))
        return value;
    char text[40];
    auto shortest = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
    if (shortest.ec != std::errc()) return value;
    int digits = 0;
    for (const char* p = text; p < shortest.ptr && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9') ++digits;
    if (digits <= 15) return value;
    auto rounded =
        std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 14);
    if (rounded.ec != std::errc()) return value;
    double shown = value;
    std::from_chars(text, rounded.ptr, shown, std::chars_format::scientific);
    return shown;
}

}  // namespace varnel
