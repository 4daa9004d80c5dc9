// The Excel de-duplication page through the headless toolkit: a workbook
// written by xlwt, cleaned of repeated rows into new and existing workbooks,
// and read back by xlrd; the source stays byte for byte as it was.
#include "PageFlow.h"
#include "TestSupport.h"
#include "app/Shell.h"

namespace varnel::pages::testing {
namespace {

using ui::Record;
using Lines = std::vector<std::string>;

// Drives the de-duplication page on a private copy of a fixture workbook and checks the messages,
// the status line and the workbooks written. A test opens a sheet first; an exact run can follow
// at once, while a run on a chosen field also needs the sheet read in between, which fills the
// field list. Each file dialog is answered before the click that shows it. After each test the
// source is compared with the bytes taken at the start, unless the test has switched that off.
class DedupTest : public PageFlowTest {
  protected:
    void SetUp() override {
        PageFlowTest::SetUp();
        source = out("来源 名单.xls");
        fs::copy_file(fixtures() / "dedup.xls", source);
        sourceBytes = test::readFile(source.string());
    }
    void TearDown() override {
        // Tests that point source at another workbook turn this off, because sourceBytes still
        // holds the content of dedup.xls.
        if (checkSource) {
            EXPECT_EQ(test::readFile(source.string()), sourceBytes) << "source changed";
        }
        PageFlowTest::TearDown();
    }
    std::string dedupStatus() { return w().caption("去重复_当前状态"); }

    // An ASSERT that fails in a helper leaves only the helper; the test goes on, so later failures
    // may merely follow from the first one here.
    void open(const std::string& sheet) {
        tk.scriptFileDialog("通用对话框3", source.string());
        ASSERT_TRUE(tk.click("打开去重复"));
        const int index = itemIndex("组合框5", sheet);
        ASSERT_GE(index, 0);
        ASSERT_TRUE(tk.pickComboItem("组合框5", index));
    }
    void exact(const fs::path& target) {
        tk.scriptFileDialog("通用对话框4", target.string());
        ASSERT_TRUE(tk.click("去完全重复"));
    }
    // Looks the field up by name instead of by position. If no item matches, nothing is selected
    // and the click runs with whatever selection the list already had.
    void chosen(const std::string& field, const fs::path& target) {
        for (int i = 0; i < w().listCount("列表框4"); ++i)
            if (fieldOfItem(w().listItem("列表框4", i)) == field) {
                ASSERT_TRUE(tk.selectListItem("列表框4", i));
            }
        tk.scriptFileDialog("通用对话框4", target.string());
        ASSERT_TRUE(tk.click("去除所选重复"));
    }
    // Either the database or its lock file counts as left behind.
    bool dedupDatabaseExists() {
        return fs::exists(fs::path(runDir()) / "去重复.mdb") ||
               fs::exists(fs::path(runDir()) / "去重复.ldb");
    }

    fs::path source;
    std::string sourceBytes;
    bool checkSource = true;
};

// Titles are off, so the row 姓名/部门 is data and counts among the 6 kept, while the F1/F2 heading
// does not. The two rows with an empty first cell differ in the second and both stay.
TEST_F(DedupTest, ExactDuplicatesLeaveOneOfEachInSourceOrder) {
    open("名单");
    const fs::path target = out("干净.xls");
    exact(target);
    EXPECT_EQ(messages(), Lines{"删除完毕，保存成功！共 8 行，保留 6 行。"});
    EXPECT_EQ(dedupStatus(), "操作成功！");
    EXPECT_EQ(readBack(target), (Lines{"#sheets\t去完全重复"}));
    EXPECT_EQ(readBack(target, "去完全重复"),
              (Lines{"F1\tF2", "姓名\t部门", "张三\t销售", "李四\t财务", "王五\t销售", "\t财务",
                     "\t后勤"}));
}

TEST_F(DedupTest, EachExactRunReadsItsOwnSheet) {
    open("名单");
    exact(out("一.xls"));
    open("另一张");
    // Drops the first run's message, so that the check below sees the second run's alone.
    tk.clearRecords();
    exact(out("二.xls"));
    EXPECT_EQ(messages(), Lines{"删除完毕，保存成功！共 3 行，保留 2 行。"});
    EXPECT_EQ(readBack(out("二.xls"), "去完全重复"), (Lines{"F1\tF2", "甲\t乙", "丙\t丁"}));
}

// The first run has already put the sheet 去完全重复 into the target. The second must fail without
// changing a byte of that workbook, and must not leave the busy window open.
TEST_F(DedupTest, ExactRunIntoAWorkbookThatHasTheSheetIsReported) {
    open("名单");
    exact(out("同一个.xls"));
    const std::string before = test::readFile(out("同一个.xls").string());
    tk.clearRecords();
    exact(out("同一个.xls"));
    EXPECT_EQ(dedupStatus(), "当前状态：操作失败！");
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_NE(messages()[0].find("没有保存"), std::string::npos) << messages()[0];
    EXPECT_EQ(test::readFile(out("同一个.xls").string()), before);
    EXPECT_FALSE(tk.isWindowShown(ui::WindowId::Busy));
}

TEST_F(DedupTest, ExistingTargetGainsTheSheetAndKeepsItsOwn) {
    const fs::path target = out("已有.xls");
    fs::copy_file(fixtures() / "existing.xls", target);
    open("名单");
    exact(target);
    EXPECT_EQ(dedupStatus(), "操作成功！结果已作为新工作表“去完全重复”加入所选工作簿。");
    EXPECT_EQ(readBack(target), (Lines{"#sheets\t旧表\t去完全重复"}));
    EXPECT_EQ(readBack(target, "旧表"), (Lines{"保留\t1"}));
}

// The workbook being cleaned is never written into, under any of its names.
TEST_F(DedupTest, TheSourceIsRefusedAsTargetAndStaysAsItWas) {
    // A symbolic link gives the source a second path, so comparing the path texts alone would not
    // recognize it.
    fs::create_symlink(source, out("别名.xls"));
    open("名单");
    // Without this reading, the run on a chosen field would stop with the request to read again
    // and never reach the check of the target.
    ASSERT_TRUE(tk.click("读入重复表"));
    for (const fs::path& target : {source, out("别名.xls")}) {
        SCOPED_TRACE(target.filename().string());
        tk.clearRecords();
        exact(target);
        ASSERT_TRUE(tk.selectListItem("列表框4", 0));
        tk.scriptFileDialog("通用对话框4", target.string());
        ASSERT_TRUE(tk.click("去除所选重复"));
        EXPECT_EQ(dedupStatus(), "当前状态：不能保存到读入的源文件，未保存！");
        // One refusal from the exact run and one from the run on the chosen field.
        ASSERT_EQ(messages().size(), 2u);
        for (const std::string& m : messages()) {
            EXPECT_NE(m.find("正在去重复的工作簿"), std::string::npos) << m;
            EXPECT_NE(m.find("源文件只读不写"), std::string::npos) << m;
        }
        EXPECT_TRUE(tk.recordsOf(Record::Kind::BusyShown).empty()) << "nothing was run";
    }
    EXPECT_EQ(readBack(source), (Lines{"#sheets\t名单\t另一张"}));
}

TEST_F(DedupTest, ChosenFieldKeepsTheFirstRowOfEachValue) {
    struct Case {
        const char* field;
        Lines rows;
        const char* message;
    };
    // By F2, 王五 goes because 张三 already has 销售, and the nameless 财务 row goes because 李四 has it,
    // which leaves 4 rows. By F1, the empty cell counts as a value like the others: the first
    // nameless row stays and the 后勤 row goes, which leaves 5.
    const Case cases[] = {
        {"F2",
         {"F1\tF2", "姓名\t部门", "张三\t销售", "李四\t财务", "\t后勤"},
         "删除完毕，保存成功！共 8 行，保留 4 行。"},
        {"F1",
         {"F1\tF2", "姓名\t部门", "张三\t销售", "李四\t财务", "王五\t销售", "\t财务"},
         "删除完毕，保存成功！共 8 行，保留 5 行。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        open("名单");
        EXPECT_TRUE(w().isEnabled("读入重复表"));
        ASSERT_TRUE(tk.click("读入重复表"));
        // The button is off once the sheet is read; opening the workbook again turns it back on,
        // which the second case relies on.
        EXPECT_FALSE(w().isEnabled("读入重复表"));
        ASSERT_EQ(w().listCount("列表框4"), 2);
        tk.clearRecords();
        const fs::path target = out(std::string("按") + c.field + ".xls");
        chosen(c.field, target);
        EXPECT_EQ(messages(), Lines{c.message});
        EXPECT_EQ(dedupStatus(), "操作成功！");
        EXPECT_EQ(readBack(target, "去所选重复结果"), c.rows);
        // A finished run removes the work database, so another run on a chosen field needs a new
        // reading.
        EXPECT_FALSE(dedupDatabaseExists());
    }
}

TEST_F(DedupTest, ChosenFieldAgainWithoutReadingSaysToReadAgainBeforeAnyDialog) {
    open("名单");
    ASSERT_TRUE(tk.click("读入重复表"));
    chosen("F1", out("一.xls"));
    tk.clearRecords();
    ASSERT_TRUE(tk.selectListItem("列表框4", 0));
    ASSERT_TRUE(tk.click("去除所选重复"));  // no save dialog is scripted
    EXPECT_TRUE(tk.recordsOf(Record::Kind::FileDialog).empty());
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_NE(messages()[0].find("重新读入"), std::string::npos) << messages()[0];
    // The message must not show the work table's name to the user.
    EXPECT_EQ(messages()[0].find("去所选重复"), std::string::npos) << messages()[0];
}

// Opening another workbook takes what belonged to the last one away: its
// field list, and the table read from it.
TEST_F(DedupTest, AnotherWorkbookClearsTheLastOnesFields) {
    open("名单");
    ASSERT_TRUE(tk.click("读入重复表"));
    ASSERT_EQ(w().listCount("列表框4"), 2);
    tk.scriptFileDialog("通用对话框3", (fixtures() / "two.xls").string());
    ASSERT_TRUE(tk.click("打开去重复"));
    EXPECT_EQ(w().listCount("列表框4"), 0);
    EXPECT_FALSE(dedupDatabaseExists());
    tk.clearRecords();
    ASSERT_TRUE(tk.click("去除所选重复"));
    EXPECT_EQ(messages(), Lines{"还没有在列表框里选中要操作的列"});
    // Read, then a page switch empties the work database: said before the dialog.
    ASSERT_TRUE(tk.click("读入重复表"));
    ASSERT_EQ(w().listCount("列表框4"), 2);
    EXPECT_EQ(fieldOfItem(w().listItem("列表框4", 1)), "F2");
    // Selected while the table still exists, so that the missing database is what stops the run
    // and not a missing selection.
    ASSERT_TRUE(tk.selectListItem("列表框4", 0));
    fs::remove(fs::path(runDir()) / "去重复.mdb");
    tk.clearRecords();
    ASSERT_TRUE(tk.click("去除所选重复"));
    EXPECT_TRUE(tk.recordsOf(Record::Kind::FileDialog).empty());
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].find("去所选重复"), std::string::npos) << messages()[0];
}

TEST_F(DedupTest, FailedReadLeavesTheWayOpen) {
    // The helper opens whatever source names, so it is pointed at the workbook with the empty
    // sheet before the call.
    source = out("空.xls");
    checkSource = false;
    fs::copy_file(fixtures() / "empty.xls", source);
    open("空表");
    ASSERT_TRUE(tk.click("读入重复表"));
    EXPECT_EQ(dedupStatus(), "当前状态：读入失败！");
    // After a failed reading the button stays on, and another sheet can be picked and read without
    // opening the workbook again.
    ASSERT_TRUE(w().isEnabled("读入重复表"));
    ASSERT_TRUE(tk.pickComboItem("组合框5", itemIndex("组合框5", "有数据")));
    ASSERT_TRUE(tk.click("读入重复表"));
    EXPECT_EQ(w().listCount("列表框4"), 2);
}

TEST_F(DedupTest, PageSwitchAsksForTheSheetAgain) {
    // The shell, with the bindings of all pages, is what makes the two picture buttons below
    // switch pages.
    app::Shell shell(tk, runDir());
    shell.bind(allPageBindings(runDir()));
    open("名单");
    ASSERT_TRUE(tk.click("读入重复表"));
    ASSERT_TRUE(tk.click("图形按钮5"));
    ASSERT_TRUE(tk.click("图形按钮4"));
    EXPECT_NE(dedupStatus().find("重新读入"), std::string::npos) << dedupStatus();
    EXPECT_EQ(w().listCount("列表框4"), 0);
    // The workbook need not be opened again: one more reading brings the fields back.
    ASSERT_TRUE(tk.click("读入重复表"));
    EXPECT_EQ(w().listCount("列表框4"), 2);
}

TEST_F(DedupTest, Excel2007WorkbookInAndOut) {
    checkSource = false;
    // This is the fixture itself and not a copy, so the test takes its bytes and compares them on
    // its own.
    source = fixtures() / "dedup.xlsx";
    const std::string before = test::readFile(source.string());
    open("名单");
    const fs::path target = out("干净.xlsx");
    exact(target);
    EXPECT_EQ(messages(), Lines{"删除完毕，保存成功！共 5 行，保留 4 行。"});
    EXPECT_EQ(readBack(target, "去完全重复"),
              (Lines{"F1\tF2", "姓名\t部门", "张三\t销售", "李四\t财务", "王五\t销售"}));
    EXPECT_EQ(test::readFile(source.string()), before);
}

TEST_F(DedupTest, ChecksBeforeAnyWork) {
    // With nothing opened, each button names the choice it lacks, and no dialog needs an answer.
    ASSERT_TRUE(tk.click("去完全重复"));
    ASSERT_TRUE(tk.click("去除所选重复"));
    EXPECT_EQ(messages(), (Lines{"还没有在下拉菜单中选择表名", "还没有在列表框里选中要操作的列"}));
    EXPECT_FALSE(w().isEnabled("读入重复表"));
    open("名单");
    tk.clearRecords();
    // An empty answer stands for a cancelled save dialog; the run must end there, before a work
    // database is made.
    tk.scriptFileDialog("通用对话框4", std::nullopt);
    ASSERT_TRUE(tk.click("去完全重复"));
    EXPECT_EQ(dedupStatus(), "当前状态：用户已取消！");
    EXPECT_FALSE(dedupDatabaseExists());
}

TEST_F(DedupTest, UnwritableFolderIsReportedAndBusyWindowCloses) {
    open("名单");
    // No folder can be created under /proc, so saving fails whatever rights the test runs with.
    exact("/proc/varnel-no-such-folder/x.xls");
    EXPECT_EQ(dedupStatus(), "当前状态：操作失败！");
    ASSERT_EQ(messages().size(), 1u);
    const auto& records = tk.records();
    ASSERT_GE(records.size(), 2u);
    // Next to last: the busy window closes before the final record is made, so it does not stay up
    // behind the error.
    EXPECT_EQ(records[records.size() - 2].kind, Record::Kind::BusyClosed);
}

TEST_F(DedupTest, FirstRowAsTitlesNamesTheFieldsAndHeadsTheResult) {
    ASSERT_FALSE(w().isChecked("去重复_标题复选框")) << "off at start";
    // Ticked before the workbook is opened, so both the reading and the exact run take the first
    // row as titles.
    ASSERT_TRUE(tk.tick("去重复_标题复选框", true));
    open("名单");
    ASSERT_TRUE(tk.click("读入重复表"));
    ASSERT_EQ(w().listCount("列表框4"), 2);
    EXPECT_EQ(w().listItem("列表框4", 0), "姓名");
    chosen("部门", out("按部门.xls"));
    // The title row is now the heading and no longer data: 3 rows remain by 部门 where the same
    // field gave 4 with titles off.
    EXPECT_EQ(readBack(out("按部门.xls"), "去所选重复结果"),
              (Lines{"姓名\t部门", "张三\t销售", "李四\t财务", "\t后勤"}));
    exact(out("完全.xls"));
    EXPECT_EQ(readBack(out("完全.xls"), "去完全重复"),
              (Lines{"姓名\t部门", "张三\t销售", "李四\t财务", "王五\t销售", "\t财务", "\t后勤"}));
}

}  // namespace
}  // namespace varnel::pages::testing
