// The field lists, the result column list and the key drop-downs, on the
// headless toolkit with the page's real bindings.
#include <gtest/gtest.h>

#include "pages/PageBindings.h"
#include "pages/selection/FieldSelection.h"
#include "ui/headless/HeadlessToolkit.h"

namespace varnel::pages {
namespace {

// Puts field names straight into the two field lists, then works the page's buttons, double-clicks
// and drop-downs and checks the result list, status line and key combos. Each action on the
// toolkit raises an event, the handler set in SetUp dispatches it through the binding table, and
// the bound code changes the window that the checks read back. The last test needs no bindings: it
// calls columnListText on a list it fills itself.
class FieldSelectionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        bindings.add(excelComparisonBindings("/nonexistent"));
        tk.setEventHandler([this](ui::WindowId, const std::string& c, ui::Event e) {
            bindings.dispatch(tk, c, e);
        });
        // The lists differ in length, so a count or a last index shows which one was used.
        for (const char* f : {"F1", "F2", "F3"}) w().listAdd("列表框1", f);
        for (const char* f : {"F1", "F2"}) w().listAdd("列表框2", f);
    }
    void TearDown() override {
        for (const std::string& f : tk.faults()) ADD_FAILURE() << f;
    }
    ui::Window& w() { return tk.window(ui::WindowId::Main); }
    std::vector<std::string> items(const char* list) {
        std::vector<std::string> out;
        for (int i = 0; i < w().listCount(list); ++i) out.push_back(w().listItem(list, i));
        return out;
    }
    ui::HeadlessToolkit tk;
    ui::BindingTable bindings;
};

TEST_F(FieldSelectionTest, ButtonsAndDoubleClicksFillTheResultList) {
    tk.selectListItem("列表框1", 1);
    tk.click("按钮1");
    tk.click("按钮1");  // the same column twice is allowed
    tk.doubleClickItem("列表框2", 0);
    // Adds both fields of table two although F1 is already there: three rows become five.
    tk.click("按钮4");
    EXPECT_EQ(items("列表框3"),
              (std::vector<std::string>{"表一.F2", "表一.F2", "表二.F1", "表二.F1", "表二.F2"}));
    EXPECT_EQ(w().caption("状态标签"), "当前状态：添加成功！");
    EXPECT_EQ(w().listSelection("列表框2"), 1) << "》》 and 《《 leave the last field selected";
    tk.doubleClickItem("列表框3", 0);
    EXPECT_EQ(items("列表框3").front(), "表一.F2");
    // The front item reads the same after the removal because F2 was added twice; the drop from
    // five to four shows that just one of the duplicates went.
    EXPECT_EQ(items("列表框3").size(), 4u);
    tk.click("按钮5");
    EXPECT_TRUE(items("列表框3").empty());
    EXPECT_EQ(items("列表框1").size(), 3u) << "清空结果表 leaves the field lists";
    EXPECT_EQ(columnListText(w(), "列表框3"), "");
}

TEST_F(FieldSelectionTest, GuardedAddWithNothingSelected) {
    // A marker text: if the refused click wrote a status, the last check would no longer find it.
    w().setCaption("状态标签", "before");
    tk.click("按钮1");
    ASSERT_EQ(tk.recordsOf(ui::Record::Kind::Message).size(), 1u);
    EXPECT_EQ(tk.recordsOf(ui::Record::Kind::Message)[0].text, "您还没有选择任何一个字段");
    EXPECT_TRUE(items("列表框3").empty());
    EXPECT_EQ(w().caption("状态标签"), "before");
}

TEST_F(FieldSelectionTest, AddAllOfAnEmptyListChangesNothing) {
    w().listClear("列表框1");
    w().setCaption("状态标签", "before");
    tk.click("按钮3");
    EXPECT_TRUE(items("列表框3").empty());
    EXPECT_EQ(w().caption("状态标签"), "before");
}

TEST_F(FieldSelectionTest, KeyDropDownsRefillAsTheyOpen) {
    tk.dropDown("组合框3");
    ASSERT_EQ(w().comboCount("组合框3"), 3);
    EXPECT_EQ(w().comboSelection("组合框3"), -1);
    tk.pickComboItem("组合框3", 2);
    // A new import replaces the field list; the old pick does not survive.
    w().listClear("列表框1");
    w().listAdd("列表框1", "F1");
    // The earlier pick was index 2, which a list of one field no longer has.
    tk.dropDown("组合框3");
    EXPECT_EQ(w().comboCount("组合框3"), 1);
    EXPECT_EQ(w().comboSelection("组合框3"), -1);
    tk.dropDown("组合框4");
    // Index 1 can only come from table two's list, since table one's now holds F1 alone.
    EXPECT_EQ(w().comboItem("组合框4", 1), "F2");
}

TEST(ColumnListTextTest, JoinsWithCommasOnly) {
    ui::HeadlessToolkit tk;
    ui::Window& w = tk.window(ui::WindowId::Main);
    struct Case {
        std::vector<std::string> items;
        std::string text;
    };
    for (const Case& c : {Case{{}, ""}, Case{{"表一.F1"}, "表一.F1"},
                          Case{{"表一.F1", "表二.F2", "表一.F1"}, "表一.F1,表二.F2,表一.F1"}}) {
        // One window serves all three cases, so the previous items must go first.
        w.listClear("列表框3");
        for (const auto& i : c.items) w.listAdd("列表框3", i);
        EXPECT_EQ(columnListText(w, "列表框3"), c.text);
    }
}

}  // namespace
}  // namespace varnel::pages
