// The headless toolkit is the ground every flow test stands on: it must
// behave like the real controls where the program relies on them, and catch
// the protocol faults of the busy window and of unscripted dialogs.
#include <gtest/gtest.h>

#include "ui/Binding.h"
#include "ui/Layout.h"
#include "ui/headless/HeadlessToolkit.h"

using namespace varnel::ui;

TEST(HeadlessToolkitTest, RecordsBusyWindowAndMessagesInOrder) {
    HeadlessToolkit tk;
    tk.loadWindow(WindowId::Busy);
    tk.window(WindowId::Main).setCaption("状态标签", "当前状态：读入中");
    tk.destroyWindow(WindowId::Busy);
    tk.messageBox("完成");
    // An ASSERT, because the lines below index four records and would read past the end of a
    // shorter list.
    ASSERT_EQ(tk.records().size(), 4u);
    EXPECT_EQ(tk.records()[0].kind, Record::Kind::BusyShown);
    EXPECT_EQ(tk.records()[1].kind, Record::Kind::Caption);
    EXPECT_EQ(tk.records()[1].text, "当前状态：读入中");
    EXPECT_EQ(tk.records()[2].kind, Record::Kind::BusyClosed);
    EXPECT_EQ(tk.records()[3].kind, Record::Kind::Message);
    // The message box came after the busy window had closed, so it counts as no fault; the same
    // call with the window still up is one of the cases in the next test.
    EXPECT_TRUE(tk.faults().empty());
}

// Each case is one misuse that must leave an entry in faults(). The check asks for some fault, not
// for a particular text, so a case must contain no second mistake that could satisfy it instead.
TEST(HeadlessToolkitTest, CatchesBusyWindowProtocolFaults) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing; a case that
        // needs a capture would not convert to it.
        void (*act)(HeadlessToolkit&);
    };
    const Case cases[] = {
        {"nested show",
         [](HeadlessToolkit& t) {
             t.loadWindow(WindowId::Busy);
             t.loadWindow(WindowId::Busy);
         }},
        {"close when absent", [](HeadlessToolkit& t) { t.destroyWindow(WindowId::Busy); }},
        {"message while busy",
         [](HeadlessToolkit& t) {
             t.loadWindow(WindowId::Busy);
             t.messageBox("x");
         }},
        {"unscripted dialog",
         [](HeadlessToolkit& t) { t.window(WindowId::Main).showFileDialog("通用对话框1"); }},
        {"unscripted question", [](HeadlessToolkit& t) { t.askYesNo("q", "t", true); }},
        {"unknown control",
         [](HeadlessToolkit& t) { t.window(WindowId::Main).setCaption("无此控件", "x"); }},
        {"list used as combo",
         [](HeadlessToolkit& t) { t.window(WindowId::Main).comboAdd("列表框1", "x"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh toolkit for each case keeps the fault of one from passing the next.
        HeadlessToolkit tk;
        c.act(tk);
        EXPECT_FALSE(tk.faults().empty());
    }
}

// Scripted answers are used up first to last, and two entries for the same dialog serve two
// successive calls. The nullopt entry plays the user cancelling, so showFileDialog returns false.
TEST(HeadlessToolkitTest, ScriptedDialogsAnswerInOrder) {
    HeadlessToolkit tk;
    auto& w = tk.window(WindowId::Main);
    tk.scriptFileDialog("通用对话框1", "/data/a.xls");
    tk.scriptFileDialog("通用对话框1", std::nullopt);
    tk.scriptQuestion(false);
    EXPECT_TRUE(w.showFileDialog("通用对话框1"));
    EXPECT_EQ(w.fileName("通用对话框1"), "/data/a.xls");
    EXPECT_FALSE(w.showFileDialog("通用对话框1"));
    EXPECT_EQ(w.fileName("通用对话框1"), "/data/a.xls") << "cancel keeps the last choice";
    // The scripted false wins over the default of true passed as the last argument.
    EXPECT_FALSE(tk.askYesNo("继续？", "提示", true));
    // Zero left over shows that both dialog entries and the question were consumed.
    EXPECT_EQ(tk.unusedScript(), 0u);
    EXPECT_TRUE(tk.faults().empty());
}

TEST(HeadlessToolkitTest, ListAndComboBehaveLikeTheControls) {
    HeadlessToolkit tk;
    auto& w = tk.window(WindowId::Main);
    for (const char* f : {"F1", "F2", "F3"}) w.listAdd("列表框1", f);
    // Index 2 is F3. Deleting index 0 moves F3 to index 1, and the selection must move with it.
    // Deleting index 1 then removes the selected item itself, which leaves F2 in the list with
    // nothing selected, reported as -1.
    w.setListSelection("列表框1", 2);
    w.listDelete("列表框1", 0);
    EXPECT_EQ(w.listSelection("列表框1"), 1) << "selection follows its item";
    w.listDelete("列表框1", 1);
    EXPECT_EQ(w.listSelection("列表框1"), -1);
    EXPECT_EQ(w.listSelectedCount("列表框1"), 0);

    w.comboAdd("组合框1", "Sheet1$");
    EXPECT_EQ(w.comboSelection("组合框1"), -1) << "adding does not pick";
    // Picking plays the user's choice; until then the one item in the box stays unselected.
    ASSERT_TRUE(tk.pickComboItem("组合框1", 0));
    EXPECT_EQ(w.comboText("组合框1"), "Sheet1$");
    // Clearing must drop the selection and the shown text along with the items, or "Sheet1$" would
    // still be read back from an empty box.
    w.comboClear("组合框1");
    EXPECT_EQ(w.comboSelection("组合框1"), -1);
    EXPECT_EQ(w.comboText("组合框1"), "");
    EXPECT_TRUE(tk.faults().empty());
}

TEST(HeadlessToolkitTest, EventsReachOnlyBoundOperations) {
    HeadlessToolkit tk;
    BindingTable table;
    int clicks = 0;
    table.add({{"按钮1", Event::Clicked, [&](Toolkit&) { ++clicks; }}});
    tk.setEventHandler([&](WindowId, const std::string& c, Event e) { table.dispatch(tk, c, e); });
    EXPECT_TRUE(tk.click("按钮1"));
    // The result of click tells whether the control took the click, not whether an operation ran:
    // 按钮2 has no row in the table, yet the click succeeds and the counter stays at 1.
    EXPECT_TRUE(tk.click("按钮2"));
    EXPECT_EQ(clicks, 1);
    tk.window(WindowId::Main).setEnabled("按钮1", false);
    // A disabled control refuses the click before the handler is reached, so the counter does not
    // move.
    EXPECT_FALSE(tk.click("按钮1"));
    EXPECT_EQ(clicks, 1);
}

// A page button switches the page first, then every page takes note of it.
TEST(HeadlessToolkitTest, EveryRowOfAPairRunsInTheOrderAdded) {
    HeadlessToolkit tk;
    BindingTable table;
    std::string ran;
    table.add({{"图形按钮2", Event::Clicked, [&](Toolkit&) { ran += "switch;"; }}});
    // The second add extends the table instead of replacing it. Its first row belongs to another
    // button and must be passed over, so a click on 图形按钮2 runs one row from each add call and
    // gives "switch;page;".
    table.add({{"图形按钮3", Event::Clicked, [&](Toolkit&) { ran += "other;"; }},
               {"图形按钮2", Event::Clicked, [&](Toolkit&) { ran += "page;"; }}});
    tk.setEventHandler([&](WindowId, const std::string& c, Event e) { table.dispatch(tk, c, e); });
    EXPECT_TRUE(tk.click("图形按钮2"));
    EXPECT_EQ(ran, "switch;page;");
}

TEST(HeadlessToolkitTest, CheckBoxesTickAndQuestionsKeepTheirDefault) {
    HeadlessToolkit tk;
    auto& w = tk.window(WindowId::Main);
    EXPECT_FALSE(w.isChecked("标题复选框"));
    EXPECT_TRUE(tk.tick("标题复选框", true));
    EXPECT_TRUE(w.isChecked("标题复选框"));
    // Disabling blocks the user's tick but keeps the state, so the box still reads as checked
    // afterwards.
    w.setEnabled("标题复选框", false);
    EXPECT_FALSE(tk.tick("标题复选框", false)) << "a disabled box takes no tick";
    EXPECT_TRUE(w.isChecked("标题复选框"));
    // The answer is true while the default is false, so the record can be seen to hold the default
    // that was passed in and not the answer given.
    tk.scriptQuestion(true);
    EXPECT_TRUE(tk.askYesNo("替换吗？", "确认替换", false));
    ASSERT_EQ(tk.recordsOf(Record::Kind::Question).size(), 1u);
    EXPECT_FALSE(tk.recordsOf(Record::Kind::Question)[0].yesIsDefault);
    EXPECT_TRUE(tk.faults().empty());
}

// Refused text leaves the box as it was: the first keeps "3" after "3列" is turned down, and the
// second still reads "1" after "-1".
TEST(HeadlessToolkitTest, ColumnCountBoxesTakeWholeNumbersOnly) {
    HeadlessToolkit tk;
    EXPECT_TRUE(tk.typeText("_t_编辑框1", "3"));
    EXPECT_FALSE(tk.typeText("_t_编辑框1", "3列"));
    EXPECT_FALSE(tk.typeText("_t_编辑框2", "-1"));
    EXPECT_EQ(tk.window(WindowId::Main).editText("_t_编辑框1"), "3");
    EXPECT_EQ(tk.window(WindowId::Main).editText("_t_编辑框2"), "1");
}

TEST(LayoutTest, DialogFiltersAndDefaultSuffixes) {
    // Descriptions and patterns alternate between the bars, so six parts make three entries.
    auto entries = splitFilter("Excel文档(*.xls)|*.xls|CSV文档(*.csv)|*.csv|文本文档(*.txt)|*.txt");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1].description, "CSV文档(*.csv)");
    EXPECT_EQ(entries[2].pattern, "*.txt");
    EXPECT_EQ(defaultSuffix(".xls"), "xls");
    // Of several extensions the first counts, and its dot is dropped: ".csv|.txt" gives "csv".
    EXPECT_EQ(defaultSuffix(".csv|.txt"), "csv");
    EXPECT_EQ(defaultSuffix(""), "");
    ASSERT_NE(mainWindowLayout().findDialog("_t_通用对话框3"), nullptr);
    EXPECT_EQ(mainWindowLayout().findDialog("_t_通用对话框3")->defaultExtension, ".csv|.txt");
}

// A name that already has an extension is kept, even against the selected type. Otherwise the
// pattern supplies one; an empty pattern or "*.*" names no type, so the first default extension
// steps in, and with no default either the name stays bare. The a.b case shows that a dot in a
// folder name does not count as an extension.
TEST(LayoutTest, SavedNameTakesTheSelectedTypeWhenTypedWithoutOne) {
    struct Case {
        const char* chosen;
        const char* pattern;
        const char* defaultExtension;
        const char* saved;
    };
    const Case cases[] = {
        {"/home/u/结果", "*.csv", ".xls", "/home/u/结果.csv"},
        {"/home/u/结果", "*.xls", ".xls", "/home/u/结果.xls"},
        {"/home/u/结果.txt", "*.csv", ".xls", "/home/u/结果.txt"},
        {"/home/u/a.b/结果", "*.txt", ".xls", "/home/u/a.b/结果.txt"},
        {"/home/u/结果", "", ".csv|.txt", "/home/u/结果.csv"},
        {"/home/u/结果", "*.*", ".xls", "/home/u/结果.xls"},
        {"/home/u/结果", "", "", "/home/u/结果"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(savedFileName(c.chosen, c.pattern, c.defaultExtension), c.saved) << c.chosen;
}

TEST(HeadlessToolkitTest, DialogsStartInTheFolderLastUsedOnTheirPage) {
    HeadlessToolkit tk;
    tk.loadWindow(WindowId::Main);
    Window& w = tk.window(WindowId::Main);
    tk.scriptFileDialog("通用对话框1", "/data/一月/one.xls");
    // The 1 is a zero-based filter index.
    tk.scriptFileDialog("通用对话框2", "/data/输出/结果", 1);  // CSV selected, no extension typed
    tk.scriptFileDialog("_t_通用对话框1", "/texts/a.csv");
    tk.scriptFileDialog("通用对话框1", "/data/二月/two.xls");
    // The dialogs open in the order they were scripted, so 通用对话框1 gets one.xls the first time and
    // two.xls the last.
    for (const char* d : {"通用对话框1", "通用对话框2", "_t_通用对话框1", "通用对话框1"})
        ASSERT_TRUE(w.showFileDialog(d));
    EXPECT_EQ(w.fileName("通用对话框2"), "/data/输出/结果.csv");
    std::vector<std::string> starts;
    // For a file dialog the record's title holds the starting folder.
    for (const Record& r : tk.recordsOf(Record::Kind::FileDialog)) starts.push_back(r.title);
    // 通用对话框1 and 通用对话框2 share a page, so the second starts in /data/一月, where the first ended.
    // _t_通用对话框1 is on another page and starts empty, and its /texts folder does not disturb the
    // last call, which starts in /data/输出.
    EXPECT_EQ(starts, (std::vector<std::string>{"", "/data/一月", "", "/data/输出"}));
}
