#include "pages/compare/ClearPage.h"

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
    workdb::deleteWorkFiles(page.runDirectory);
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
    workdb::deleteWorkFiles(page.runDirectory);
    ui::Window& w = page.main();
    for (const char* list : {"_t_列表框5", "_t_列表框6", "_t_列表框7"}) w.listClear(list);
    for (const char* combo : {"_t_组合框7", "_t_组合框6"}) w.comboClear(combo);
}

}  // namespace varnel::pages
