/*
 * Turns the text of one field into a Value of the column's type, or keeps it as text when it does
 * not read as that type. setValueOfField picks a parser by type; each parser ignores blanks at
 * both ends, has to account for all the remaining text and answers false otherwise. The Value is
 * reused from row to row, so every way out sets its kind, text and number together.
 */
#include "engine/text/TextFieldValue.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "common/Text.h"

namespace varnel::engine {

namespace {

// Narrows the view over spaces and tabs only; nothing is copied, so the result lives as long as
// the field does.
std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

bool parseNumber(std::string_view text, double& number) {
    text = trimBlanks(text);
    // std::from_chars does not accept a leading plus sign, so "+5" would otherwise stay text.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, number);
    // "12 pcs" parses as 12 but stops before the end, so it is refused. "1e999" fails as out of
    // range, and "inf" and "nan", which from_chars does accept, are caught by isfinite.
    return result.ec == std::errc() && result.ptr == end && std::isfinite(number);
}

// Reads 1 to `maxDigits` digits at `at`.
bool readNumber(std::string_view text, size_t& at, int maxDigits, int& value) {
    const size_t start = at;
    value = 0;
    // Stops at maxDigits even if more digits follow: "123" with a limit of 2 gives 12 and leaves
    // `at` on the 3, where the caller's test for a separator fails. The limit also keeps value far
    // from overflow.
    while (at < text.size() && at - start < static_cast<size_t>(maxDigits) && text[at] >= '0' &&
           text[at] <= '9') {
        value = value * 10 + (text[at++] - '0');
    }
    return at > start;
}

// `month` must be 1 to 12, as it indexes the table. 2024 and 2000 are leap years, 1900 is not.
int daysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// "2024-3-5", "2024/03/05", "2024-03-05 8:05", "2024-03-05T08:05:09" ->
// "2024-03-05" or "2024-03-05 08:05:09". A midnight time is dropped, as a
// spreadsheet shows a date without a time.
bool parseDate(std::string_view text, std::string& out) {
    text = trimBlanks(text);
    size_t at = 0;
    int year, month, day;
    // `at` began at 0, so this demands exactly four digits; "24-3-5" stops at 2 and is refused.
    if (!readNumber(text, at, 4, year) || at != 4) return false;
    if (at >= text.size() || (text[at] != '-' && text[at] != '/')) return false;
    // The second separator has to equal the first, so "2024-03/05" is not a date.
    const char separator = text[at++];
    if (!readNumber(text, at, 2, month) || at >= text.size() || text[at++] != separator) {
        return false;
    }
    if (!readNumber(text, at, 2, day)) return false;
    // The month is tested before daysInMonth is called with it. "2023-2-29" fails here, as that
    // month has 28 days, and the field stays text.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return false;
    int hour = 0, minute = 0, second = 0;
    if (at < text.size()) {
        if (text[at] != ' ' && text[at] != 'T') return false;
        ++at;
        if (!readNumber(text, at, 2, hour) || at >= text.size() || text[at++] != ':' ||
            !readNumber(text, at, 2, minute)) {
            return false;
        }
        // Seconds may be missing and then stay 0, but a colon must be followed by at least one
        // digit.
        if (at < text.size()) {
            if (text[at++] != ':' || !readNumber(text, at, 2, second)) return false;
        }
        if (at != text.size() || hour > 23 || minute > 59 || second > 59) return false;
    }
    char buffer[32];
    if (hour == 0 && minute == 0 && second == 0) {
        std::snprintf(buffer, sizeof(buffer), "%04d-%02d-%02d", year, month, day);
    } else {
        std::snprintf(buffer, sizeof(buffer), "%04d-%02d-%02d %02d:%02d:%02d", year, month, day,
                      hour, minute, second);
    }
    out.assign(buffer);
    return true;
}

// The return value tells whether the text was recognised, and `value` which way. The word "no"
// therefore returns true with value set to false.
bool parseBoolean(std::string_view text, bool& value) {
    text = trimBlanks(text);
    // Jet stores True as -1, so that form is accepted next to 1.
    for (const char* word : {"true", "yes", "1", "-1"}) {
        if (asciiEqualNoCase(text, word)) return value = true, true;
    }
    for (const char* word : {"false", "no", "0"}) {
        if (asciiEqualNoCase(text, word)) return value = false, true;
    }
    return false;
}

}  // namespace

void setValueOfField(std::string_view field, bool isNull, ColumnType type, Value& value) {
    // Decided before the type is looked at, so a NULL never reaches a parser.
    if (isNull) {
        value.kind = Value::Kind::Null;
        value.text.clear();
        value.number = 0;
        return;
    }
    switch (type) {
        case ColumnType::Number:
        case ColumnType::Integer:
            // Parses straight into the value. A refused text such as "12 pcs" may leave 12 in
            // number, which the text fallback at the end resets to 0.
            if (parseNumber(field, value.number)) {
                value.kind = Value::Kind::Number;
                value.text.clear();
                return;
            }
            break;
        case ColumnType::Date:
            if (parseDate(field, value.text)) {
                value.kind = Value::Kind::Date;
                value.number = 0;
                return;
            }
            break;
        case ColumnType::Boolean: {
            bool truth = false;
            if (parseBoolean(field, truth)) {
                value.kind = Value::Kind::Boolean;
                value.number = truth ? 1 : 0;
                value.text.clear();
                return;
            }
            break;
        }
        case ColumnType::Text:
            break;
    }
    // Reached by Text columns and by any field its parser refused. The field is stored untrimmed,
    // with its blanks as they stand in the file.
    value.kind = Value::Kind::Text;
    value.text.assign(field);
    value.number = 0;
}

}  // namespace varnel::engine
