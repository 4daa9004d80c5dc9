// A file the program is opened with ("open with" in the file manager) lands
// on its comparison page as table one, ready to read; a file it cannot take
// is refused with a message and the window stays as it was.
#include "PageFlow.h"
#include "TestSupport.h"
#include "pages/import/GivenFile.h"

namespace varnel::pages::testing {
namespace {

// Opens files the way a start-up argument would and checks the page chosen, the controls, the
// messages and what is remembered for table one. The fixture and the page's handlers share one
// PageFiles: openGivenFile leaves its result there and a later click on the read button picks it
// up. SetUp therefore has to bind the handlers to that same object before a test gives a file.
class GivenFileTest : public PageFlowTest {
  protected:
    void SetUp() override {
        PageFlowTest::SetUp();
        files = std::make_shared<PageFiles>();
        // The base SetUp has bound the pages without `files`; those bindings are dropped so that
        // clicks see the shared object. The base's event handler stays valid because it looks up
        // the `bindings` member at each event.
        bindings = {};
        bindings.add(allPageBindings(runDir(), files));
        tk.loadWindow(ui::WindowId::Main);
    }
    void give(const fs::path& path) {
        // The context is built anew for each call, so what must outlast it lives in `files` or the
        // window.
        PageContext page{tk, runDir(), files};
        openGivenFile(page, path.string());
    }
    int page() { return w().currentPage(kPagesTab); }
    std::shared_ptr<PageFiles> files;
};

TEST_F(GivenFileTest, AWorkbookIsOpenedAsTableOneOfTheExcelPage) {
    for (const char* name : {"one.xls", "one.xlsx"}) {
        SCOPED_TRACE(name);
        give(fixtures() / name);
        EXPECT_EQ(page(), kExcelComparisonPage);
        ASSERT_GE(itemIndex("组合框1", "名单"), 0);
        EXPECT_EQ(w().comboSelection("组合框1"), 0);
        EXPECT_TRUE(w().isEnabled("读入表一"));
        EXPECT_NE(status().find("作为表一"), std::string::npos) << status();
        // Ready to read: no dialog in between.
        ASSERT_TRUE(tk.click("读入表一"));
        EXPECT_NE(status().find("读入成功"), std::string::npos) << status();
        EXPECT_EQ(w().listCount("列表框1"), 3);
        EXPECT_TRUE(messages().empty());
        // Clears what one.xls left, so that the checks for one.xlsx start from an empty page.
        ASSERT_TRUE(tk.click("清空全部"));
    }
}

TEST_F(GivenFileTest, ATextFileIsReadByTheNextReadOfTableOneWithoutADialog) {
    const fs::path file = dir / "名单.csv";
    test::writeFile(file.string(), "001,张三\n002,李四\n");
    give(file);
    EXPECT_EQ(page(), kTextComparisonPage);
    EXPECT_NE(w().caption("_t_状态标签").find("名单.csv"), std::string::npos);
    ASSERT_TRUE(tk.typeText("_t_编辑框1", "2"));
    ASSERT_TRUE(tk.click("_t_读入表一"));
    // The read succeeded from the remembered path; no file dialog was recorded.
    EXPECT_TRUE(tk.recordsOf(ui::Record::Kind::FileDialog).empty());
    EXPECT_NE(w().caption("_t_状态标签").find("表一读入成功"), std::string::npos)
        << w().caption("_t_状态标签");
    EXPECT_EQ(w().listCount("_t_列表框5"), 2);
    // Once read, the button asks for a file again.
    tk.scriptFileDialog("_t_通用对话框1", std::nullopt);
    ASSERT_TRUE(tk.click("_t_读入表一"));
    EXPECT_EQ(tk.recordsOf(ui::Record::Kind::FileDialog).size(), 1u);
}

TEST_F(GivenFileTest, WhatCannotBeOpenedIsSaidAndChangesNothing) {
    const fs::path picture = dir / "图.png";
    test::writeFile(picture.string(), "not a table");
    struct Case {
        fs::path path;
        const char* says;
    } cases[] = {
        {dir / "不在.xls", "找不到文件"},
        {picture, ".xls、.xlsx、.csv 和 .txt"},
        {dir, "找不到文件"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        // Messages pile up over the cases, so each one is measured against the count before it: 0,
        // 1, then 2.
        const std::size_t before = messages().size();
        give(c.path);
        ASSERT_EQ(messages().size(), before + 1);
        EXPECT_NE(messages().back().find(c.says), std::string::npos) << messages().back();
        EXPECT_EQ(page(), 0);
        EXPECT_TRUE(files->excelOne.empty() && files->givenText.empty());
    }
}

TEST_F(GivenFileTest, ADamagedWorkbookIsReportedAndNotOffered) {
    const fs::path broken = dir / "坏.xls";
    // The .xls ending passes the check on file kind, so the refusal has to come from the 600 bytes
    // of content.
    test::writeFile(broken.string(), std::string(600, '\x01'));
    give(broken);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(w().comboCount("组合框1"), 0);
    EXPECT_FALSE(w().isEnabled("读入表一"));
    EXPECT_TRUE(files->excelOne.empty());
}

}  // namespace
}  // namespace varnel::pages::testing
