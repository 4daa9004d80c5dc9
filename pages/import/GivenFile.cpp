/*
 * Opens a file whose path is handed in instead of being chosen in a dialog, and makes it table one
 * of the page that suits its extension. A workbook has its sheets listed at once, while a text
 * file is only remembered in `page.files` until the user starts the read. Missing files and other
 * types are refused before any page is switched.
 */
#include "pages/import/GivenFile.h"

#include <sys/stat.h>

#include <algorithm>

#include "pages/import/ExcelImport.h"
#include "pages/selection/FieldSelection.h"

namespace varnel::pages {
namespace {

// Keeps the dot and ignores dots in folder names: "/data/List.XLSX" gives ".xlsx", "/data.v2/list"
// gives "".
std::string lowerExtension(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot);
    // Taking `unsigned char` matters: `tolower` is undefined for negative values, which bytes of
    // non-ASCII names can be.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

std::string fileNameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

void openGivenFile(PageContext& page, const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        page.toolkit.messageBox("找不到文件“" + path + "”。请确认文件还在原处，再从程序里打开它。");
        return;
    }
    const std::string ext = lowerExtension(path);
    ui::Window& w = page.main();
    if (ext == ".xls" || ext == ".xlsx") {
        w.setCurrentPage(kPagesTab, kExcelComparisonPage);
        const std::string listed =
            listSheetsOf(page,
                         {kExcelOpenDialog, kExcelTableOne.sheetCombo, kExcelTableOne.readButton,
                          kStatusLabel, nullptr, ""},
                         path);
        workbookOf(page, kExcelTableOne) = listed;
        // On failure `listSheetsOf` has already set its own status, which must stay visible.
        if (!listed.empty())
            w.setCaption(kStatusLabel, "当前状态：已打开“" + fileNameOf(path) +
                                           "”作为表一。请在下拉菜单选择表格名，再点击“读入表一”。");
        return;
    }
    if (ext == ".csv" || ext == ".txt") {
        w.setCurrentPage(kPagesTab, kTextComparisonPage);
        page.files.givenText = path;
        w.setCaption(kTextStatusLabel, "当前状态：已选好表一的文件“" + fileNameOf(path) +
                                           "”，填好列数后点击“读入表一”即可读入。");
        return;
    }
    page.toolkit.messageBox("无法打开“" + fileNameOf(path) +
                            "”：本软件只读 .xls、.xlsx、.csv 和 .txt 文件。");
}

}  // namespace varnel::pages
