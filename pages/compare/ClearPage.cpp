/*
 * Brings the pages' controls and PageFiles back in line with work files that are gone. The two
 * clear functions delete the files and forget their page's paths, for a fresh start.
 * afterPageSwitch() deletes nothing itself and keeps the paths, so that the same files can be read
 * again. In each function the lists are counted before they are emptied, because their contents
 * are the sign that there was something to clear.
 */
#include "pages/compare/ClearPage.h"

#include "pages/dedup/DedupPage.h"
#include "pages/import/ExcelImport.h"
#include "pages/selection/FieldSelection.h"
#include "workdb/WorkFiles.h"

namespace varnel::pages {

void clearExcelPage(PageContext& page) {
    ui::Window& w = page.main();
    // Clearing counts as clearing when it removed work files or emptied lists
    // (after a page switch the files are gone but the lists still show).
    bool hadWork = workdb::anyWorkFileExists(page.runDirectory);
    for (const char* list : {"列表框1", "列表框2", "列表框3"})
        hadWork = hadWork || w.listCount(list) > 0;
    for (const char* combo : {"组合框1", "组合框2", "组合框3", "组合框4"})
        hadWork = hadWork || w.comboCount(combo) > 0;
    // hadWork must be settled before this point, as the deletion and the clearing below remove
    // what it is judged by.
    workdb::deleteWorkFiles(page.runDirectory);
    // With the paths forgotten, a later afterPageSwitch() won't turn the read buttons back on for
    // workbooks of the old pair.
    page.files.excelOne.clear();
    page.files.excelTwo.clear();
    w.setEnabled("打开表一", true);
    w.setEnabled("读入表一", false);
    w.setEnabled("打开表二", false);
    w.setEnabled("读入表二", false);
    for (const char* list : {"列表框1", "列表框2", "列表框3"}) w.listClear(list);
    for (const char* combo : {"组合框1", "组合框2", "组合框3", "组合框4"}) w.comboClear(combo);
    w.setCaption(
        kStatusLabel,
        hadWork
            ? "清除成功！友情提醒，将对比后到结果表及时保存到其它目录，否则下次结果将无法保存"
            : "无清除数据！友情提醒，将对比后到结果表及时保存到其它目录，否则下次结果将无法保存");
}

void clearTextPage(PageContext& page) {
    ui::Window& w = page.main();
    bool hadWork = workdb::anyWorkFileExists(page.runDirectory);
    for (const char* list : {"_t_列表框5", "_t_列表框6", "_t_列表框7"})
        hadWork = hadWork || w.listCount(list) > 0;
    // The call names no page, only the run directory: the work files are not kept apart for the
    // Excel and text pages.
    workdb::deleteWorkFiles(page.runDirectory);
    // givenText is left alone, so a start file still waiting to be read is not lost by clearing.
    page.files.textOne.clear();
    page.files.textTwo.clear();
    for (const char* list : {"_t_列表框5", "_t_列表框6", "_t_列表框7"}) w.listClear(list);
    for (const char* combo : {"_t_组合框7", "_t_组合框6"}) w.comboClear(combo);
    w.setCaption(kTextStatusLabel,
                 hadWork ? "清除成功！请重新输入列数并读入表一和表二。" : "无清除数据！");
}

void afterPageSwitch(PageContext& page) {
    ui::Window& w = page.main();
    const char* const switched = "当前状态：切换页面时读入的数据已清除，";

    // The Excel page: each table's read button works again while its
    // workbook's sheets are listed.
    if (w.listCount("列表框1") > 0 || w.listCount("列表框2") > 0)
        w.setCaption(kStatusLabel, std::string(switched) + "请重新读入表一和表二后再对比。");
    // Emptied only after the test above. On a second switch in a row the lists are already empty,
    // and the status line keeps its text.
    for (const char* list : {"列表框1", "列表框2"}) w.listClear(list);
    for (const char* combo : {"组合框3", "组合框4"}) w.comboClear(combo);
    // Reading needs both a known path and a listed sheet to choose; with either one missing the
    // button stays off.
    const bool one = !page.files.excelOne.empty() && w.comboCount("组合框1") > 0;
    const bool two = !page.files.excelTwo.empty() && w.comboCount("组合框2") > 0;
    w.setEnabled("打开表一", true);
    w.setEnabled("读入表一", one);
    // Stays on if it was on already, even with no second workbook chosen yet, so a switch doesn't
    // take back a step the user had reached.
    w.setEnabled("打开表二", w.isEnabled("打开表二") || !page.files.excelTwo.empty());
    w.setEnabled("读入表二", two);

    // The text page: its read buttons always work.
    if (w.listCount("_t_列表框5") > 0 || w.listCount("_t_列表框7") > 0)
        w.setCaption(kTextStatusLabel, std::string(switched) + "请重新读入表一和表二后再对比。");
    for (const char* list : {"_t_列表框5", "_t_列表框7"}) w.listClear(list);
    for (const char* combo : {"_t_组合框7", "_t_组合框6"}) w.comboClear(combo);

    // The de-duplication page.
    if (w.listCount("列表框4") > 0)
        w.setCaption(kDedupStatusLabel,
                     std::string(switched) + "请点击“显示字段”重新读入工作表后再操作。");
    w.listClear("列表框4");
    // The sheet drop-down is not cleared here, so the user can read the same workbook again
    // without opening it anew.
    w.setEnabled("读入重复表", !page.files.dedup.empty() && w.comboCount("组合框5") > 0);
}

}  // namespace varnel::pages
