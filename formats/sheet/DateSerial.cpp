#include "formats/sheet/DateSerial.h"

#include <cmath>
#include <cstdio>

#include "common/Text.h"

namespace varnel::sheet {

bool isBuiltInDateFormat(uint16_t id) {
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) ||
           (id >= 50 && id <= 58) || (id >= 71 && id <= 81);
}

namespace {

// Length in bytes of the UTF-8 sequence starting with `lead`.
size_t utf8SequenceLength(unsigned char lead) {
    if (lead < 0xC0) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
}

}  // namespace

bool isDateFormatString(std::string_view format) {
    std::string_view trimmed = format;
    while (!trimmed.empty() && trimmed.front() == ' ') trimmed.remove_prefix(1);
    while (!trimmed.empty() && trimmed.back() == ' ') trimmed.remove_suffix(1);
    if (trimmed.empty() || trimmed == "@" || asciiEqualNoCase(trimmed, "general")) return false;

    int dateLetters = 0;
    int digitPlaces = 0;
    size_t i = 0;
    // Only the first section (before an unquoted ';') decides.
    while (i < format.size()) {
        const unsigned char c = static_cast<unsigned char>(format[i]);
        if (c == ';') break;
        if (c == '"') {
            const size_t close = format.find('"', i + 1);
            i = close == std::string_view::npos ? format.size() : close + 1;
            continue;
        }
        if (c == '[') {
            const size_t close = format.find(']', i + 1);
            i = close == std::string_view::npos ? format.size() : close + 1;
            continue;
        }
        if (c == '\\' || c == '_' || c == '*') {
            ++i;
            if (i < format.size()) i += utf8SequenceLength(static_cast<unsigned char>(format[i]));
            continue;
        }
        switch (c | 0x20) {
            case 'y':
            case 'm':
            case 'd':
            case 'h':
            case 's':
                ++dateLetters;
                break;
            default:
                if (c == '0' || c == '#' || c == '?') ++digitPlaces;
                break;
        }
        i += utf8SequenceLength(c);
    }
    return dateLetters > 0 && dateLetters > digitPlaces;
}

namespace {

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
constexpr int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civilFromDays(int64_t z, int& year, unsigned& month, unsigned& day) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    year = static_cast<int>(y + (month <= 2));
}

// Compile-time constants: dates may be converted during static initialisation.
constexpr int64_t kEpoch18991230 = daysFromCivil(1899, 12, 30);
constexpr int64_t kDay19000301 = daysFromCivil(1900, 3, 1);
constexpr int64_t kDay19000101 = daysFromCivil(1900, 1, 1);
constexpr double kLastSerial = 2958466.0;  // 10000-01-01

}  // namespace

std::string serialToDateText(double serial) {
    if (!(serial >= 0.0) || serial >= kLastSerial) return {};
    const int64_t seconds = std::llround(serial * 86400.0);
    int64_t days = seconds / 86400;
    const int64_t secondOfDay = seconds % 86400;
    int year;
    unsigned month, day;
    if (days == 60) {
        year = 1900;
        month = 2;
        day = 29;
    } else {
        // Serials below 60 count from 1899-12-31 because of the phantom
        // 1900-02-29; the rest from 1899-12-30.
        const int64_t civil = kEpoch18991230 + days + ((days >= 1 && days < 60) ? 1 : 0);
        civilFromDays(civil, year, month, day);
        if (year > 9999) return {};
    }
    char buffer[64];
    if (secondOfDay == 0) {
        std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", year, month, day);
    } else {
        std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u %02d:%02d:%02d", year, month, day,
                      static_cast<int>(secondOfDay / 3600), static_cast<int>(secondOfDay / 60 % 60),
                      static_cast<int>(secondOfDay % 60));
    }
    return buffer;
}

namespace {

bool readNumber(std::string_view text, size_t& i, size_t minDigits, size_t maxDigits,
                unsigned& value) {
    size_t digits = 0;
    value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < maxDigits) {
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
        ++i;
        ++digits;
    }
    return digits >= minDigits;
}

}  // namespace

std::optional<double> dateTextToSerial(std::string_view text) {
    size_t i = 0;
    unsigned year, month, day;
    if (!readNumber(text, i, 4, 4, year)) return std::nullopt;
    if (i >= text.size() || (text[i] != '-' && text[i] != '/')) return std::nullopt;
    const char separator = text[i++];
    if (!readNumber(text, i, 1, 2, month)) return std::nullopt;
    if (i >= text.size() || text[i] != separator) return std::nullopt;
    ++i;
    if (!readNumber(text, i, 1, 2, day)) return std::nullopt;
    unsigned hour = 0, minute = 0, second = 0;
    double fraction = 0;
    if (i < text.size()) {
        if (text[i] != ' ' && text[i] != 'T') return std::nullopt;
        ++i;
        if (!readNumber(text, i, 1, 2, hour)) return std::nullopt;
        if (i >= text.size() || text[i] != ':') return std::nullopt;
        ++i;
        if (!readNumber(text, i, 2, 2, minute)) return std::nullopt;
        if (i < text.size() && text[i] == ':') {
            ++i;
            if (!readNumber(text, i, 2, 2, second)) return std::nullopt;
            if (i < text.size() && text[i] == '.') {
                ++i;
                double scale = 0.1;
                const size_t start = i;
                while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
                    fraction += (text[i] - '0') * scale;
                    scale /= 10;
                    ++i;
                }
                if (i == start) return std::nullopt;
            }
        }
        if (i != text.size()) return std::nullopt;
        if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    }
    if (month < 1 || month > 12 || day < 1) return std::nullopt;
    double serial;
    if (year == 1900 && month == 2 && day == 29) {
        serial = 60;
    } else {
        static const unsigned kDaysIn[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        const unsigned last = kDaysIn[month - 1] + (month == 2 && leap ? 1 : 0);
        if (day > last) return std::nullopt;
        const int64_t civil = daysFromCivil(year, month, day);
        if (civil < kDay19000101) return std::nullopt;
        serial = static_cast<double>(civil - kEpoch18991230 - (civil < kDay19000301 ? 1 : 0));
    }
    return serial + (hour * 3600.0 + minute * 60.0 + second + fraction) / 86400.0;
}

}  // namespace varnel::sheet
