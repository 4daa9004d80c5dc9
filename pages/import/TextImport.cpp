#include "pages/import/TextImport.h"

#include "formats/csv/SchemaIni.h"
#include "operations/Import.h"
#include "pages/import/ExcelImport.h"

namespace varnel::pages {

void readTextTable(PageContext& page, const TextTableControls& table) {
    ui::Window& w = page.main();
    if (!w.showFileDialog(kTextOpenDialog)) return;
    const std::string path = w.fileName(kTextOpenDialog);
    if (!path.empty()) {
        page.showBusy();
        const ops::TextImport read =
            ops::importTextFile(page.runDirectory, table.table, path, w.editText(table.countBox));
        page.closeBusy();
        // A folder that cannot take the description is only worth a word when
        // the run directory could not take it either.
        if (!read.description && !read.describedInRunDirectory &&
            read.description.kind() != ErrorKind::Invalid)
            page.toolkit.messageBox(csv::kSchemaIniWriteFailedMessage);
        if (read.import) {
            page.showBusy();
            ops::compactWorkDatabase(page.runDirectory, workdb::WorkDatabase::Result);
            page.closeBusy();
        } else {
            page.toolkit.messageBox("读入失败！\r\n" + read.import.message());
        }
    }
    // The list shows the table that is there, also after a failed read.
    listFields(page, table.table, table.fieldList);
}

}  // namespace varnel::pages
