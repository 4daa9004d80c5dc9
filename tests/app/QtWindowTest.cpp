// The real Qt windows on the offscreen platform: every control the program
// addresses exists with the right kind, the places, captions and starting
// states match the written layout, the frame behaves, and a screenshot of
// each page and of the busy window lands in the build tree.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "app/Program.h"
#include "app/Shell.h"
#include "common/Version.h"
#include "pages/PageBindings.h"
#include "ui/Layout.h"
#include "ui/qt/QtToolkit.h"

using varnel::ui::QtToolkit;
using varnel::ui::WindowId;
namespace fs = std::filesystem;

namespace {

QString q(const char* s) {
    return QString::fromUtf8(s);
}

// Absolute position of a widget inside the main window.
QRect inWindow(QWidget* w) {
    QWidget* top = w->window();
    return QRect(w->mapTo(top, QPoint(0, 0)), w->size());
}

fs::path freshDir(const std::string& name) {
    fs::path dir =
        fs::temp_directory_path() / ("varnel-qt-" + name + "-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

void touch(const fs::path& p) {
    std::ofstream(p) << "x";
}

class QtWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        toolkit = std::make_unique<QtToolkit>();
        dir = freshDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        shell = std::make_unique<varnel::app::Shell>(*toolkit, dir.string());
        shell->bind(varnel::pages::allPageBindings(dir.string()));
        toolkit->loadWindow(WindowId::Main);
        QApplication::processEvents();
    }
    void TearDown() override {
        if (toolkit->widget(WindowId::Main)) toolkit->destroyWindow(WindowId::Main);
        fs::remove_all(dir);
    }
    QWidget* control(const char* name) { return toolkit->control(WindowId::Main, name); }
    void clickImage(const char* name) {
        QWidget* w = control(name);
        ASSERT_NE(w, nullptr) << name;
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
        QApplication::processEvents();
    }

    std::unique_ptr<QtToolkit> toolkit;
    std::unique_ptr<varnel::app::Shell> shell;
    fs::path dir;
};

// Spot checks taken by hand from the written layout: absolute window
// positions (page controls are offset by the tab control at 13, 140),
// captions and starting states.
struct Spot {
    const char* name;
    int x, y, w, h;
    const char* text;  // nullptr: not checked
    bool enabled;
};

TEST_F(QtWindowTest, ControlsSitWhereTheLayoutPutsThem) {
    const Spot spots[] = {
        {"图形按钮1", 752, 0, 32, 24, nullptr, true},
        {"图形按钮3", 342, 26, 100, 110, nullptr, true},
        {"选择夹1", 13, 140, 755, 428, nullptr, true},
        {"标签11", 0, 599, 784, 1, nullptr, true},
        {"标签8", 16, 573, 120, 24, "Varnel1.6版", true},
        {"状态标签", 16, 141, 748, 26,
         "这是工作状态反映条，操作结果都会在这里反映。本软件任何操作不会对原文件有任何影响。",
         true},
        {"打开表一", 387, 183, 96, 32, "打开EXCEL表一", true},
        {"读入表一", 619, 183, 80, 32, "读入EXCEL表一并显示结构", false},
        {"打开表二", 387, 221, 96, 32, "打开EXCEL表二", false},
        {"读入表二", 619, 221, 80, 32, "读入EXCEL表二并显示结构", false},
        {"列表框3", 253, 290, 100, 153, nullptr, true},
        {"取表二不含表一", 385, 509, 123, 32, "取表二中不含表一数", true},
        {"_t_编辑框1", 34, 233, 30, 20, nullptr, true},
        {"_t_去所选重复", 152, 224, 88, 32, "去除表一中所选字段重复项", true},
        {"_t_清空全部", 548, 485, 176, 48, "清除读入的数据，进行新的操作", true},
        {"读入重复表", 113, 494, 102, 32, "显示字段", false},
        {"去除所选重复", 244, 494, 144, 32, "去除所选字段重复项", true},
        {"标签18", 456, 264, 272, 216, nullptr, true},
        {"超级链接框2", 341, 236, 104, 24, nullptr, true},
        {"编辑框1", 112, 200, 552, 272, nullptr, true},
        {"_t_状态标签", 21, 540, 727, 24,
         "这是工作状态反映条，操作结果都会在这里反映。本软件任何操作不会对原文件有任何影响。",
         true},
        {"标题复选框", 589, 265, 160, 24, "第一行是列标题", true},
        {"_t_标题复选框", 152, 202, 160, 20, "第一行是列标题", true},
        {"去重复_标题复选框", 533, 208, 196, 24, "第一行是列标题", true},
        // The reconciliation page's button right of the about page's, and
        // its page's first and last controls.
        {"图形按钮6", 678, 26, 100, 110, nullptr, true},
        {"核对_状态标签", 16, 141, 748, 26, nullptr, true},
        {"核对_打开表一", 21, 172, 72, 26, "打开表一", true},
        {"核对_读入表二", 683, 172, 72, 26, "读入表二", false},
        {"核对_开始核对", 21, 358, 120, 30, "开始核对", false},
        {"核对_预览", 291, 414, 470, 144, nullptr, true},
    };
    for (const Spot& s : spots) {
        SCOPED_TRACE(s.name);
        QWidget* w = control(s.name);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->objectName(), q(s.name));
        EXPECT_EQ(inWindow(w), QRect(s.x, s.y, s.w, s.h));
        EXPECT_EQ(w->isEnabled(), s.enabled);
        if (s.text) {
            EXPECT_EQ(toolkit->window(WindowId::Main).caption(s.name), s.text);
        }
    }
    QWidget* top = toolkit->widget(WindowId::Main);
    EXPECT_EQ(top->size(), QSize(784, 600));
    EXPECT_TRUE(top->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(top->palette().color(QPalette::Window), QColor(0, 0, 0));
    EXPECT_FALSE(top->windowIcon().isNull());
}

// Every control an operation names exists, and with the kind it is used as.
// The 宋体 role draws Latin letters with a face whose "l" is not a "1", at
// the layout's pixel size.
TEST_F(QtWindowTest, SongRoleDrawsLatinLettersThatReadRight) {
    for (const char* name : {"状态标签", "标签8", "打开表一"}) {
        QWidget* w = control(name);
        ASSERT_NE(w, nullptr) << name;
        const QFontInfo used(w->font());
        EXPECT_EQ(used.family().toStdString(), "DejaVu Serif Condensed") << name;
    }
    EXPECT_EQ(QFontInfo(control("状态标签")->font()).pixelSize(), 16);
}

TEST_F(QtWindowTest, EveryNamedControlHasItsKind) {
    for (const char* n :
         {"列表框1", "列表框2", "列表框3", "列表框4", "_t_列表框5", "_t_列表框6", "_t_列表框7"})
        EXPECT_NE(qobject_cast<QListWidget*>(control(n)), nullptr) << n;
    for (const char* n :
         {"组合框1", "组合框2", "组合框3", "组合框4", "组合框5", "_t_组合框6", "_t_组合框7"}) {
        auto* c = qobject_cast<QComboBox*>(control(n));
        ASSERT_NE(c, nullptr) << n;
        EXPECT_FALSE(c->isEditable()) << n << " lets only items be picked";
    }
    for (const char* n : {"_t_编辑框1", "_t_编辑框2"}) {
        auto* e = qobject_cast<QLineEdit*>(control(n));
        ASSERT_NE(e, nullptr) << n;
        EXPECT_EQ(e->text(), "1");
        QTest::keyClicks(e, "a2");
        EXPECT_EQ(e->text(), "12") << "whole numbers only";
    }
    for (const char* n : {"打开表一",
                          "读入表一",
                          "打开表二",
                          "读入表二",
                          "按钮1",
                          "按钮2",
                          "按钮3",
                          "按钮4",
                          "按钮5",
                          "取交集",
                          "取表一不含表二",
                          "取表二不含表一",
                          "清空全部",
                          "_t_读入表一",
                          "_t_读入表二",
                          "_t_去所选重复",
                          "_t_按钮6",
                          "_t_按钮7",
                          "_t_按钮8",
                          "_t_按钮9",
                          "_t_按钮10",
                          "_t_取交集",
                          "_t_取表一不含表二",
                          "_t_取表二不含表一",
                          "_t_清空全部",
                          "去完全重复",
                          "打开去重复",
                          "读入重复表",
                          "去除所选重复"})
        EXPECT_NE(qobject_cast<QPushButton*>(control(n)), nullptr) << n;
    for (const char* n : {"状态标签", "去重复_当前状态", "标签16", "_t_标签20", "标签20"})
        EXPECT_NE(qobject_cast<QLabel*>(control(n)), nullptr) << n;
    auto* tabs = qobject_cast<QTabWidget*>(control("选择夹1"));
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->count(), 6);
    EXPECT_FALSE(tabs->tabBar()->isVisible());
    EXPECT_EQ(tabs->currentIndex(), 0);
    auto* intro = qobject_cast<QPlainTextEdit*>(control("编辑框1"));
    ASSERT_NE(intro, nullptr);
    EXPECT_TRUE(intro->toPlainText().contains(q("Varnel更新记录")));
}

TEST_F(QtWindowTest, PageButtonsSwitchPagesAndDeleteOnlyWorkFiles) {
    auto* tabs = qobject_cast<QTabWidget*>(control("选择夹1"));
    auto& w = toolkit->window(WindowId::Main);
    w.listAdd("列表框1", "F1");
    w.setEnabled("读入表一", true);
    const std::pair<const char*, int> buttons[] = {{"图形按钮3", 2}, {"图形按钮3", 2},
                                                   {"图形按钮2", 1}, {"图形按钮4", 3},
                                                   {"图形按钮5", 4}, {"图形按钮6", 5}};
    for (auto [button, page] : buttons) {
        SCOPED_TRACE(button);
        for (const auto& p : varnel::app::workFilePaths(dir.string())) touch(p);
        touch(dir / "结果表.mdb.bak");
        clickImage(button);
        EXPECT_EQ(tabs->currentIndex(), page);
        for (const auto& p : varnel::app::workFilePaths(dir.string()))
            EXPECT_FALSE(fs::exists(p)) << p;
        EXPECT_TRUE(fs::exists(dir / "结果表.mdb.bak"));
    }
    // The page shows that the tables are gone: no field list of a table
    // that is not there, no read button for a workbook that was not opened.
    EXPECT_EQ(w.listCount("列表框1"), 0);
    EXPECT_FALSE(w.isEnabled("读入表一"));
    EXPECT_NE(w.caption("状态标签").find("请重新读入"), std::string::npos);
}

// The page button of the page shown keeps its highlighted picture; the logo
// leads back to the introduction.
TEST_F(QtWindowTest, ShownPagesButtonStaysLitAndTheLogoLeadsHome) {
    auto* tabs = qobject_cast<QTabWidget*>(control("选择夹1"));
    auto picture = [&](const char* name) {
        return qobject_cast<QLabel*>(control(name))->pixmap().toImage();
    };
    const QImage excel = picture("图形按钮3"), text = picture("图形按钮2");
    clickImage("图形按钮3");
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(control("图形按钮3"), &leave);
    EXPECT_NE(picture("图形按钮3"), excel) << "lit while its page shows";
    clickImage("图形按钮2");
    QApplication::sendEvent(control("图形按钮2"), &leave);
    EXPECT_EQ(picture("图形按钮3"), excel);
    EXPECT_NE(picture("图形按钮2"), text);
    clickImage("图片框1");
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(picture("图形按钮2"), text);
}

// The busy window shows in the middle of the main window, wherever it was moved.
TEST_F(QtWindowTest, BusyWindowIsCentredOnTheMainWindow) {
    QWidget* top = toolkit->widget(WindowId::Main);
    for (QPoint at : {QPoint(50, 50), QPoint(300, 210)}) {
        top->move(at);
        QApplication::processEvents();
        toolkit->loadWindow(WindowId::Busy);
        QWidget* busy = toolkit->widget(WindowId::Busy);
        ASSERT_NE(busy, nullptr);
        const QPoint offset = busy->frameGeometry().center() - top->frameGeometry().center();
        EXPECT_LE(offset.manhattanLength(), 2) << offset.x() << "," << offset.y();
        toolkit->destroyWindow(WindowId::Busy);
    }
}

// Tab goes through a page from its top left to its bottom right.
TEST_F(QtWindowTest, TabFollowsThePageRowByRow) {
    toolkit->window(WindowId::Main).setCurrentPage("选择夹1", 1);
    QStringList order;
    QWidget* w = control("_t_标题复选框");
    for (int i = 0; i < 200 && order.size() < 6; ++i, w = w->nextInFocusChain())
        if ((w->focusPolicy() & Qt::TabFocus) && !w->objectName().isEmpty() &&
            w->objectName().startsWith("_t_") && !order.contains(w->objectName()))
            order << w->objectName();
    EXPECT_EQ(order, (QStringList{q("_t_标题复选框"), q("_t_编辑框1"), q("_t_读入表一"),
                                  q("_t_去所选重复"), q("_t_编辑框2"), q("_t_读入表二")}));
}

// A list box shows that it has the keyboard focus; the style draws the
// focus of buttons, edit boxes, drop-downs and check boxes itself.
TEST_F(QtWindowTest, ListBoxShowsTheKeyboardFocus) {
    auto* list = qobject_cast<QListWidget*>(control("列表框1"));
    ASSERT_NE(list, nullptr);
    const QImage before = list->grab().toImage();
    QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(list, &in);
    const QImage focused = list->grab().toImage();
    EXPECT_NE(focused, before);
    EXPECT_EQ(focused.pixelColor(0, list->height() / 2),
              list->palette().color(QPalette::Highlight));
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(list, &out);
    EXPECT_EQ(list->grab().toImage(), before);
}

// The about page names this build's version, its text kept off the frame.
TEST_F(QtWindowTest, AboutPageNamesTheVersion) {
    auto* about = qobject_cast<QLabel*>(control("标签13"));
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->text().startsWith(q("当前版本：") + q(varnel::kVersion) + q("版")));
    // Inside the one-pixel frame, a strip of page colour before the text.
    toolkit->window(WindowId::Main).setCurrentPage("选择夹1", 4);
    QApplication::processEvents();
    const QImage drawn = about->grab().toImage();
    const QColor page = drawn.pixelColor(3, drawn.height() / 2);
    for (int x = 2; x < 7; ++x)
        for (int y = 2; y < drawn.height() - 2; ++y)
            ASSERT_EQ(drawn.pixelColor(x, y), page) << x << "," << y << ": text on the frame";
    for (const char* box : {"标题复选框", "_t_标题复选框", "去重复_标题复选框"}) {
        auto* c = qobject_cast<QCheckBox*>(control(box));
        ASSERT_NE(c, nullptr) << box;
        EXPECT_FALSE(c->isChecked()) << box << " starts unticked";
    }
}

TEST_F(QtWindowTest, ImageButtonsLightUpUnderThePointer) {
    QWidget* b = control("图形按钮2");
    auto* label = qobject_cast<QLabel*>(b);
    ASSERT_NE(label, nullptr);
    QImage normal = label->pixmap().toImage();
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(b, &enter);
    QImage lit = label->pixmap().toImage();
    EXPECT_NE(normal, lit);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(b, &leave);
    EXPECT_EQ(label->pixmap().toImage(), normal);
    EXPECT_EQ(b->cursor().shape(), Qt::PointingHandCursor);
}

// A key drop-down refills from its field list as its list opens, and a
// double-click in a field list reaches the page's operation.
TEST_F(QtWindowTest, KeyDropDownRefillsWhenItOpens) {
    auto& w = toolkit->window(WindowId::Main);
    w.setCurrentPage("选择夹1", 2);
    w.listAdd("列表框1", "F1");
    w.listAdd("列表框1", "F2");
    auto* combo = qobject_cast<QComboBox*>(control("组合框3"));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->count(), 0);
    QTest::mouseClick(combo, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->currentIndex(), -1) << "refilling picks nothing";
    combo->hidePopup();
    auto* list = qobject_cast<QListWidget*>(control("列表框1"));
    QRect second = list->visualItemRect(list->item(1));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_EQ(w.listCount("列表框3"), 1);
    EXPECT_EQ(w.listItem("列表框3", 0), "表一.F2");
}

// A grid shows its rows under its titles and draws a marked cell on the
// marked ground, the others on the grid's own.
TEST_F(QtWindowTest, GridMarksTheCellsItIsTold) {
    auto& w = toolkit->window(WindowId::Main);
    w.setCurrentPage("选择夹1", 5);
    auto* grid = qobject_cast<QTableWidget*>(control("核对_预览"));
    ASSERT_NE(grid, nullptr);
    w.gridSetColumns("核对_预览", {"键", "月薪（表一）", "月薪（表二）"});
    w.gridAddRow("核对_预览", {"HR000003", "5000", "5200"}, {false, true, true});
    w.gridAddRow("核对_预览", {"HR000006", "6000"}, {});
    EXPECT_EQ(w.gridRowCount("核对_预览"), 2);
    EXPECT_EQ(w.gridColumnTitle("核对_预览", 1), "月薪（表一）");
    EXPECT_EQ(w.gridCell("核对_预览", 0, 2), "5200");
    EXPECT_EQ(w.gridCell("核对_预览", 1, 2), "");
    EXPECT_TRUE(w.gridCellMarked("核对_预览", 0, 1));
    EXPECT_FALSE(w.gridCellMarked("核对_预览", 0, 0));
    QApplication::processEvents();
    const QImage drawn = grid->viewport()->grab().toImage();
    auto middle = [&](int row, int column) {
        const QRect cell = grid->visualItemRect(grid->item(row, column));
        return drawn.pixelColor(cell.left() + 2, cell.center().y());
    };
    const varnel::ui::Rgb mark = varnel::ui::kMarkedCell;
    EXPECT_EQ(middle(0, 1), QColor(mark.r, mark.g, mark.b));
    EXPECT_NE(middle(0, 0), QColor(mark.r, mark.g, mark.b));
    EXPECT_NE(middle(1, 1), QColor(mark.r, mark.g, mark.b));
    w.gridSetColumns("核对_预览", {"键"});
    EXPECT_EQ(w.gridRowCount("核对_预览"), 0) << "new columns, no rows";
}

// Screenshots of every page and of the busy window, for people to look at.
TEST_F(QtWindowTest, Screenshots) {
    fs::path out = fs::current_path() / "screenshots";
    fs::create_directories(out);
    QWidget* top = toolkit->widget(WindowId::Main);
    auto& w = toolkit->window(WindowId::Main);
    for (int page = 0; page < 6; ++page) {
        w.setCurrentPage("选择夹1", page);
        QApplication::processEvents();
        QString path =
            QString::fromStdString((out / ("page-" + std::to_string(page) + ".png")).string());
        EXPECT_TRUE(top->grab().save(path)) << path.toStdString();
    }
    toolkit->loadWindow(WindowId::Busy);
    QWidget* busy = toolkit->widget(WindowId::Busy);
    ASSERT_NE(busy, nullptr);
    EXPECT_EQ(busy->size(), QSize(269, 123));
    EXPECT_TRUE(busy->isVisible());
    EXPECT_TRUE(busy->grab().save(QString::fromStdString((out / "busy.png").string())));
    toolkit->destroyWindow(WindowId::Busy);
    EXPECT_EQ(toolkit->widget(WindowId::Busy), nullptr);
}

// The whole program: start, click the close button, the loop ends with 0
// and the work files planted before and after start are gone.
TEST(QtProgramTest, CloseButtonEndsWithZeroAndDeletesWorkFiles) {
    fs::path dir = freshDir("program");
    for (const auto& p : varnel::app::workFilePaths(dir.string())) touch(p);
    bool sawStartClean = false;
    int code = varnel::app::runProgramIn(dir.string(), [&](QtToolkit& tk) {
        sawStartClean = !fs::exists(dir / "结果表.mdb");
        EXPECT_EQ(tk.window(WindowId::Main).currentPage("选择夹1"), 0);
        touch(dir / "结果表.mdb");
        touch(dir / "去重复.ldb");
        QWidget* close = tk.control(WindowId::Main, "图形按钮1");
        QTest::mouseClick(close, Qt::LeftButton, {}, QPoint(16, 12));
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(sawStartClean);
    for (const auto& p : varnel::app::workFilePaths(dir.string())) EXPECT_FALSE(fs::exists(p)) << p;
    fs::remove_all(dir);
}

// The window manager's close while long work runs (the busy window shows):
// the work finishes with its work database in place, the busy window says
// the program will close, and it closes once the work is done.
TEST(QtProgramTest, CloseDuringLongWorkWaitsForTheWork) {
    fs::path dir = freshDir("close-while-busy");
    bool keptDuringWork = false, timedOut = false;
    std::string busyText;
    int code = varnel::app::runProgramIn(dir.string(), [&](QtToolkit& tk) {
        QTimer::singleShot(10000, [&] {
            timedOut = true;
            if (tk.widget(WindowId::Main)) tk.destroyWindow(WindowId::Main);
        });
        tk.loadWindow(WindowId::Busy);
        touch(dir / "结果表.mdb");
        QApplication::postEvent(tk.widget(WindowId::Main), new QCloseEvent);
        tk.refresh();  // progress is drawn: the close request arrives now
        keptDuringWork = tk.widget(WindowId::Main) != nullptr && fs::exists(dir / "结果表.mdb");
        busyText = tk.window(WindowId::Busy).caption(varnel::ui::kProgressLabel);
        tk.destroyWindow(WindowId::Busy);
    });
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(timedOut);
    EXPECT_TRUE(keptDuringWork);
    EXPECT_EQ(busyText, "完成当前操作后将关闭窗口……");
    EXPECT_FALSE(fs::exists(dir / "结果表.mdb"));
    fs::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    varnel::app::useDefaultFont();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
