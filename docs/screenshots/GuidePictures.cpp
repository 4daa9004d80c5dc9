// The pictures of the user guide (docs/使用说明.md), taken from the real
// windows on Qt's offscreen platform while a user's road runs through them:
// the tables of this folder are opened, read, given result columns and keys,
// compared and de-duplicated by clicks on the controls, and the file and
// message dialogs are answered the way a user answers them.
//
//   guide_pictures [OUTPUT-FOLDER]     (default: ./guide-pictures)
//
// scripts/screenshots.sh writes them into docs/images. As a test it also
// checks that the road gives what the guide says: the fields listed, the
// result files written, the messages shown.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/Program.h"
#include "app/Shell.h"
#include "operations/Drivers.h"
#include "pages/PageBindings.h"
#include "ui/qt/QtToolkit.h"

namespace fs = std::filesystem;
using varnel::ui::QtToolkit;
using varnel::ui::WindowId;

namespace {

fs::path gOutput = "guide-pictures";
const fs::path kTables = VARNEL_GUIDE_TABLES;

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// What a shell command prints.
std::string output(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Answers the modal dialogs as they open: a file dialog takes the next path
// given, a message box is recorded (and pictured when a name is given) and
// answered with its first button (OK, or Yes).
class DialogAnswers : public QObject {
  public:
    DialogAnswers() {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] { answer(); });
        timer_.start();
    }
    void file(const fs::path& path) { files_.push_back(path); }
    void pictureNextMessage(const std::string& name) { pictureName_ = name; }
    const std::vector<std::string>& messages() const { return messages_; }
    std::string lastMessage() const { return messages_.empty() ? "" : messages_.back(); }
    bool filesUsed() const { return files_.empty(); }

  private:
    void answer() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) return;
        if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            if (files_.empty()) {
                dialog->reject();
                return;
            }
            // The file name is typed as a user types it: the whole path into
            // the name box (the folder view fills in later, on its own time).
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            if (!name) return;
            name->setText(q(files_.front().string()));
            // QFileDialog's own accept (protected there) runs through QDialog's.
            static_cast<QDialog*>(dialog)->accept();
            if (!dialog->isVisible()) files_.pop_front();
            return;
        }
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            messages_.push_back(box->text().toStdString());
            if (!pictureName_.empty()) {
                box->grab().save(q((gOutput / (pictureName_ + ".png")).string()));
                pictureName_.clear();
            }
            QAbstractButton* first = box->buttons().isEmpty() ? nullptr : box->buttons().first();
            if (box->button(QMessageBox::Yes)) first = box->button(QMessageBox::Yes);
            if (box->button(QMessageBox::Ok)) first = box->button(QMessageBox::Ok);
            if (first) first->click();
        }
    }

    QTimer timer_;
    std::deque<fs::path> files_;
    std::vector<std::string> messages_;
    std::string pictureName_;
};

class GuidePictures : public ::testing::Test {
  protected:
    void SetUp() override {
        run = fs::temp_directory_path() / ("varnel-guide-" + std::to_string(getpid()));
        fs::remove_all(run);
        fs::create_directories(run / "run");
        fs::create_directories(run / "out");
        // The tables are copied so that the road reads them where a user
        // keeps them, and the committed ones are never opened for writing.
        for (const auto& entry : fs::directory_iterator(kTables))
            if (entry.path().extension() != ".py" && entry.path().extension() != ".cpp" &&
                entry.path().filename() != "CMakeLists.txt")
                fs::copy_file(entry.path(), run / entry.path().filename());
        fs::create_directories(gOutput);
        varnel::ops::registerDrivers();
        toolkit = std::make_unique<QtToolkit>();
        shell = std::make_unique<varnel::app::Shell>(*toolkit, (run / "run").string());
        shell->bind(varnel::pages::allPageBindings((run / "run").string()));
        toolkit->loadWindow(WindowId::Main);
        QApplication::processEvents();
    }
    void TearDown() override {
        if (toolkit->widget(WindowId::Main)) toolkit->destroyWindow(WindowId::Main);
        fs::remove_all(run);
    }

    QWidget* control(const char* name) { return toolkit->control(WindowId::Main, name); }
    void click(const char* name) {
        QWidget* w = control(name);
        ASSERT_NE(w, nullptr) << name;
        ASSERT_TRUE(w->isEnabled()) << name;
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
        QApplication::processEvents();
    }
    // A double-click on a list's item, as a user adds a field to the result.
    void doubleClickItem(const char* list, int row) {
        auto* l = qobject_cast<QListWidget*>(control(list));
        ASSERT_NE(l, nullptr) << list;
        ASSERT_LT(row, l->count()) << list;
        const QPoint at = l->visualItemRect(l->item(row)).center();
        QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(l->viewport(), Qt::LeftButton, {}, at);
        QApplication::processEvents();
    }
    // Opens a drop-down (which fills it) and picks an item.
    void pick(const char* combo, int index) {
        auto* c = qobject_cast<QComboBox*>(control(combo));
        ASSERT_NE(c, nullptr) << combo;
        QTest::mouseClick(c, Qt::LeftButton);
        QApplication::processEvents();
        c->hidePopup();
        ASSERT_LT(index, c->count()) << combo;
        c->setCurrentIndex(index);
        QApplication::processEvents();
    }
    void tick(const char* box) {
        auto* b = qobject_cast<QCheckBox*>(control(box));
        ASSERT_NE(b, nullptr) << box;
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(8, b->height() / 2));
        QApplication::processEvents();
        ASSERT_TRUE(b->isChecked()) << box;
    }
    void typeInto(const char* edit, const char* text) {
        auto* e = qobject_cast<QLineEdit*>(control(edit));
        ASSERT_NE(e, nullptr) << edit;
        e->setText(QString::fromUtf8(text));
    }
    void picture(const std::string& name) {
        QApplication::processEvents();
        const QString path = q((gOutput / (name + ".png")).string());
        EXPECT_TRUE(toolkit->widget(WindowId::Main)->grab().save(path)) << path.toStdString();
    }
    int listCount(const char* list) { return toolkit->window(WindowId::Main).listCount(list); }

    fs::path run;
    std::unique_ptr<QtToolkit> toolkit;
    std::unique_ptr<varnel::app::Shell> shell;
};

TEST_F(GuidePictures, TheRoadOfEveryPage) {
    DialogAnswers answers;
    picture("intro");

    // Excel comparison: staff list against a month's pay.
    click("图形按钮3");
    answers.file(run / "员工名单.xls");
    click("打开表一");
    pick("组合框1", 0);
    click("读入表一");
    answers.file(run / "十一月工资.xls");
    click("打开表二");
    pick("组合框2", 0);
    click("读入表二");
    EXPECT_EQ(listCount("列表框1"), 4);
    EXPECT_EQ(listCount("列表框2"), 3);
    // A comparison before any result column is chosen: the page says what to do.
    pick("组合框3", 0);
    pick("组合框4", 0);
    answers.pictureNextMessage("mistake-no-columns");
    click("取交集");
    EXPECT_NE(answers.lastMessage().find("结果表中还没有数据列"), std::string::npos);
    for (int row = 0; row < 4; ++row) doubleClickItem("列表框1", row);
    EXPECT_EQ(listCount("列表框3"), 4);
    picture("excel-compare");
    answers.file(run / "out" / "未发工资.xls");
    answers.pictureNextMessage("excel-done");
    click("取表一不含表二");
    EXPECT_TRUE(answers.filesUsed());
    EXPECT_TRUE(fs::exists(run / "out" / "未发工资.xls"));
    EXPECT_NE(answers.lastMessage().find("对比完毕，保存完毕"), std::string::npos)
        << answers.lastMessage();

    // Text comparison: the same tables as GBK text files, three columns each.
    click("图形按钮2");
    typeInto("_t_编辑框1", "4");
    answers.file(run / "名单.csv");
    click("_t_读入表一");
    typeInto("_t_编辑框2", "3");
    answers.file(run / "工资.txt");
    click("_t_读入表二");
    EXPECT_EQ(listCount("_t_列表框5"), 4);
    EXPECT_EQ(listCount("_t_列表框7"), 3);
    doubleClickItem("_t_列表框5", 0);
    doubleClickItem("_t_列表框5", 1);
    doubleClickItem("_t_列表框7", 2);
    pick("_t_组合框7", 0);
    pick("_t_组合框6", 0);
    answers.file(run / "out" / "已发工资.csv");
    click("_t_取交集");
    EXPECT_TRUE(answers.filesUsed());
    const std::string paid = slurp(run / "out" / "已发工资.csv");
    EXPECT_NE(paid.find("张伟"), std::string::npos) << paid;
    picture("text-compare");

    // De-duplication: a customer list with rows entered twice.
    click("图形按钮4");
    answers.file(run / "客户.xls");
    click("打开去重复");
    pick("组合框5", 0);
    click("读入重复表");
    EXPECT_EQ(listCount("列表框4"), 4);
    picture("dedup");
    answers.file(run / "out" / "客户去重复.xls");
    click("去完全重复");
    EXPECT_TRUE(answers.filesUsed());
    EXPECT_TRUE(fs::exists(run / "out" / "客户去重复.xls"));
    EXPECT_NE(answers.lastMessage().find("删除完毕，保存成功"), std::string::npos)
        << answers.lastMessage();
    picture("dedup-done");

    click("图形按钮5");
    picture("about");

    // Reconciliation: the ledger against the bank's statement, keyed on
    // customer and contract number.
    click("图形按钮6");
    answers.file(run / "台账.xlsx");
    click("核对_打开表一");
    tick("核对_标题表一");
    click("核对_读入表一");
    answers.file(run / "银行流水.csv");
    click("核对_打开表二");
    tick("核对_标题表二");
    click("核对_读入表二");
    for (const char* list : {"核对_列表一", "核对_列表二"}) {
        doubleClickItem(list, 0);
        doubleClickItem(list, 1);
    }
    EXPECT_EQ(listCount("核对_比较列"), 3) << "金额, 日期, 经办人 by their titles";
    tick("核对_全角半角");
    typeInto("核对_容差", "0.01");
    picture("reconcile-ready");
    // The busy window over the page, taken while the reconciliation runs
    // (the busy window lets timers run as it is drawn).
    QTimer during;
    during.setInterval(0);
    bool duringTaken = false;
    QObject::connect(&during, &QTimer::timeout, [&] {
        QWidget* busy = toolkit->widget(WindowId::Busy);
        if (duringTaken || !busy || !busy->isVisible()) return;
        QWidget* top = toolkit->widget(WindowId::Main);
        QImage shot = top->grab().toImage();
        QPainter painter(&shot);
        painter.drawImage(busy->geometry().topLeft() - top->geometry().topLeft(),
                          busy->grab().toImage());
        painter.end();
        duringTaken = shot.save(q((gOutput / "reconcile-running.png").string()));
    });
    during.start();
    click("核对_开始核对");
    during.stop();
    EXPECT_TRUE(duringTaken);
    EXPECT_GT(toolkit->window(WindowId::Main).gridRowCount("核对_预览"), 0);
    picture("reconcile-done");
    answers.file(run / "out" / "十一月核对报告.xlsx");
    click("核对_保存报告");
    EXPECT_TRUE(answers.filesUsed());
    EXPECT_TRUE(fs::exists(run / "out" / "十一月核对报告.xlsx"));
    EXPECT_NE(answers.lastMessage().find("核对报告已保存"), std::string::npos)
        << answers.lastMessage();
    // The report opened with openpyxl: every count of its summary sheet is
    // the one the page shows.
    const std::string counts = output(
        "/usr/bin/python3 -c 'import sys, openpyxl\n"
        "s = openpyxl.load_workbook(sys.argv[1])[\"汇总\"]\n"
        "for a, b in s.iter_rows(min_col=1, max_col=2, values_only=True):\n"
        "    if type(b) is int: print(\"%s\\t%d\" % (a, b))' '" +
        (run / "out" / "十一月核对报告.xlsx").string() + "'");
    const std::pair<const char*, std::pair<const char*, int>> places[] = {
        {"表一行数", {"行数", 1}},
        {"表二行数", {"行数", 2}},
        {"键相同且一致（对）", {"键相同且一致（对）", 1}},
        {"键相同有差异（对）", {"键相同有差异（对）", 1}},
        {"仅表一（行）", {"仅本表（行）", 1}},
        {"仅表二（行）", {"仅本表（行）", 2}},
        {"表一重复键（个）", {"重复键（个）", 1}},
        {"表二重复键（个）", {"重复键（个）", 2}},
        {"表一重复键多出的行", {"重复键多出的行", 1}},
        {"表二重复键多出的行", {"重复键多出的行", 2}},
        {"表一空键（行）", {"空键（行）", 1}},
        {"表二空键（行）", {"空键（行）", 2}},
        {"表一有相近键的行", {"有相近键的行", 1}},
        {"表二有相近键的行", {"有相近键的行", 2}},
    };
    auto& w = toolkit->window(WindowId::Main);
    auto onPage = [&](const std::string& what, int column) {
        for (int r = 0; r < w.gridRowCount("核对_汇总"); ++r)
            if (w.gridCell("核对_汇总", r, 0) == what) return w.gridCell("核对_汇总", r, column);
        return std::string("(not on the page)");
    };
    int checked = 0, lines = 0;
    std::istringstream in(counts);
    for (std::string line; std::getline(in, line); ++lines) {
        const std::string what = line.substr(0, line.find('\t'));
        const std::string value = line.substr(line.find('\t') + 1);
        if (what.rfind("差异单元格：", 0) == 0) {
            EXPECT_EQ(onPage(what, 1), value) << what;
            ++checked;
        }
        for (const auto& [report, page] : places)
            if (what == report) {
                EXPECT_EQ(onPage(page.first, page.second), value) << what;
                ++checked;
            }
    }
    EXPECT_GE(lines, 16) << counts;
    EXPECT_EQ(checked, lines) << counts;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    varnel::app::useDefaultFont();
    ::testing::InitGoogleTest(&argc, argv);
    if (argc > 1) gOutput = argv[1];
    return RUN_ALL_TESTS();
}
