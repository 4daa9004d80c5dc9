/*
 * Picks the format from the file's content first, and falls back to the ending of its name only
 * when the content settles nothing.
 */
#include "engine/excel/WorkbookFormat.h"

#include "formats/xlsx/Workbook.h"

namespace varnel::engine::excel {

namespace {

// `suffix` must be in lower case, since only `text` is folded, and only A-Z: 'X' (88) + 32 gives
// 'x' (120).
bool endsWithIgnoringCase(const std::string& text, const char* suffix) {
    const std::string s(suffix);
    // Keeps the unsigned subtraction below from wrapping, as 3 - 5 would.
    if (text.size() < s.size()) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = text[text.size() - s.size() + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (c != s[i]) return false;
    }
    return true;
}

}  // namespace

WorkbookFormat workbookFormatOf(const std::string& path) {
    switch (xlsx::sniffFile(path)) {
        case xlsx::FileKind::Zip:
            return WorkbookFormat::Xlsx;
        case xlsx::FileKind::Compound:
            return WorkbookFormat::Xls;
        default:
            break;
    }
    return endsWithIgnoringCase(path, ".xlsx") || endsWithIgnoringCase(path, ".xlsm")
               ? WorkbookFormat::Xlsx
               : WorkbookFormat::Xls;
}

}  // namespace varnel::engine::excel
