// Dates in a workbook: day serial numbers, and the number formats that make a
// number a date.
//
// A cell holds a date when its number format (through its XF in an .xls
// file, its style in an .xlsx file) is a date format. Serials count days in
// the 1900 system (1 = 1900-01-01, with the non-existent 1900-02-29 as 60, as
// Excel counts); the 1904 system's serials are 1,462 smaller and the readers
// convert them to the 1900 system.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varnel::sheet {

// Days between the two date systems' day zero.
constexpr double k1904Offset = 1462.0;

// Built-in number format ids that show dates or times.
bool isBuiltInDateFormat(uint16_t formatId);
// True for a format string that shows a date or time (yyyy-mm-dd, h:mm,
// yyyy"年"m"月"d"日", [$-804]aaaa ...), false for numbers, text and General.
bool isDateFormatString(std::string_view format);

// "yyyy-mm-dd" or "yyyy-mm-dd hh:mm:ss" (to the nearest second) for a 1900
// system serial; empty when it is out of Excel's range (below 0, 10000 AD or
// later). Times without a day (0 <= serial < 1) fall on 1899-12-30.
std::string serialToDateText(double serial);
// The 1900 system serial of "yyyy-mm-dd", "yyyy-mm-dd hh:mm[:ss[.fff]]"
// ('/' for '-' and 'T' for the blank are accepted too); nothing when the
// text is not such a date or lies before 1900-01-01.
std::optional<double> dateTextToSerial(std::string_view text);

}  // namespace varnel::sheet
