/*
 * Turns a path into a filled work table: readTable checks that the path can be reached, takes the
 * file's kind from its extension and hands the work to the sheet import or the text import. For a
 * workbook, chooseSheet first settles on a name the workbook itself lists, so the import gets that
 * spelling rather than the caller's. Up to and including the import, a failed step returns its
 * status at once. Nothing is kept between calls.
 */
#include "operations/Sources.h"

#include <sys/stat.h>

#include <cerrno>

#include "common/Text.h"
#include "operations/Import.h"
#include "operations/Statements.h"

namespace varnel::ops {
namespace {

// Hidden sheets are listed too, marked as hidden, because chooseSheet accepts one when it is asked
// for by name.
std::string nameList(const std::vector<WorksheetEntry>& sheets) {
    std::string names;
    for (const WorksheetEntry& s : sheets)
        names += (names.empty() ? "" : "、") + s.name + (s.hidden ? "（隐藏）" : "");
    return names;
}

}  // namespace

Result<std::string> chooseSheet(const std::string& path,
                                const std::optional<std::string>& requested) {
    Result<std::vector<WorksheetEntry>> sheets = listWorksheets(path);
    if (!sheets) return sheets.status();
    if (sheets->empty())
        return Status::error(ErrorKind::NotFound, "工作簿“" + path + "”里没有工作表。");
    // Hidden sheets are passed over only when no name was given. If every sheet is hidden the
    // first one is taken; the empty() test above ensures there is one.
    if (!requested) {
        for (const WorksheetEntry& s : sheets.value())
            if (!s.hidden) return s.name;
        return sheets->front().name;
    }
    // The name is tried as given before it is tried without a final "$", so a sheet whose own name
    // ends in "$" wins. "Data$" is looked up as "Data$", then as "Data"; for "Data", or for "$"
    // alone, the second entry is empty and skipped.
    for (const std::string& name : {*requested, requested->size() > 1 && requested->back() == '$'
                                                    ? requested->substr(0, requested->size() - 1)
                                                    : std::string()}) {
        if (name.empty()) continue;
        for (const WorksheetEntry& s : sheets.value())
            if (asciiEqualNoCase(s.name, name)) return s.name;
    }
    return Status::error(ErrorKind::NotFound, "工作簿“" + path + "”里没有工作表“" + *requested +
                                                  "”。可用的有：" + nameList(sheets.value()) +
                                                  "。");
}

Result<TableRead> readTable(const std::string& runDir, workdb::WorkDatabase which,
                            const std::string& table, const TableSource& source) {
    struct stat st {};
    // stat() follows links, so a link that loops fails with ELOOP and gets its own message. Every
    // other failure, such as a folder that may not be searched, is reported as not found.
    if (::stat(source.path.c_str(), &st) != 0) {
        if (errno == ELOOP)
            return Status::error(ErrorKind::Invalid,
                                 "“" + source.path +
                                     "”是一个循环的链接（链接最终又指回自己），找不到真正的文件。"
                                     "请选择链接所指的文件本身。");
        return Status::error(ErrorKind::NotFound,
                             "找不到文件“" + source.path + "”。请检查文件名和路径。");
    }
    TableRead read;
    switch (fileKindOf(source.path)) {
        case FileKind::Workbook: {
            Result<std::string> sheet = chooseSheet(source.path, source.sheet);
            if (!sheet) return sheet.status();
            read.sheet = sheet.value();
            Result<long long> rows = importSheet(runDir, which, table, source.path, read.sheet,
                                                 source.existing, source.titleRow);
            if (!rows) return rows.status();
            read.rows = rows.value();
            // Runs only when the caller left the choice of sheet open. The table keeps the rows
            // just read; only the hint is filled. The first other visible sheet with more than one
            // row is named, not the largest: beside a sheet of 1 row, sheets of 40 and 900 rows in
            // that order give the 40. A failed listing or count leaves the read successful.
            if (!source.sheet && read.rows <= 1) {
                // A title row alone, or one row: perhaps the data is on another sheet.
                Result<std::vector<WorksheetEntry>> sheets = listWorksheets(source.path);
                if (sheets)
                    for (const WorksheetEntry& s : sheets.value()) {
                        if (s.hidden || s.name == read.sheet) continue;
                        Result<long long> n = worksheetRows(source.path, s.name);
                        if (n && n.value() > 1) {
                            read.fullerSheet = s.name;
                            read.fullerSheetRows = n.value();
                            break;
                        }
                    }
            }
            return read;
        }
        case FileKind::Text: {
            TextImportOptions options;
            options.database = which;
            options.titleLine = source.titleRow;
            options.existing = source.existing;
            options.delimiter = source.delimiter;
            options.nameEncoding = true;
            TextImport text =
                importTextFile(runDir, table, source.path, source.columnCount, options);
            if (!text.import) return text.import;
            read.rows = text.rows;
            read.encoding = text.encoding;
            return read;
        }
        // Leaves the switch for the error below. The stat() check came first, so a missing .pdf is
        // reported as missing, not as unsupported.
        case FileKind::Unsupported:
            break;
    }
    return Status::error(
        ErrorKind::Unsupported,
        "只能读入 .xls、.xlsx 工作簿或 .csv、.txt 文本文件：“" + source.path + "”。");
}

}  // namespace varnel::ops
