#include "pages/import/TextImport.h"

#include <charconv>

#include "formats/csv/CsvReader.h"
#include "formats/csv/SchemaIni.h"
#include "operations/Import.h"
#include "pages/PageTexts.h"
#include "pages/import/ExcelImport.h"
#include "pages/selection/FieldSelection.h"

namespace varnel::pages {
namespace {

// The fields of the file's first line; -1 when it cannot be read.
long long firstLineColumns(const std::string& path) {
    Result<std::unique_ptr<csv::CsvReader>> reader = csv::CsvReader::open(path);
    if (!reader) return -1;
    csv::CsvRecord record;
    Result<bool> got = reader.value()->next(record);
    return got && got.value() ? static_cast<long long>(record.size()) : -1;
}

// The typed column count; 0 when the box holds no number (the file's count).
long long typedCount(const std::string& text) {
    long long n = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    return error == std::errc() && end == text.data() + text.size() ? n : 0;
}

}  // namespace

std::string& textFileOf(PageContext& page, const TextTableControls& table) {
    return std::string(table.table) == "表一" ? page.files.textOne : page.files.textTwo;
}

std::string columnCountWarning(long long typed, long long inFile) {
    if (typed <= 0 || inFile <= 0 || typed == inFile) return {};
    const std::string given = std::to_string(typed), file = std::to_string(inFile);
    if (typed < inFile)
        return "注意：文件第一行有 " + file + " 列，输入的列数是 " + given + "，只读入了前 " +
               given + " 列；要读入全部列，请清除后把列数改为 " + file + " 再读入。";
    return "注意：文件第一行只有 " + file + " 列，输入的列数是 " + given + "，F" +
           std::to_string(inFile + 1) + (typed > inFile + 1 ? "～F" + given : std::string()) +
           " 是补出的空列。";
}

void readTextTable(PageContext& page, const TextTableControls& table) {
    ui::Window& w = page.main();
    std::string path;
    if (&table == &kTextTableOne && !page.files.givenText.empty()) {
        path = page.files.givenText;  // given at start: read without asking
        page.files.givenText.clear();
    } else {
        if (!w.showFileDialog(kTextOpenDialog)) return;
        path = w.fileName(kTextOpenDialog);
    }
    const bool titles = w.isChecked(kTextTitleBox);
    if (!path.empty()) {
        const std::string countText = w.editText(table.countBox);
        page.showBusy();
        ops::TextImportOptions options;
        options.titleLine = titles;
        const ops::TextImport read =
            ops::importTextFile(page.runDirectory, table.table, path, countText, options);
        const long long inFile = read.import && !titles ? firstLineColumns(path) : -1;
        page.closeBusy();
        // A folder that cannot take the description is only worth a word when
        // the run directory could not take it either.
        if (!read.description && !read.describedInRunDirectory &&
            read.description.kind() != ErrorKind::Invalid)
            page.toolkit.messageBox(csv::kSchemaIniWriteFailedMessage);
        if (read.import) {
            textFileOf(page, table) = path;
            page.showBusy();
            ops::compactWorkDatabase(page.runDirectory, workdb::WorkDatabase::Result);
            // The rows of each table read so far.
            std::string counts;
            for (const TextTableControls* t : {&kTextTableOne, &kTextTableTwo}) {
                const Result<long long> rows =
                    t == &table
                        ? Result<long long>(read.rows)
                        : ops::tableRows(page.runDirectory, workdb::WorkDatabase::Result, t->table);
                if (!rows) continue;
                counts += (counts.empty() ? "" : "，") + std::string(t->table) + " 共 " +
                          groupedCount(rows.value()) + " 行";
            }
            // The line has room for the counts and a word of warning; the
            // message says what the column count did.
            const std::string warning = columnCountWarning(typedCount(countText), inFile);
            w.setCaption(kTextStatusLabel, std::string("当前状态：") + table.table + "读入成功！" +
                                               counts + "。" +
                                               (warning.empty() ? "" : "列数与文件不符！"));
            page.closeBusy();
            if (!warning.empty()) page.toolkit.messageBox(warning);
        } else {
            w.setCaption(kTextStatusLabel, std::string("当前状态：") + table.table + "读入失败！");
            page.toolkit.messageBox("读入失败！\r\n" + read.import.message());
        }
    }
    // The list shows the table that is there, also after a failed read.
    listFields(page, table.table, table.fieldList, titles);
}

}  // namespace varnel::pages
