// The two kinds of report workbook behind ReportWorkbook: what the common
// part (sheet names, spilling, checks, column widths) hands to the writer of
// one format. Not for use outside formats/report.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/Status.h"
#include "formats/report/ReportWorkbook.h"

namespace varnel::report::detail {

// The cell styles of a report, the same numbers in both formats (the .xlsx
// cellXfs index; the .xls XF is kFirstXf more). A marked style is its plain
// one plus kMarked.
enum Style : uint8_t {
    kGeneral = 0,
    kDate = 1,      // yyyy-mm-dd
    kDateTime = 2,  // yyyy-mm-dd hh:mm:ss
    kText = 3,      // "@"
    kMarked = 4,    // added: filled in the marking colour
    kTitle = 8,     // bold
    kStyleCount = 9,
};
constexpr int kNoStyle = -1;

// Light yellow, as RGB and as the index of the .xls default palette.
constexpr const char* kMarkColour = "FFFFFF99";
constexpr uint16_t kMarkPaletteIndex = 43;

inline bool hasTime(double serial) {
    return std::fabs(serial - std::floor(serial)) > 1e-9;
}

// The style of a data cell; kNoStyle for an empty cell that needs none.
inline int styleOf(const ReportCell& cell, bool textColumn) {
    using Kind = xls::Cell::Kind;
    const xls::Cell& v = cell.value;
    const bool empty = v.isEmpty() || (v.kind == Kind::Text && v.text.empty());
    int style = kGeneral;
    if (empty) {
        if (!cell.marked) return kNoStyle;
        style = textColumn ? kText : kGeneral;
    } else if (v.kind == Kind::Date) {
        style = hasTime(v.number) ? kDateTime : kDate;
    } else if (v.kind == Kind::Text && textColumn) {
        style = kText;
    }
    return cell.marked ? style + kMarked : style;
}

class Backend {
  public:
    virtual ~Backend() = default;
    virtual uint32_t maxRows() const = 0;
    virtual uint32_t maxColumns() const = 0;
    // A new sheet; the previous one has ended.
    virtual Status beginSheet(const std::string& name, const std::vector<bool>& textColumns) = 0;
    virtual Status writeTitles(const std::vector<std::string>& titles) = 0;
    // Cells already checked against the limits.
    virtual Status writeRow(const std::vector<ReportCell>& cells) = 0;
    // `widths`: each column's width in characters.
    virtual Status endSheet(const std::vector<double>& widths) = 0;
    // After the last sheet's end: the workbook put in place.
    virtual Status finish() = 0;
};

// Without `sync` the workbook is put in place without waiting for the disk.
Result<std::unique_ptr<Backend>> makeXlsxBackend(const std::string& path, bool sync);
Result<std::unique_ptr<Backend>> makeXlsBackend(const std::string& path);

}  // namespace varnel::report::detail
