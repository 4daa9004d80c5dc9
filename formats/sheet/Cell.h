// Cell: one value of a sheet as the workbook readers give it and the writers
// take it (.xls and .xlsx alike).
#pragma once

#include <cstdint>
#include <string>

namespace varnel::sheet {

struct Cell {
    enum class Kind : uint8_t {
        Empty,    // no value (a blank cell, an empty text, no cell at all)
        Text,     // `text`, UTF-8
        Number,   // `number`
        Date,     // `number`: a 1900 system day serial (DateSerial.h)
        Boolean,  // `number`: 0 or 1
        Error,    // `text`: "#DIV/0!", "#N/A" ...
    };
    Kind kind = Kind::Empty;
    double number = 0;
    std::string text;

    static Cell empty() { return {}; }
    static Cell ofText(std::string t) { return {Kind::Text, 0, std::move(t)}; }
    static Cell ofNumber(double n) { return {Kind::Number, n, {}}; }
    static Cell ofDate(double serial) { return {Kind::Date, serial, {}}; }
    static Cell ofBoolean(bool b) { return {Kind::Boolean, b ? 1.0 : 0.0, {}}; }
    static Cell ofError(std::string code) { return {Kind::Error, 0, std::move(code)}; }
    bool isEmpty() const { return kind == Kind::Empty; }
};

// A rectangle of a sheet, zero-based and inclusive.
struct Area {
    uint32_t firstRow = 0;
    uint32_t lastRow = 0;
    uint16_t firstColumn = 0;
    uint16_t lastColumn = 0;

    uint32_t rowCount() const { return lastRow - firstRow + 1; }
    uint32_t columnCount() const { return static_cast<uint32_t>(lastColumn - firstColumn) + 1; }
    bool operator==(const Area&) const = default;
};

}  // namespace varnel::sheet
