// The Excel comparison page end to end: open, read, choose columns and keys,
// compare, save, clear.
#include <fstream>

#include "PageFlow.h"
#include "TestSupport.h"
#include "app/Shell.h"
#include "workdb/WorkFiles.h"

namespace varnel::pages::testing {
namespace {

using ui::Record;

// Base of every test below. A test scripts a dialog or question answer before the click that needs
// it, then judges the page by its status text, recorded messages, control states and the files on
// disk.
class ExcelComparisonTest : public PageFlowTest {
  protected:
    // Both fixture tables read in, keys F1 / F1 picked.
    void readBoth() {
        // Table one comes from sheet 名单 and table two from Sheet1. Result columns are not chosen
        // here, so a comparison run straight after this is refused until addColumn is called.
        readTable(1, fixtures() / "one.xls", "名单");
        readTable(2, fixtures() / "two.xls", "Sheet1");
        pickKey("组合框3", "F1");
        pickKey("组合框4", "F1");
    }
    // Runs a comparison button, saving to `file`.
    void compare(const char* button, const fs::path& file) {
        // The answer must be scripted before the click, because the dialog opens while the click
        // is being handled. A failed ASSERT_TRUE leaves only this helper; the calling test goes on
        // to its own checks.
        tk.scriptFileDialog("通用对话框2", file.string());
        ASSERT_TRUE(tk.click(button));
    }
};

// ---- The road of one comparison, for each comparison and each file type ----

struct RoadCase {
    // Goes into the test name, so it may hold only letters, digits and underscores; it is also
    // part of the result file's name.
    const char* name;
    const char* button;
    // Table number and field, in the order they are added, which is also the column order of the
    // expected rows.
    std::vector<std::pair<int, const char*>> columns;
    const char* extension;
    // The sheet to read back from a workbook; roadCases() blanks it for csv and txt, which have no
    // sheets.
    const char* sheet;
    std::vector<std::string> rows;  // header row first
};
// GoogleTest finds this by argument type, so it has to stay in the same namespace as RoadCase.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const RoadCase& c, std::ostream* os) {
    *os << c.name << " to ." << c.extension;
}

// Joins the page helpers to GoogleTest's parameter support, so that only the road tests need a
// RoadCase.
class ComparisonRoadTest : public ExcelComparisonTest,
                           public ::testing::WithParamInterface<RoadCase> {};

TEST_P(ComparisonRoadTest, WritesTheRowsItShould) {
    const RoadCase& c = GetParam();
    readBoth();
    for (auto [table, field] : c.columns) addColumn(table, field);
    fs::path file = out(std::string("结果 ") + c.name + "." + c.extension);
    // Drops the records of reading and choosing; the exact message check below must see the
    // comparison's message alone.
    tk.clearRecords();
    compare(c.button, file);

    // The title row is not counted: seven expected rows give 共 6 行. std::to_string writes no
    // thousands comma, while the page writes 90,000 with one, so this text only fits results below
    // 1,000 rows.
    const std::string count = "共 " + std::to_string(c.rows.size() - 1) + " 行";
    EXPECT_EQ(status(), "对比完毕，保存完毕，" + count);
    EXPECT_EQ(messages(), std::vector<std::string>{"对比完毕，保存完毕！" + count + "，已写入 " +
                                                   file.filename().string() + "。"});
    // The busy window goes before the closing message.
    const auto& records = tk.records();
    // Must be an ASSERT: with fewer than two records the unsigned size() - 2 would wrap round and
    // index far outside the vector.
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(records[records.size() - 2].kind, Record::Kind::BusyClosed);
    ASSERT_TRUE(fs::exists(file));
    // Compares whole vectors, so the order of the rows counts as well as their content.
    EXPECT_EQ(readBack(file, c.sheet), c.rows);
}

// Key 2 stands twice in each table and gives 2 x 2 = 4 rows; with one row each for 1 and A01 that
// makes 6 under the heading. F2 is taken from both tables and so carries its table's name in the
// heading, while F1, taken once, does not.
const std::vector<std::string> kIntersectionRows = {
    "F1\t表一.F2\t表二.F2", "1\t张三\t一",         "2\t李四\t文本二", "2\t李四\t文本二乙",
    "2\t李四乙\t文本二",    "2\t李四乙\t文本二乙", "A01 \t王五\t小写"};
// Rows of table one without a partner. The sheet's own titles, 编号 and 姓名, are an ordinary row here
// because the title box is not ticked, and a row with an empty key counts as unmatched instead of
// being dropped.
const std::vector<std::string> kTableOneRows = {"F1\tF2", "编号\t姓名", "\t空键", "x9\t赵六"};
// The mirror case, with F2 chosen before F1: the file follows the order of choice, not the order
// of the sheet, so the empty key stands at the end of its line.
const std::vector<std::string> kTableTwoRows = {"F2\tF1", "备注\t代码", "空\t", "七\t7"};

// Builds 3 file types x 3 comparisons = 9 cases. A difference may list columns of its own table
// only, hence the separate column lists.
std::vector<RoadCase> roadCases() {
    std::vector<RoadCase> cases;
    const std::vector<std::pair<int, const char*>> both = {{1, "F1"}, {1, "F2"}, {2, "F2"}};
    const std::vector<std::pair<int, const char*>> one = {{1, "F1"}, {1, "F2"}};
    const std::vector<std::pair<int, const char*>> two = {{2, "F2"}, {2, "F1"}};
    for (const char* ext : {"xls", "csv", "txt"}) {
        cases.push_back({"intersection", "取交集", both, ext, "表一表二共有数", kIntersectionRows});
        cases.push_back(
            {"one_minus_two", "取表一不含表二", one, ext, "表一中不含表二数", kTableOneRows});
        cases.push_back(
            {"two_minus_one", "取表二不含表一", two, ext, "表二中不含表一数", kTableTwoRows});
    }
    // Taken by reference, since the blanking has to reach the stored cases and not a copy.
    for (RoadCase& c : cases)
        if (std::string(c.extension) != "xls") c.sheet = "";
    return cases;
}

INSTANTIATE_TEST_SUITE_P(AllComparisons, ComparisonRoadTest, ::testing::ValuesIn(roadCases()),
                         [](const auto& info) {
                             // Each comparison occurs once per file type, so the extension is
                             // needed to keep names unique, as in one_minus_two_csv. GoogleTest
                             // rejects duplicate names.
                             return std::string(info.param.name) + "_" + info.param.extension;
                         });

// ---- Reading a table ----

TEST_F(ExcelComparisonTest, EveryStepThatReadsShowsTheBusyWindowAndFieldsAreListed) {
    tk.scriptFileDialog("通用对话框1", (fixtures() / "one.xls").string());
    ASSERT_TRUE(tk.click("打开表一"));
    EXPECT_EQ(w().comboCount("组合框1"), 2);
    EXPECT_EQ(w().comboItem("组合框1", 0), "名单");
    EXPECT_EQ(w().comboItem("组合框1", 1), "Sheet2");
    EXPECT_EQ(w().comboSelection("组合框1"), 0) << "the first sheet, as the status text says";
    EXPECT_EQ(status(),
              "打开完毕！请点击下拉菜单选择需要的表格名再读入，如果没有改动，默认为“sheet1”");
    // Opening the workbook leaves records of its own; they are dropped here so that the list below
    // holds only what reading produces.
    tk.clearRecords();
    ASSERT_TRUE(tk.pickComboItem("组合框1", 0));
    ASSERT_TRUE(tk.click("读入表一"));
    std::vector<Record::Kind> busy;
    // Keeps the order of the records and skips other kinds, so a window left open or two windows
    // overlapping would show up as a wrong sequence.
    for (const Record& r : tk.records())
        if (r.kind == Record::Kind::BusyShown || r.kind == Record::Kind::BusyClosed)
            busy.push_back(r.kind);
    const std::vector<Record::Kind> expected = {Record::Kind::BusyShown, Record::Kind::BusyClosed,
                                                Record::Kind::BusyShown, Record::Kind::BusyClosed,
                                                Record::Kind::BusyShown, Record::Kind::BusyClosed,
                                                Record::Kind::BusyShown, Record::Kind::BusyClosed};
    EXPECT_EQ(busy, expected) << "first-row check, import, compaction, field listing";
    // The 7 rows include the title row. They agree with the expected comparison results: four rows
    // of table one find a partner (张三, 李四, 李四乙, 王五) and three do not.
    EXPECT_EQ(
        status(),
        "当前状态：读入成功！操作无误请进入下面表操作，重来或想再次操作请清除即可。共 7 行。");
    ASSERT_EQ(w().listCount("列表框1"), 3);
    EXPECT_EQ(w().listItem("列表框1", 0), "F1 编号");
    EXPECT_EQ(w().listItem("列表框1", 2), "F3 金额");
    EXPECT_TRUE(messages().empty());
}

// The load buttons through open, read, the header warning and clearing.
TEST_F(ExcelComparisonTest, LoadButtonStates) {
    // The four flags stand in the order open one, read one, open two, read two; the brace lists
    // below depend on that order.
    struct State {
        bool open1, read1, open2, read2;
    };
    auto state = [&] {
        return State{w().isEnabled("打开表一"), w().isEnabled("读入表一"),
                     w().isEnabled("打开表二"), w().isEnabled("读入表二")};
    };
    // Compares flag by flag so a failure names the button, and the trace adds the step, since all
    // steps fail at the same lines.
    auto expect = [&](State s, const char* when) {
        SCOPED_TRACE(when);
        State now = state();
        EXPECT_EQ(now.open1, s.open1);
        EXPECT_EQ(now.read1, s.read1);
        EXPECT_EQ(now.open2, s.open2);
        EXPECT_EQ(now.read2, s.read2);
    };
    expect({true, false, false, false}, "start");
    // The click's return value is left unchecked on purpose of this step: what matters is that the
    // four states stay as they were.
    tk.click("读入表一");
    expect({true, false, false, false}, "a disabled read button does nothing");
    tk.scriptFileDialog("通用对话框1", (fixtures() / "untitled.xls").string());
    tk.click("打开表一");
    expect({true, true, false, false}, "listed one");
    // Answers No. It has to be set before the click, as the warning appears in the middle of
    // reading.
    tk.scriptQuestion(false);
    tk.click("读入表一");
    auto questions = tk.recordsOf(Record::Kind::Question);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].title, "警告！");
    // After No, table one can still be opened and read, and table two's open button has come on as
    // well.
    expect({true, true, true, false}, "No at the warning: another sheet or workbook at once");
    EXPECT_EQ(w().listCount("列表框1"), 0);
    EXPECT_FALSE(fs::exists(fs::path(runDir()) / "结果表.mdb")) << "No imports nothing";
    // Both open buttons use the same dialog, 通用对话框1; the button clicked decides which table the
    // workbook belongs to.
    tk.scriptFileDialog("通用对话框1", (fixtures() / "two.xls").string());
    tk.click("打开表二");
    expect({true, true, true, true}, "listed two");
    tk.click("读入表二");
    // A successful read switches off both buttons of its own table. Table one's stay on, because
    // it was refused at the warning and never imported.
    expect({true, true, false, false}, "read two");
    EXPECT_EQ(w().listCount("列表框2"), 2);
    tk.click("清空全部");
    expect({true, false, false, false}, "cleared");
    for (const char* list : {"列表框1", "列表框2", "列表框3"})
        EXPECT_EQ(w().listCount(list), 0) << list;
    for (const char* combo : {"组合框1", "组合框2", "组合框3", "组合框4"})
        EXPECT_EQ(w().comboCount(combo), 0) << combo;
    // The .ldb files are the lock files Access databases keep beside an open .mdb; one left behind
    // would mean a connection was still open after clearing.
    for (const char* f : {"结果表.mdb", "结果表.ldb", "去重复.mdb", "去重复.ldb"})
        EXPECT_FALSE(fs::exists(fs::path(runDir()) / f)) << f;
    // rfind with position 0 can match only at the very start, so this is a prefix test; the other
    // rfind checks here work the same way.
    EXPECT_EQ(status().rfind("清除成功！", 0), 0u) << status();
}

// The last argument of readTable answers the header warning with Yes. The import then goes through
// with all 10 rows.
TEST_F(ExcelComparisonTest, YesAtTheWarningImportsTheUntitledSheet) {
    readTable(1, fixtures() / "untitled.xls", "Sheet1", true);
    EXPECT_EQ(w().listCount("列表框1"), 2);
    EXPECT_EQ(
        status(),
        "当前状态：读入成功！操作无误请进入下面表操作，重来或想再次操作请清除即可。共 10 行。");
}

TEST_F(ExcelComparisonTest, DamagedWorkbookIsReportedAndNotOffered) {
    fs::path bad = out("坏的.xls");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the page opens it.
    std::ofstream(bad) << "this is not a workbook";
    tk.scriptFileDialog("通用对话框1", bad.string());
    ASSERT_TRUE(tk.click("打开表一"));
    EXPECT_EQ(status(), "当前状态：打开失败！");
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_NE(messages()[0].find("坏的.xls"), std::string::npos) << messages()[0];
    EXPECT_FALSE(w().isEnabled("读入表一"));
}

// Cancelling a second open empties the sheet list but leaves the read button on, so the page is in
// a state where reading is possible with no sheet chosen. The click must then be answered by a
// message.
TEST_F(ExcelComparisonTest, CancellingTheOpenDialog) {
    tk.scriptFileDialog("通用对话框1", (fixtures() / "one.xls").string());
    tk.click("打开表一");
    tk.scriptFileDialog("通用对话框1", std::nullopt);
    tk.click("打开表一");
    EXPECT_EQ(status(), "当前状态：用户已取消！");
    EXPECT_EQ(w().comboCount("组合框1"), 0);
    EXPECT_TRUE(w().isEnabled("读入表一")) << "the read button keeps its state";
    ASSERT_TRUE(tk.click("读入表一"));
    EXPECT_EQ(messages(), std::vector<std::string>{"还没有在下拉菜单中选择表名"});
}

// ---- Comparisons: checks before any work ----

TEST_F(ExcelComparisonTest, MissingKeyGivesOneMessageAndNothingElse) {
    readTable(1, fixtures() / "one.xls", "名单");
    readTable(2, fixtures() / "two.xls", "Sheet1");
    // Only table one's key is picked and a result column is added next, so the missing second key
    // is the one thing left to complain about.
    pickKey("组合框3", "F1");
    addColumn(1, "F1");
    tk.clearRecords();
    ASSERT_TRUE(tk.click("取交集"));
    EXPECT_EQ(messages(), std::vector<std::string>{"还没有选择需要对比的数据列"});
    EXPECT_TRUE(tk.recordsOf(Record::Kind::FileDialog).empty());
    EXPECT_TRUE(tk.recordsOf(Record::Kind::Caption).empty());
}

// The keys are picked but no column is, and no save dialog is scripted: the refusal has to come
// before a file name is asked for.
TEST_F(ExcelComparisonTest, EmptyResultColumnListIsRefusedBeforeTheSaveDialog) {
    readBoth();
    tk.clearRecords();
    ASSERT_TRUE(tk.click("取交集"));
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_NE(messages()[0].find("结果表中还没有数据列"), std::string::npos);
    EXPECT_TRUE(tk.recordsOf(Record::Kind::FileDialog).empty());
    EXPECT_TRUE(tk.recordsOf(Record::Kind::BusyShown).empty());
}

TEST_F(ExcelComparisonTest, CancellingTheSaveDialogRunsNothing) {
    readBoth();
    addColumn(1, "F1");
    tk.scriptFileDialog("通用对话框2", std::nullopt);
    tk.clearRecords();
    ASSERT_TRUE(tk.click("取交集"));
    EXPECT_EQ(status(), "当前状态：用户已取消！");
    EXPECT_TRUE(tk.recordsOf(Record::Kind::BusyShown).empty());
    EXPECT_TRUE(messages().empty());
    // The chosen column survives the cancel, so the user can press the button again without
    // choosing anew.
    EXPECT_EQ(w().listCount("列表框3"), 1);
}

// The list holds 表一 F1 at 0, 表二 F2 at 1 and 表一 F3 at 2. The selection must land on the first
// column that does not belong: index 1 for one minus two, index 0 for two minus one.
TEST_F(ExcelComparisonTest, DifferenceRefusesColumnsOfTheOtherTable) {
    readBoth();
    addColumn(1, "F1");
    addColumn(2, "F2");
    addColumn(1, "F3");
    pickKey("组合框3", "F1");
    pickKey("组合框4", "F1");
    // Refused before the save dialog: no dialog is scripted, none may show.
    tk.clearRecords();
    ASSERT_TRUE(tk.click("取表一不含表二"));
    EXPECT_EQ(messages(), std::vector<std::string>{"用此方法时，结果表中不能含表二的数据列"});
    EXPECT_EQ(w().listSelection("列表框3"), 1) << "left on the forbidden column";
    EXPECT_EQ(status(), "当前状态：结果表中有另一个表的列，未对比");
    EXPECT_TRUE(tk.recordsOf(Record::Kind::FileDialog).empty());
    tk.clearRecords();
    ASSERT_TRUE(tk.click("取表二不含表一"));
    EXPECT_EQ(messages(), std::vector<std::string>{"用此方法时，结果表中不能含表一的数据列"});
    EXPECT_EQ(w().listSelection("列表框3"), 0);
    EXPECT_TRUE(tk.recordsOf(Record::Kind::FileDialog).empty());
}

// The extension is judged after the save dialog but before any work: xlsb gives one message naming
// the accepted types and no busy window. The upper-case CSV then runs normally and yields 6 rows
// plus the title.
TEST_F(ExcelComparisonTest, UnknownExtensionsAreRefusedAndCapitalsAccepted) {
    readBoth();
    addColumn(1, "F2");
    fs::path wrong = out("结果.xlsb");
    tk.clearRecords();
    compare("取交集", wrong);
    EXPECT_FALSE(fs::exists(wrong));
    EXPECT_TRUE(tk.recordsOf(Record::Kind::BusyShown).empty());
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_NE(messages()[0].find("xls、xlsx、csv 或 txt"), std::string::npos);
    tk.clearRecords();
    fs::path capitals = out("结果.CSV");
    compare("取交集", capitals);
    EXPECT_EQ(status().rfind("对比完毕，保存完毕，共 ", 0), 0u) << status();
    EXPECT_EQ(readBack(capitals).size(), 7u);
}

// ---- Comparisons: failures are reported, never shown as success ----

TEST_F(ExcelComparisonTest, SecondRunReplacesItsEarlierResult) {
    readBoth();
    addColumn(1, "F2");
    compare("取交集", out("first.csv"));
    // Other columns, other keys: the file must show this run's choice.
    tk.click("按钮5");
    // The first run's column is gone from the result list by now, otherwise each line would start
    // with 张三 and not 一. The keys are still picked, as the comparison runs without choosing them
    // again.
    addColumn(2, "F2");
    compare("取交集", out("second.csv"));
    EXPECT_EQ(status().rfind("对比完毕，保存完毕，共 ", 0), 0u) << status();
    std::vector<std::string> first = readBack(out("first.csv"));
    std::vector<std::string> second = readBack(out("second.csv"));
    ASSERT_EQ(first.size(), 7u);
    ASSERT_EQ(second.size(), 7u);
    EXPECT_EQ(first[1], "张三");
    EXPECT_EQ(second[1], "一") << "this run's column, from table two";
}

// An empty result is written as its title row, over last month's file when
// the user says to replace it, and reported as empty: an older file of the
// same name never passes for this run's result.
TEST_F(ExcelComparisonTest, EmptyResultIsWrittenAsItsTitleRowAndReported) {
    readBoth();
    addColumn(1, "F2");
    // Names are matched against remarks, and the two have no value in common, which makes the
    // result empty without special fixtures.
    pickKey("组合框3", "F2");
    pickKey("组合框4", "F2");
    for (const char* name : {"empty.csv", "empty.xls"}) {
        fs::path file = out(name);
        tk.clearRecords();
        compare("取交集", file);
        ASSERT_TRUE(fs::exists(file)) << name;
        const bool book = file.extension() == ".xls";
        EXPECT_EQ(readBack(file, book ? "表一表二共有数" : ""), std::vector<std::string>{"F2"})
            << name;
        EXPECT_EQ(status(), "当前状态：对比结果为空，结果文件只有标题行");
        ASSERT_EQ(messages().size(), 1u);
        EXPECT_NE(messages()[0].find("没有符合条件的记录"), std::string::npos) << messages()[0];
        // The wording of a successful save must not appear anywhere in the message, or a clerk
        // could take an empty file for a filled one.
        EXPECT_EQ(messages()[0].find("对比完毕，保存完毕"), std::string::npos);
    }
    fs::path old = out("last-month.csv");
    std::ofstream(old) << "F2\r\n张三\r\n";
    // A text file that already exists is only replaced after a question, so Yes is scripted here;
    // the two files in the loop were new and needed no answer.
    tk.scriptQuestion(true);
    compare("取交集", old);
    EXPECT_EQ(readBack(old), std::vector<std::string>{"F2"}) << "last month's row is gone";
}

TEST_F(ExcelComparisonTest, ExistingWorkbookGainsTheResultAsANewSheet) {
    readBoth();
    addColumn(1, "F2");
    fs::path book = out("existing.xls");
    // Works on a copy, since the comparison writes into the workbook and the fixture is shared.
    fs::copy_file(fixtures() / "existing.xls", book);
    compare("取交集", book);
    EXPECT_EQ(status().rfind("对比完毕，保存完毕，共 ", 0), 0u) << status();
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_NE(messages()[0].find("新工作表“表一表二共有数”"), std::string::npos) << messages()[0];
    // Without a sheet name, readBack of a workbook returns one line listing its sheets, so this
    // shows that the new sheet was added behind the old one.
    EXPECT_EQ(readBack(book), (std::vector<std::string>{"#sheets\t旧表\t表一表二共有数"}));
    EXPECT_EQ(readBack(book, "旧表"), (std::vector<std::string>{"保留\t1"}));
    // The same comparison into the same workbook: its sheet name is taken.
    tk.clearRecords();
    // No question is scripted: a sheet of that name is never overwritten, the save fails, and the
    // sheet list must come out unchanged.
    compare("取交集", book);
    EXPECT_EQ(status(), "当前状态：对比完毕，但保存失败！");
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].rfind("保存结果文件失败：", 0), 0u) << messages()[0];
    EXPECT_EQ(readBack(book), (std::vector<std::string>{"#sheets\t旧表\t表一表二共有数"}));
}

// Runs the same save twice, first with No and then with Yes. After No the old line must still be
// there; after Yes the file holds only the title and 6 rows.
TEST_F(ExcelComparisonTest, ExistingTextFileIsReplacedOnlyWhenTheUserSaysSo) {
    readBoth();
    addColumn(1, "F2");
    fs::path file = out("old.csv");
    std::ofstream(file) << "keep me\r\n";
    tk.scriptQuestion(false);
    compare("取交集", file);
    EXPECT_EQ(status(), "当前状态：用户已取消！");
    const auto questions = tk.recordsOf(Record::Kind::Question);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_FALSE(questions[0].yesIsDefault) << "Enter keeps the file";
    EXPECT_EQ(readBack(file), std::vector<std::string>{"keep me"});
    tk.scriptQuestion(true);
    compare("取交集", file);
    EXPECT_EQ(readBack(file).size(), 7u);
}

TEST_F(ExcelComparisonTest, UnwritableFolderIsReported) {
    readBoth();
    addColumn(1, "F2");
    // A folder that cannot exist: its parent is a file.
    std::ofstream(out("plain")) << "x";
    tk.clearRecords();
    // A file used as a folder makes the save fail for every user, including root, which a folder
    // without write permission would not.
    compare("取交集", out("plain") / "r.csv");
    EXPECT_EQ(status(), "当前状态：对比完毕，但保存失败！");
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].find("对比完毕，保存完毕！"), std::string::npos);
}

TEST_F(ExcelComparisonTest, ResultTooLargeForAWorkbookIsReported) {
    // Its second column is numbers: the header-row check warns, Yes goes on.
    readTable(1, fixtures() / "many.xls", "Sheet1", true);
    readTable(2, fixtures() / "many.xls", "Sheet1", true);
    pickKey("组合框3", "F1");
    pickKey("组合框4", "F1");
    addColumn(1, "F2");
    // 300 rows against 300 rows with one repeated key give 90,000 rows, while a sheet in an .xls
    // file ends at 65,536. The comparison itself succeeds; only the save fails.
    fs::path book = out("big.xls");
    tk.clearRecords();
    compare("取交集", book);
    EXPECT_EQ(status(), "当前状态：对比完毕，但保存失败！");
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].rfind("保存结果文件失败：", 0), 0u) << messages()[0];
    // A save that fails halfway must not leave a partial workbook under the chosen name.
    EXPECT_FALSE(fs::exists(book));
    // The same result fits a text file; 90,000 pairs from two tables of 300
    // rows say that the key repeats.
    tk.clearRecords();
    compare("取交集", out("big.csv"));
    EXPECT_EQ(status(), "对比完毕，保存完毕，共 90,000 行");
    ASSERT_EQ(messages().size(), 1u);
    // Only the beginning is compared, because the note about repeated keys follows in the same
    // message.
    EXPECT_EQ(messages()[0].rfind("对比完毕，保存完毕！共 90,000 行，已写入 big.csv。", 0), 0u)
        << messages()[0];
    EXPECT_NE(messages()[0].find("键列有重复值"), std::string::npos) << messages()[0];
    // 90,000 rows and the title row.
    EXPECT_EQ(readBack(out("big.csv")).size(), 90001u);
}

TEST_F(ExcelComparisonTest, Excel2007WorkbooksInAndOut) {
    readTable(1, fixtures() / "one.xlsx", "名单");
    readTable(2, fixtures() / "two.xlsx", "Sheet1");
    for (auto [table, field] : {std::pair{1, "F1"}, {1, "F2"}, {2, "F2"}}) addColumn(table, field);
    pickKey("组合框3", "F1");
    pickKey("组合框4", "F1");
    const fs::path book = out("结果.xlsx");
    compare("取交集", book);
    // The same expected rows as for the .xls fixtures: the workbook format must not change what
    // matches.
    EXPECT_EQ(readBack(book, "表一表二共有数"), kIntersectionRows);
    // A second result goes into the same workbook as a new sheet.
    ASSERT_TRUE(tk.click("按钮5"));
    addColumn(1, "F1");
    addColumn(1, "F2");
    tk.clearRecords();
    compare("取表一不含表二", book);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_NE(messages()[0].find("作为新工作表“表一中不含表二数”加入已有的工作簿"),
              std::string::npos)
        << messages()[0];
    // Both results now stand in one workbook, the later one last, and the next check reads its
    // content.
    EXPECT_EQ(readBack(book),
              (std::vector<std::string>{"#sheets\t表一表二共有数\t表一中不含表二数"}));
    EXPECT_EQ(readBack(book, "表一中不含表二数"), kTableOneRows);
}

// The typed name has no extension and the filter index 1 decides the type. The file must get .csv,
// and no .xls may appear beside it.
TEST_F(ExcelComparisonTest, NameTypedWithoutExtensionTakesTheSelectedType) {
    readBoth();
    addColumn(1, "F2");
    pickKey("组合框3", "F1");
    pickKey("组合框4", "F1");
    tk.scriptFileDialog("通用对话框2", out("结果").string(), 1);  // CSV文档(*.csv) selected
    ASSERT_TRUE(tk.click("取交集"));
    EXPECT_TRUE(fs::exists(out("结果.csv")));
    EXPECT_FALSE(fs::exists(out("结果.xls")));
    EXPECT_EQ(readBack(out("结果.csv")).front(), "F2");
}

// The message must name the sheet and say that it is empty, and no fields may be listed from it.
TEST_F(ExcelComparisonTest, SheetWithoutCellsIsNotRead) {
    readTable(1, fixtures() / "empty.xls", "空表");
    EXPECT_EQ(status(), "当前状态：读入失败！");
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_NE(messages()[0].find("空表"), std::string::npos) << messages()[0];
    EXPECT_NE(messages()[0].find("是空的"), std::string::npos) << messages()[0];
    EXPECT_EQ(w().listCount("列表框1"), 0);
}

// The titles contain ], a comma and blanks, which would break a statement if they were used as
// field names. Statements use F1 to F3 and the titles are for display only.
TEST_F(ExcelComparisonTest, TitlesShowBesideFieldsAndStayOutOfStatements) {
    readTable(1, fixtures() / "titles.xls", "Sheet1");
    readTable(2, fixtures() / "titles.xls", "Sheet1");
    std::vector<std::string> shown;
    for (int i = 0; i < w().listCount("列表框1"); ++i) shown.push_back(w().listItem("列表框1", i));
    // In the third label one blank separates field and title and the other two belong to the title
    // itself, so leading blanks are kept.
    EXPECT_EQ(shown, (std::vector<std::string>{"F1 编号]", "F2 单价,元", "F3   名 称"}));
    ASSERT_TRUE(tk.dropDown("组合框3"));
    EXPECT_EQ(w().comboItem("组合框3", 1), "F2 单价,元");
    addColumn(1, "F3");
    addColumn(2, "F2");
    EXPECT_EQ(w().listItem("列表框3", 0), "表一.F3   名 称");
    pickKey("组合框3", "F1");
    pickKey("组合框4", "F1");
    compare("取交集", out("t.csv"));
    // Both tables are the same sheet, so their title rows match each other on F1 and become the
    // first data row. F3 and F2 each occur once in the choice and need no table name in the
    // heading.
    EXPECT_EQ(readBack(out("t.csv")),
              (std::vector<std::string>{"F3\tF2", "  名 称 \t单价,元", "甲\t1.5", "乙\t2"}));
}

// Paths with blanks, ']', ';' and quotes stay one path in every statement.
TEST_F(ExcelComparisonTest, AwkwardPathsWork) {
    fs::path folder = dir / "out" / "季度 ]报表;备份' x";
    fs::create_directories(folder);
    fs::copy_file(fixtures() / "one.xls", folder / "一]; 号.xls");
    readTable(1, folder / "一]; 号.xls", "名单");
    readTable(2, fixtures() / "two.xls", "Sheet1");
    pickKey("组合框3", "F1");
    pickKey("组合框4", "F1");
    addColumn(1, "F2");
    // Run for both a workbook and a text file, as the awkward folder and file name have to survive
    // the save in each type.
    for (const char* name : {"结果]; x.xls", "结果]; x.txt"}) {
        SCOPED_TRACE(name);
        tk.clearRecords();
        compare("取交集", folder / name);
        EXPECT_EQ(status().rfind("对比完毕，保存完毕，共 ", 0), 0u) << status();
        EXPECT_TRUE(fs::exists(folder / name));
    }
    EXPECT_EQ(readBack(folder / "结果]; x.txt").size(), 7u);
}

// The work files are deleted directly, without the shell, so the page gets no notice and its lists
// still look ready. The comparison has to find out for itself that the tables are gone.
TEST_F(ExcelComparisonTest, ComparisonAfterAPageSwitchNeedsTheTablesAgain) {
    readBoth();
    addColumn(1, "F2");
    // A page switch deletes the work databases; the lists stay.
    workdb::deleteWorkFiles(runDir());
    pickKey("组合框3", "F1");
    pickKey("组合框4", "F1");
    tk.clearRecords();
    ASSERT_TRUE(tk.click("取交集"));  // refused before the save dialog: none is scripted
    EXPECT_EQ(status(), "当前状态：还没有读入两个表，未对比");
    EXPECT_TRUE(tk.recordsOf(Record::Kind::FileDialog).empty());
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_NE(messages()[0].find("“清除读入的数据，进行新的操作”"), std::string::npos)
        << messages()[0];
    // Clearing now reports that it cleared: the lists still showed the old tables.
    ASSERT_TRUE(tk.click("清空全部"));
    EXPECT_EQ(status().rfind("清除成功！", 0), 0u) << status();
}

// ---- A result never goes into a file the page reads from ----

TEST_F(ExcelComparisonTest, SourceWorkbooksAreRefusedAsTargetsBeforeAnythingIsWritten) {
    // Copies, so that a fault could not spoil the shared fixtures.
    const fs::path one = out("victim.xls"), two = out("二 源.xls");
    fs::copy_file(fixtures() / "one.xls", one);
    fs::copy_file(fixtures() / "two.xls", two);
    // The link has another name but leads to the same file, so comparing path texts alone would
    // let the result overwrite table one.
    fs::create_symlink(one, out("别名.xls"));
    // Bytes are taken before the page touches the files; the comparison at the end shows that
    // neither reading nor the refused saves changed them.
    const std::string oneBytes = test::readFile(one.string()),
                      twoBytes = test::readFile(two.string());
    readTable(1, one, "名单");
    readTable(2, two, "Sheet1");
    pickKey("组合框3", "F1");
    pickKey("组合框4", "F1");
    addColumn(1, "F2");
    struct Case {
        const char* button;
        fs::path target;
        const char* table;
    };
    // Covers table one by its own path, table one through the link, and table two. The message
    // must name the table whose file was chosen.
    for (const Case& c :
         {Case{"取交集", one, "表一"}, Case{"取表一不含表二", out("别名.xls"), "表一"},
          Case{"取交集", two, "表二"}}) {
        SCOPED_TRACE(c.target.filename().string());
        tk.clearRecords();
        compare(c.button, c.target);
        EXPECT_EQ(status(), "当前状态：不能保存到读入的源文件，未保存！");
        ASSERT_EQ(messages().size(), 1u);
        EXPECT_NE(messages()[0].find(std::string("正在对比的") + c.table), std::string::npos)
            << messages()[0];
        EXPECT_NE(messages()[0].find("另选一个文件名"), std::string::npos) << messages()[0];
        EXPECT_TRUE(tk.recordsOf(Record::Kind::BusyShown).empty()) << "nothing was run";
    }
    EXPECT_EQ(test::readFile(one.string()), oneBytes);
    EXPECT_EQ(test::readFile(two.string()), twoBytes);
}

// ---- Page switches, failed reads, files that went away ----

// The shell deletes the work files at a page switch; the page says the
// tables must be read again, and reading them again works at once.
TEST_F(ExcelComparisonTest, PageSwitchAsksForTheTablesAgainAndTheReadButtonsWork) {
    // The shell has to outlive the clicks below, as it handles the page buttons and deletes the
    // work files.
    app::Shell shell(tk, runDir());
    shell.bind(allPageBindings(runDir()));
    readBoth();
    addColumn(1, "F2");
    // Leaves the comparison page and comes back; page index 2 below confirms the return.
    ASSERT_TRUE(tk.click("图形按钮2"));
    ASSERT_TRUE(tk.click("图形按钮3"));
    EXPECT_EQ(w().currentPage("选择夹1"), 2);
    EXPECT_NE(status().find("请重新读入表一和表二"), std::string::npos) << status();
    EXPECT_EQ(w().listCount("列表框1"), 0);
    EXPECT_EQ(w().listCount("列表框2"), 0);
    EXPECT_EQ(w().listCount("列表框3"), 1) << "the chosen result columns stay";
    ASSERT_TRUE(w().isEnabled("读入表一"));
    ASSERT_TRUE(w().isEnabled("读入表二"));
    // Each table is read again from its own workbook.
    ASSERT_TRUE(tk.click("读入表一"));
    ASSERT_TRUE(tk.click("读入表二"));
    ASSERT_EQ(w().listCount("列表框1"), 3);
    EXPECT_EQ(w().listItem("列表框1", 1), "F2 姓名");
    ASSERT_EQ(w().listCount("列表框2"), 2);
    EXPECT_EQ(w().listItem("列表框2", 1), "F2 备注");
    pickKey("组合框3", "F1");
    pickKey("组合框4", "F1");
    tk.clearRecords();
    compare("取交集", out("again.csv"));
    // The full 6 rows show that both tables were imported anew and that the column chosen before
    // the switch still applies.
    EXPECT_EQ(status(), "对比完毕，保存完毕，共 6 行");
    EXPECT_TRUE(messages().size() == 1 && messages()[0].rfind("对比完毕", 0) == 0);
}

// After a read that failed the user picks another sheet or workbook at once.
TEST_F(ExcelComparisonTest, FailedReadLeavesTheWayOpen) {
    readTable(1, fixtures() / "empty.xls", "空表");
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_TRUE(w().isEnabled("打开表一"));
    ASSERT_TRUE(w().isEnabled("读入表一"));
    // Looks the sheet up by name, so the test does not depend on its position in the workbook.
    ASSERT_TRUE(tk.pickComboItem("组合框1", itemIndex("组合框1", "有数据")));
    ASSERT_TRUE(tk.click("读入表一"));
    EXPECT_EQ(w().listCount("列表框1"), 2);
    // Still the one message of the failed read: records were not cleared, so a second message from
    // the good read would be counted here.
    EXPECT_EQ(messages().size(), 1u);
}

// A workbook deleted between opening and reading: one message, the true one.
TEST_F(ExcelComparisonTest, WorkbookGoneBeforeReadingGivesOneTrueMessage) {
    const fs::path book = out("走了.xls");
    fs::copy_file(fixtures() / "one.xls", book);
    tk.scriptFileDialog("通用对话框1", book.string());
    ASSERT_TRUE(tk.click("打开表一"));
    fs::remove(book);
    tk.clearRecords();
    ASSERT_TRUE(tk.click("读入表一"));
    // The header check cannot read its first row from a missing file; that must end in the failure
    // message and not in the warning question.
    EXPECT_TRUE(tk.recordsOf(Record::Kind::Question).empty());
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].rfind("读入失败！", 0), 0u) << messages()[0];
    // Either wording for a missing file will do; what counts is that the message gives the real
    // cause.
    EXPECT_TRUE(messages()[0].find("不存在") != std::string::npos ||
                messages()[0].find("找不到") != std::string::npos)
        << messages()[0];
    EXPECT_TRUE(w().isEnabled("打开表一"));
}

// ---- The first row as titles ----

// With the box ticked, the titles name the fields, head the result and the
// money and dates stay numbers and dates a clerk can sum.
TEST_F(ExcelComparisonTest, TitleRowNamesTheFieldsAndNumbersStayNumbers) {
    ASSERT_FALSE(w().isChecked("标题复选框")) << "off at start";
    // Ticked before the first read, so that both tables are read with their titles as field names.
    ASSERT_TRUE(tk.tick("标题复选框", true));
    readTable(1, fixtures() / "payroll.xls", "工资");
    readTable(2, fixtures() / "payroll.xls", "部门");
    std::vector<std::string> shown;
    for (int i = 0; i < w().listCount("列表框1"); ++i) shown.push_back(w().listItem("列表框1", i));
    // The titles stand alone, without the F1, F2 labels, and the keys and columns below are picked
    // by these names.
    EXPECT_EQ(shown, (std::vector<std::string>{"工号", "姓名", "工资", "入职日期"}));
    addColumn(1, "姓名");
    addColumn(1, "工资");
    addColumn(1, "入职日期");
    addColumn(2, "部门");
    pickKey("组合框3", "工号");
    pickKey("组合框4", "工号");
    for (const char* name : {"工资部门.xls", "工资部门.xlsx"}) {
        SCOPED_TRACE(name);
        tk.clearRecords();
        compare("取交集", out(name));
        // The title row is no longer data, so the two title rows do not pair up and only 张三 and 王五
        // are counted.
        EXPECT_EQ(status(), "对比完毕，保存完毕，共 2 行");
        // The last argument makes readBack mark cell types: a number comes back as =5000.5 and a
        // date starts with @. Read as plain text, an amount stored as text would look the same.
        const std::vector<std::string> rows = readBack(out(name), "表一表二共有数", true);
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[0], "姓名\t工资\t入职日期\t部门");
        EXPECT_EQ(rows[1].rfind("张三\t=5000.5\t@", 0), 0u) << rows[1];
        EXPECT_EQ(rows[2].rfind("王五\t=4800\t@", 0), 0u) << rows[2];
    }
}

}  // namespace
}  // namespace varnel::pages::testing
