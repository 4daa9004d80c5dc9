#include "pages/import/ExcelImport.h"

#include "engine/Connection.h"
#include "engine/ConnectionString.h"
#include "engine/Recordset.h"
#include "engine/excel/Catalogue.h"
#include "pages/SqlText.h"
#include "pages/selection/FieldSelection.h"
#include "workdb/Compaction.h"
#include "workdb/WorkDatabase.h"

namespace varnel::pages {
namespace {

const char* const kHeaderWarning =
    "系统检测到您的excel第一行有非文本数据，可能是未添加表字段名造成的。系统将检测前8行数据以自动确"
    "定数据类型，"
    "如果您的8行以后的数据类型和前面的不相符，那么，将造成不相符的数据丢失。您坚持要进行下去吗？"
    "选是将继续，选否后请自行手工添加excel表字段名（文本）";

bool isTextType(int adoType) {
    return adoType == 200 || adoType == 201 || adoType == 202 || adoType == 203;
}

// Cuts the last character of a UTF-8 text, however many bytes it takes.
std::string withoutLastCharacter(const std::string& text) {
    if (text.empty()) return text;
    size_t end = text.size() - 1;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

}  // namespace

std::vector<std::string> sheetEntries(const std::vector<std::string>& catalogue) {
    std::vector<std::string> entries;
    for (const std::string& name : catalogue) {
        if (name == "sheet1$_" || name == "sheet1$Print_Titles") continue;
        entries.push_back(withoutLastCharacter(name));
    }
    return entries;
}

void openWorkbook(PageContext& page, const ExcelTableControls& table) {
    ui::Window& w = page.main();
    w.setCaption(kStatusLabel, "当前状态：等待打开excel");
    w.comboClear(table.sheetCombo);
    if (!w.showFileDialog(kExcelOpenDialog)) {
        w.setCaption(kStatusLabel, "当前状态：用户已取消！");
        return;
    }
    const std::string path = w.fileName(kExcelOpenDialog);
    page.showBusy();
    Result<std::vector<std::string>> catalogue = engine::excel::listCatalogue(path);
    if (catalogue)
        for (const std::string& entry : sheetEntries(catalogue.value()))
            w.comboAdd(table.sheetCombo, entry);
    page.closeBusy();
    if (!catalogue) {
        // A workbook that cannot be read has no sheets to offer: say why and
        // leave the read button as it was.
        w.setCaption(kStatusLabel, "当前状态：打开失败！");
        page.toolkit.messageBox(catalogue.status().message());
        return;
    }
    w.setCaption(kStatusLabel,
                 "打开完毕！请点击下拉菜单选择需要的表格名再读入，如果没有改动，默认为“sheet1”");
    w.setEnabled(table.readButton, true);
}

HeaderCheck checkHeaderRow(PageContext& page, const char* sheetCombo) {
    ui::Window& w = page.main();
    const std::string path = w.fileName(kExcelOpenDialog);
    if (path.empty()) return HeaderCheck::NotOpened;
    const int selected = w.comboSelection(sheetCombo);
    const std::string sheet = selected >= 0 ? w.comboItem(sheetCombo, selected) : std::string();

    engine::Connection connection;
    connection.open(
        "provider=microsoft.jet.oledb.4.0;extended properties='Excel 8.0;HDR=NO;IMEX=1;';data "
        "source=" +
        engine::ConnectionString::quote(path));
    bool allText = false;
    engine::Recordset records;
    if (!records.attach(connection)) {
        page.toolkit.messageBox(path + "连接失败！");
    } else {
        records.open("[" + bracketed(sheet) + "$]");
        const int count = records.fieldCount();
        for (int i = 0; i < count; ++i) {
            allText = isTextType(records.fieldType(i));
            if (!allText) break;
        }
        records.close();
    }
    connection.close();
    if (allText) return HeaderCheck::Continue;
    return page.toolkit.askYesNo(kHeaderWarning, "警告！") ? HeaderCheck::Continue
                                                           : HeaderCheck::Cancel;
}

void importSheet(PageContext& page, const char* table, const char* sheetCombo) {
    ui::Window& w = page.main();
    const std::string path = w.fileName(kExcelOpenDialog);
    if (path.empty()) {
        page.toolkit.messageBox("请先选择EXCEL文件！");
        return;
    }
    const std::string database =
        workdb::databasePath(page.runDirectory, workdb::WorkDatabase::Result);
    workdb::createWhenMissing(database);
    engine::Connection connection;
    connection.open(workdb::connectionString(page.runDirectory, workdb::WorkDatabase::Result));
    page.showBusy();
    const std::string statement = std::string("SELECT * INTO ") + table +
                                  " FROM [Excel 8.0;HDR=NO;IMEX=1;DATABASE=" + bracketed(path) +
                                  "].[" + bracketed(w.comboText(sheetCombo)) + "$] ";
    if (connection.execute(statement)) {
        w.setCaption(kStatusLabel,
                     "当前状态：读入成功！操作无误请进入下面表操作，重来或想再次操作请清除即可。");
        page.closeBusy();
        ToolkitBusyWindow busy(page.toolkit);
        workdb::compactDatabase(database, busy);
    } else {
        w.setCaption(kStatusLabel, "当前状态：读入失败！");
        page.closeBusy();
        page.toolkit.messageBox("读入失败！\r\n" + connection.lastError());
    }
    connection.close();
}

void listFields(PageContext& page, const char* table, const char* list) {
    ui::Window& w = page.main();
    page.showBusy();
    w.listClear(list);
    engine::Connection connection;
    // A work database that is not there is not made here: the list stays empty.
    connection.open(workdb::connectionString(page.runDirectory, workdb::WorkDatabase::Result));
    engine::Recordset records;
    if (records.attach(connection) && records.open(table)) {
        for (int i = 0; i < records.fieldCount(); ++i) w.listAdd(list, records.fieldName(i));
    }
    records.close();
    connection.close();
    page.closeBusy();
}

void readTable(PageContext& page, const ExcelTableControls& table) {
    ui::Window& w = page.main();
    if (w.comboSelection(table.sheetCombo) < 0) {
        page.toolkit.messageBox("还没有在下拉菜单中选择表名");
        return;
    }
    w.setEnabled(table.readButton, false);
    w.setEnabled(table.openButton, false);
    if (std::string(table.table) == "表一") w.setEnabled(kExcelTableTwo.openButton, true);
    if (checkHeaderRow(page, table.sheetCombo) == HeaderCheck::Cancel) return;
    importSheet(page, table.table, table.sheetCombo);
    listFields(page, table.table, table.fieldList);
}

}  // namespace varnel::pages
