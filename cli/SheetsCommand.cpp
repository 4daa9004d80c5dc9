// varnel-cli sheets BOOK: the workbook's catalogue, one name a line
// (Sheet1$, Sheet2$, then defined names; see engine/excel/Catalogue.h), a
// hidden sheet marked after a tab.
#include <ostream>

#include "cli/CommandSupport.h"
#include "cli/Subcommands.h"
#include "engine/excel/Catalogue.h"
#include "operations/Import.h"
#include "operations/Statements.h"

namespace varnel::cli {

const char* const kSheetsHelp =
    "用法：varnel-cli sheets 工作簿\n"
    "列出 .xls 或 .xlsx 工作簿里的工作表（名称后带 $，按工作簿里的顺序），再列出定义的名称，\n"
    "每行一个。隐藏的工作表在名称后加一个制表符和“（隐藏）”。compare 和 dedup 默认读第一个\n"
    "没有隐藏的工作表；它们的 --sheet 选项接受带或不带 $ 的名称。\n"
    "\n"
    "选项：\n"
    "  -h, --help   显示本说明\n"
    "\n"
    "例：\n"
    "  varnel-cli sheets 名单.xls\n"
    "\n"
    "退出码：0 成功，1 任务失败（原因写在标准错误），2 用法错误。\n";

// Two reads of the workbook are joined by name: the catalogue supplies the names and their order,
// the worksheet list tells which are hidden. Nothing is printed until both have succeeded.
int runSheets(const Args& args) {
    if (wantsHelp(args.words)) return printHelp(args, kSheetsHelp);
    std::vector<std::string> files;
    // Each word other than "--" counts as a file name, so a second one is a usage error.
    for (const std::string& w : args.words)
        if (w != "--") files.push_back(w);
    if (files.size() != 1 || files[0].empty())
        return usageError(args, "需要一个工作簿文件。", "sheets");
    const std::string& path = files[0];
    // Decided before the workbook is read, so a text file ends as a usage error and not as a
    // failed task.
    if (ops::fileKindOf(path) == ops::FileKind::Text)
        return usageError(
            args,
            "sheets 只列工作簿（.xls、.xlsx）的工作表；“" + path + "”是文本文件，没有工作表。",
            "sheets");
    Result<std::vector<std::string>> catalogue = engine::excel::listCatalogue(path);
    if (!catalogue) return fail(args, catalogue.status());
    Result<std::vector<ops::WorksheetEntry>> sheets = ops::listWorksheets(path);
    if (!sheets) return fail(args, sheets.status());
    for (const std::string& name : catalogue.value()) {
        bool hidden = false;
        // A catalogue entry "Sheet1$" matches the worksheet "Sheet1" once "$" is added; an entry
        // without such a match is printed unmarked.
        for (const ops::WorksheetEntry& s : sheets.value())
            hidden = hidden || (s.hidden && s.name + "$" == name);
        args.out << name << (hidden ? "\t（隐藏）" : "") << "\n";
    }
    // Output that could not be delivered turns the run into a failure, although the listing itself
    // succeeded.
    return outputReached(args) ? kOk : kFailed;
}

}  // namespace varnel::cli
