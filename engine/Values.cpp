/*
 * Converts values to the text kept in a work database and back, and column types to declared type
 * names and back. The two directions have to agree: declaredType() writes a first word that
 * columnTypeOfDeclared() recognises, and storedText() writes forms that valueOfStored() accepts
 * for the matching column type. A stored text that does not fit its type comes back as text, so
 * reading has no error result. The functions share no state.
 */
#include "engine/Values.h"

#include <cctype>
#include <charconv>
#include <cmath>

#include "common/Text.h"

namespace varnel::engine {
namespace {

// Takes the first word only, in upper case: "varchar(50)" gives "VARCHAR" and "DOUBLE TEXT" gives
// "DOUBLE". Blank input gives an empty string, which matches none of the type names.
std::string upperWord(std::string_view s) {
    std::size_t b = 0;
    while (b < s.size() && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    std::size_t e = b;
    while (e < s.size() && (std::isalnum(static_cast<unsigned char>(s[e])) || s[e] == '_')) ++e;
    std::string w(s.substr(b, e - b));
    return asciiUpper(w);
}

bool digits(std::string_view s, std::size_t at, std::size_t count) {
    if (at + count > s.size()) return false;
    for (std::size_t k = at; k < at + count; ++k)
        if (!std::isdigit(static_cast<unsigned char>(s[k]))) return false;
    return true;
}

bool isDateText(std::string_view s) {
    // The length is settled first, so the fixed positions below are in range: 10 characters are a
    // date, 19 a date and a time.
    if (s.size() != 10 && s.size() != 19) return false;
    if (!digits(s, 0, 4) || s[4] != '-' || !digits(s, 5, 2) || s[7] != '-' || !digits(s, 8, 2))
        return false;
    if (s.size() == 10) return true;
    return s[10] == ' ' && digits(s, 11, 2) && s[13] == ':' && digits(s, 14, 2) && s[16] == ':' &&
           digits(s, 17, 2);
}

}  // namespace

std::string formatNumber(double value) {
    if (!std::isfinite(value)) return {};
    // Catches -0.0 too, which compares equal to 0 and would otherwise print as "-0".
    if (value == 0) return "0";
    // The shortest digits that read back as the same double; plain decimals
    // for the magnitudes office data has, an exponent beyond them (1.5e+300,
    // not 301 digits; 1e-09, not a row of zeros).
    char buf[64];
    const double magnitude = std::fabs(value);
    const auto format = magnitude >= 1e-7 && magnitude < 1e22 ? std::chars_format::fixed
                                                              : std::chars_format::scientific;
    auto r = std::to_chars(buf, buf + sizeof buf, value, format);
    if (r.ec != std::errc()) r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

// The first word carries the logical type. The second word TEXT gives the column text affinity in
// SQLite, so a stored "007" is not turned into the number 7.
const char* declaredType(ColumnType type) {
    switch (type) {
        case ColumnType::Text:
            return "TEXT";
        case ColumnType::Number:
            return "DOUBLE TEXT";
        case ColumnType::Date:
            return "DATE TEXT";
        case ColumnType::Boolean:
            return "BOOLEAN TEXT";
        case ColumnType::Integer:
            return "INTEGER";
    }
    return "TEXT";
}

ColumnType columnTypeOfDeclared(std::string_view declared) {
    std::string w = upperWord(declared);
    static const char* const numbers[] = {"DOUBLE",  "FLOAT",      "REAL",      "NUMBER",
                                          "NUMERIC", "DECIMAL",    "SINGLE",    "CURRENCY",
                                          "MONEY",   "IEEEDOUBLE", "IEEESINGLE"};
    static const char* const dates[] = {"DATE", "DATETIME", "TIME", "TIMESTAMP"};
    static const char* const booleans[] = {"BIT",   "BOOLEAN", "BOOL",
                                           "YESNO", "LOGICAL", "LOGICAL1"};
    static const char* const integers[] = {
        "INT",  "INTEGER", "LONG",     "SHORT",    "SMALLINT", "TINYINT",      "BIGINT",
        "BYTE", "COUNTER", "INTEGER1", "INTEGER2", "INTEGER4", "AUTOINCREMENT"};
    for (const char* k : numbers)
        if (w == k) return ColumnType::Number;
    for (const char* k : dates)
        if (w == k) return ColumnType::Date;
    for (const char* k : booleans)
        if (w == k) return ColumnType::Boolean;
    for (const char* k : integers)
        if (w == k) return ColumnType::Integer;
    return ColumnType::Text;
}

// Without isNull a caller cannot tell Null from an empty text, as both give "".
std::string storedText(const Value& value, bool* isNull) {
    if (isNull) *isNull = false;
    switch (value.kind) {
        case Value::Kind::Null:
            if (isNull) *isNull = true;
            return {};
        case Value::Kind::Text:
        case Value::Kind::Date:
            return value.text;
        case Value::Kind::Number: {
            std::string s = formatNumber(value.number);
            // formatNumber() gives "" for NaN and infinities, which are therefore stored as NULL.
            if (s.empty() && isNull) *isNull = true;
            return s;
        }
        case Value::Kind::Boolean:
            return value.number != 0 ? "TRUE" : "FALSE";
    }
    return {};
}

Value valueOfStored(std::string_view text, ColumnType type) {
    switch (type) {
        case ColumnType::Text:
            break;
        case ColumnType::Number:
        case ColumnType::Integer: {
            double d = 0;
            const char* b = text.data();
            const char* e = b + text.size();
            auto r = std::from_chars(b, e, d);
            // The whole text has to be used up: "12" is a number, but for "12abc" parsing stops
            // before the end and the value stays text. from_chars skips no blanks, so " 12" stays
            // text too.
            if (!text.empty() && r.ec == std::errc() && r.ptr == e) return Value::ofNumber(d);
            break;
        }
        case ColumnType::Date:
            if (isDateText(text)) return Value::ofDate(std::string(text));
            break;
        case ColumnType::Boolean:
            // storedText() writes "TRUE"; "1" and "-1" are read as true as well. Other numbers,
            // such as "2", stay text.
            if (asciiEqualNoCase(text, "TRUE") || text == "1" || text == "-1")
                return Value::ofBoolean(true);
            if (asciiEqualNoCase(text, "FALSE") || text == "0") return Value::ofBoolean(false);
            break;
    }
    return Value::ofText(std::string(text));
}

}  // namespace varnel::engine
