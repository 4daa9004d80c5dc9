// The text comparison page through the headless toolkit: text files in GBK
// and UTF-8 written at test time, read with typed column counts, compared,
// saved and read back; table one's repeats removed; the page cleared.
#include <fstream>

#include "PageFlow.h"
#include "TestSupport.h"
#include "app/Shell.h"

namespace varnel::pages::testing {
namespace {

using ui::Record;
using Lines = std::vector<std::string>;

// Writes `utf8` to `path` in GBK (through iconv), so the file is what a
// Chinese Windows program saves.
void writeGbk(const fs::path& path, const std::string& utf8) {
    // The UTF-8 copy stands beside the target as "<name>.utf8" while iconv reads it, and is
    // removed at the end so that the data folder holds just the GBK file.
    const fs::path plain = path.string() + ".utf8";
    test::writeFile(plain.string(), utf8);
    bool ok = false;
    std::string out = runCommand("iconv -f UTF-8 -t GBK " + quoteShell(plain.string()) + " > " +
                                     quoteShell(path.string()) + " 2>&1",
                                 &ok);
    // ASSERT_TRUE leaves only this helper, which is why the helper returns void; the test that
    // called it goes on unless it checks for itself.
    ASSERT_TRUE(ok) << out;
    fs::remove(plain);
}

// Gives each test both tables on disk, and steps that act as a user does: type a count, answer a
// file dialog, click a button. The dialog's answer is always queued before the click, because the
// click is what opens the dialog. The steps check that a control could be used; what the page then
// says is left to the tests.
class TextComparisonTest : public PageFlowTest {
  protected:
    void SetUp() override {
        PageFlowTest::SetUp();
        // Table one has six rows on seven text lines, since the quoted 说明 field holds a line
        // break; another quoted field holds a comma. Its keys are chosen for the comparisons: 002
        // twice, "A01 " with a trailing space against a01 in table two, and x9 in this table
        // alone. Table two has five rows, with 007 alone and lacking its second field. Changing a
        // row here changes the counts and expected rows in most tests below.
        fs::create_directories(data());
        // Table one, GBK with a title line: 编号,姓名,部门 (three columns).
        writeGbk(data() / "一.csv",
                 "编号,姓名,部门\r\n"
                 "001,张三,\"销售,北区\"\r\n"
                 "002,李四,财务\r\n"
                 "002,李四乙,财务\r\n"
                 "A01 ,王五,\"多行\r\n说明\"\r\n"
                 "x9,赵六,后勤\r\n");
        // Table two, UTF-8 with a byte-order mark, LF line ends, one ragged line.
        test::writeFile((data() / "二.txt").string(),
                        "\xEF\xBB\xBF代码,备注\n"
                        "002,文本二\n"
                        "a01,小写\n"
                        "007\n"
                        "001,一\n");
    }
    // The folder name has a space and Chinese characters, so each path built from it also tests
    // the quoting of shell commands and the handling of non-ASCII names.
    fs::path data() const { return dir / "数据 文件"; }
    std::string textStatus() { return w().caption("_t_状态标签"); }

    // Reads `file` as table one when `which` is 1 and as table two otherwise. Both buttons share
    // one open dialog, so the queued path belongs to whichever button is clicked next.
    void readText(int which, const fs::path& file, const std::string& count) {
        ASSERT_TRUE(tk.typeText(which == 1 ? "_t_编辑框1" : "_t_编辑框2", count));
        tk.scriptFileDialog("_t_通用对话框1", file.string());
        ASSERT_TRUE(tk.click(which == 1 ? "_t_读入表一" : "_t_读入表二"));
    }
    // The counts 3 and 2 are the files' own, so these reads raise no message. Several tests depend
    // on that and compare messages() without clearing the records first.
    void readBoth() {
        readText(1, data() / "一.csv", "3");
        readText(2, data() / "二.txt", "2");
    }
    // Reduces the list entries to their field names, in list order, so that tests need not know
    // how an entry is worded.
    Lines items(const char* list) {
        Lines out;
        for (int i = 0; i < w().listCount(list); ++i)
            out.push_back(fieldOfItem(w().listItem(list, i)));
        return out;
    }
    // Double-clicks the first entry whose field name matches and stops there. A field that is
    // missing fails the test with its name instead of passing unnoticed.
    void add(const char* list, const std::string& field) {
        for (int i = 0; i < w().listCount(list); ++i)
            if (fieldOfItem(w().listItem(list, i)) == field) {
                ASSERT_TRUE(tk.doubleClickItem(list, i));
                return;
            }
        FAIL() << field << " not in " << list;
    }
    // Both keys are set to F1, so this works only for tables read without titles. The save dialog
    // is answered before the click, and whether the comparison succeeded is for the caller to
    // check.
    void compare(const char* button, const fs::path& file) {
        pickKey("_t_组合框7", "F1");
        pickKey("_t_组合框6", "F1");
        tk.scriptFileDialog("_t_通用对话框2", file.string());
        ASSERT_TRUE(tk.click(button));
    }
};

// One kind of comparison with the columns to choose and the rows expected back. The columns are
// added in the order given, which is also the order of the result's columns.
struct TextRoad {
    const char* name;
    const char* button;
    std::vector<std::pair<const char*, const char*>> columns;  // list, field
    const char* sheet;
    Lines rows;  // header first, cells joined by tabs
};
// Found by GoogleTest through its argument type; without it a failing case would print the raw
// bytes of the struct.
void PrintTo(const TextRoad& c, std::ostream* os) {
    *os << c.name;
}

class TextRoadTest : public TextComparisonTest,
                     public ::testing::WithParamInterface<std::tuple<TextRoad, const char*>> {};

// Runs each comparison once for each file format, nine cases in all, and expects the same rows
// back whatever the format.
TEST_P(TextRoadTest, WritesTheRowsItShould) {
    const auto& [c, extension] = GetParam();
    readBoth();
    for (auto [list, field] : c.columns) add(list, field);
    const fs::path file = out(std::string("结果.") + extension);
    // Drops what the reads recorded, so that the single message expected below can only come from
    // the comparison.
    tk.clearRecords();
    compare(c.button, file);
    // The header is not a result row: the intersection lists five lines, so the page must say 共 4
    // 行.
    const std::string count = "共 " + std::to_string(c.rows.size() - 1) + " 行";
    EXPECT_EQ(textStatus(), "对比完毕，保存完毕，" + count);
    EXPECT_EQ(messages(), Lines{"对比完毕，保存完毕！" + count + "，已写入 " +
                                file.filename().string() + "。"});
    // Only the .xls result has a named sheet to look for; for csv and txt the name is left empty.
    EXPECT_EQ(readBack(file, std::string(extension) == "xls" ? c.sheet : ""), c.rows);
}

const TextRoad kTextRoads[] = {
    // Keys compare as text: "001" matches "001", "A01 " matches "a01", and
    // the title lines match nothing; repeated 002 gives one row per pair.
    {"intersection",
     "_t_取交集",
     {{"_t_列表框5", "F2"}, {"_t_列表框5", "F3"}, {"_t_列表框7", "F2"}},
     "表一表二共有数",
     {"表一.F2\tF3\t表二.F2", "张三\t销售,北区\t一", "李四\t财务\t文本二", "李四乙\t财务\t文本二",
      "王五\t多行\\n说明\t小写"}},
    {"table_one_difference",
     "_t_取表一不含表二",
     {{"_t_列表框5", "F1"}, {"_t_列表框5", "F2"}},
     "表一中不含表二数",
     {"F1\tF2", "编号\t姓名", "x9\t赵六"}},
    {"table_two_difference",
     "_t_取表二不含表一",
     {{"_t_列表框7", "F1"}, {"_t_列表框7", "F2"}},
     "表二中不含表一数",
     {"F1\tF2", "代码\t备注", "007\t"}},
};

INSTANTIATE_TEST_SUITE_P(Files, TextRoadTest,
                         ::testing::Combine(::testing::ValuesIn(kTextRoads),
                                            ::testing::Values("xls", "csv", "txt")),
                         [](const auto& info) {
                             // GoogleTest takes only letters, digits and underscores in a case
                             // name, hence the ASCII names and the underscore, as in
                             // "intersection_xls".
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param);
                         });

TEST_F(TextComparisonTest, ColumnCountCutsWidensOrFollowsTheFile) {
    struct Case {
        const char* count;
        Lines fields;
    };
    // The file has three columns: 2 cuts the last, 5 adds two, and both 0 and an empty box take
    // the file's own number.
    for (const Case& c : {Case{"2", {"F1", "F2"}}, Case{"5", {"F1", "F2", "F3", "F4", "F5"}},
                          Case{"0", {"F1", "F2", "F3"}}, Case{"", {"F1", "F2", "F3"}}}) {
        SCOPED_TRACE(std::string("count '") + c.count + "'");
        // The table has to go before each round, since a second read into a table that is there
        // fails.
        tk.click("_t_清空全部");
        tk.clearRecords();
        readText(1, data() / "一.csv", c.count);
        EXPECT_EQ(items("_t_列表框5"), c.fields);
        // A count other than the file's is said; the file's own is not.
        EXPECT_EQ(messages().size(), c.fields.size() == 3 ? 0u : 1u);
    }
}

// The file is described in the run folder: a schema.ini the user keeps
// beside it is neither changed nor read, and none is written where there is
// none.
TEST_F(TextComparisonTest, TheUsersFolderGetsNoDescription) {
    // This description contradicts the file: it claims titles and tabs. If it were used, the
    // comma-separated fields would not come out as F1, F2 and F3.
    const std::string ini =
        "[其他.csv]\r\nColNameHeader=True\r\nFormat=TabDelimited\r\n"
        "[一.csv]\r\nColNameHeader=True\r\nFormat=TabDelimited\r\n";
    test::writeFile((data() / "schema.ini").string(), ini);
    readText(1, data() / "一.csv", "3");
    EXPECT_EQ(items("_t_列表框5"), (Lines{"F1", "F2", "F3"}));
    EXPECT_EQ(test::readFile((data() / "schema.ini").string()), ini);
    // The second half starts without a schema.ini and reads again, to show that the read does not
    // leave one behind.
    fs::remove(data() / "schema.ini");
    tk.click("_t_清空全部");
    readText(1, data() / "一.csv", "3");
    EXPECT_FALSE(fs::exists(data() / "schema.ini"));
}

TEST_F(TextComparisonTest, FolderThatCannotTakeTheDescriptionIsReadAnyway) {
    // schema.ini cannot be written where a folder of that name stands, for
    // any user; the description goes to the run directory instead.
    fs::create_directories(data() / "schema.ini");
    const std::string before = test::readFile((data() / "一.csv").string());
    // A count of 2 for three columns raises exactly one known message, so a complaint about the
    // description would show up as a second one.
    readText(1, data() / "一.csv", "2");
    // Only the word on the column count, nothing on the description.
    ASSERT_EQ(messages().size(), 1u);
    // rfind with position 0 tests whether the text starts with these words; the rest of the
    // message is left open.
    EXPECT_EQ(messages()[0].rfind("注意：文件第一行有 3 列", 0), 0u) << messages()[0];
    EXPECT_EQ(items("_t_列表框5"), (Lines{"F1", "F2"}));
    EXPECT_TRUE(fs::is_directory(data() / "schema.ini"));
    EXPECT_EQ(test::readFile((data() / "一.csv").string()), before);
}

TEST_F(TextComparisonTest, ReadingAgainFailsAndListsTheTableThatIsThere) {
    readText(1, data() / "一.csv", "3");
    tk.clearRecords();
    // The second file has two columns, so the three fields expected below can only be those of the
    // table read first.
    readText(1, data() / "二.txt", "2");
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].rfind("读入失败！", 0), 0u) << messages()[0];
    EXPECT_EQ(items("_t_列表框5"), (Lines{"F1", "F2", "F3"}));
    // A failed read must leave the button usable, or the user could not try again.
    EXPECT_TRUE(w().isEnabled("_t_读入表一"));
}

// A long read draws its row count in the busy window while it runs, and
// only while the busy window shows.
TEST_F(TextComparisonTest, LongReadShowsItsRowCountInTheBusyWindow) {
    std::string lines;
    for (int i = 0; i < 20000; ++i)
        lines += "K" + std::to_string(i) + ",名字" + std::to_string(i) + "\r\n";
    test::writeFile((data() / "长.csv").string(), lines);
    tk.clearRecords();
    readText(1, data() / "长.csv", "2");
    Lines shown;
    bool busy = false;
    // The records are in the order things happened, so a flag switched by BusyShown and BusyClosed
    // tells whether the window was up at each redraw.
    for (const Record& r : tk.records()) {
        if (r.kind == Record::Kind::BusyShown) busy = true;
        if (r.kind == Record::Kind::BusyClosed) busy = false;
        if (r.kind == Record::Kind::Refreshed) {
            EXPECT_TRUE(busy) << r.text;
            shown.push_back(r.text);
        }
    }
    ASSERT_FALSE(shown.empty());
    // The first count drawn is 8,192, well below the 20,000 rows in the file. A file shorter than
    // that would give this test nothing to see.
    EXPECT_EQ(shown.front(), "已读入 8,192 行");
    // The last busy record must be a close, so the window does not outlive the read.
    EXPECT_FALSE(busy);
    EXPECT_EQ(messages(), (Lines{}));
    EXPECT_EQ(items("_t_列表框5"), (Lines{"F1", "F2"}));
}

TEST_F(TextComparisonTest, CancelledOpenDialogChangesNothing) {
    // An empty optional stands for the user pressing Cancel in the dialog.
    tk.scriptFileDialog("_t_通用对话框1", std::nullopt);
    ASSERT_TRUE(tk.click("_t_读入表一"));
    EXPECT_TRUE(tk.records().size() <= 1u);
    // The results database must not be created before a file has actually been chosen.
    EXPECT_FALSE(fs::exists(fs::path(runDir()) / "结果表.mdb"));
}

TEST_F(TextComparisonTest, RemovingTableOneRepeatsKeepsFirstOccurrencesInFileOrder) {
    ASSERT_TRUE(tk.click("_t_去所选重复"));  // no file chosen yet: nothing at all
    EXPECT_TRUE(messages().empty());
    readBoth();
    // Tables are read now but no column is selected, so this click gets a message, where the one
    // before any read got none.
    ASSERT_TRUE(tk.click("_t_去所选重复"));
    EXPECT_EQ(messages(), Lines{"还没有在列表框里选中要操作的列"});
    tk.clearRecords();
    const std::string result = (fs::path(runDir()) / "结果表.mdb").string();
    // Table one and the tables beside it stay as they were (the rows may
    // only now be written into the file: the engine held them in memory).
    const std::string tableOne = "select * from 表一",
                      tables = "select name from sqlite_schema order by name";
    const Lines before = test::queryLines(result, tableOne);
    const Lines tablesBefore = test::queryLines(result, tables);
    ASSERT_EQ(before.size(), 7u);                     // the field names and six rows
    // F3 holds 财务 twice, for 李四 and 李四乙. The first stays and the second goes, which makes the six
    // rows five; the title line counts as a row of its own.
    ASSERT_TRUE(tk.selectListItem("_t_列表框5", 2));  // F3: 部门
    const fs::path file = out("去重 结果.csv");
    tk.scriptFileDialog("_t_通用对话框3", file.string());
    ASSERT_TRUE(tk.click("_t_去所选重复"));
    EXPECT_EQ(messages(), Lines{"删除完毕，保存成功！共 6 行，保留 5 行，已写入 去重 结果.csv。"});
    EXPECT_EQ(textStatus(), "去除重复项完毕，共 6 行，保留 5 行，已写入 去重 结果.csv");
    EXPECT_EQ(readBack(file),
              (Lines{"F1\tF2\tF3", "编号\t姓名\t部门", "001\t张三\t销售,北区", "002\t李四\t财务",
                     "A01 \t王五\t多行\\n说明", "x9\t赵六\t后勤"}));
    // The removal works on a copy: table one and the list of tables beside it must be the same as
    // before the click.
    EXPECT_EQ(test::queryLines(result, tableOne), before);
    EXPECT_EQ(test::queryLines(result, tables), tablesBefore);
    EXPECT_TRUE(fs::exists(fs::path(runDir()) / "去重复.mdb"));
}

TEST_F(TextComparisonTest, RemovingRepeatsIntoAnUnwritableFolderIsReported) {
    readBoth();
    ASSERT_TRUE(tk.selectListItem("_t_列表框5", 0));
    // No ordinary file can be created under /proc, not even by root, so this save fails whoever
    // runs the tests.
    tk.scriptFileDialog("_t_通用对话框3", "/proc/varnel-no-such-folder/x.csv");
    ASSERT_TRUE(tk.click("_t_去所选重复"));
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].rfind("去除重复项失败", 0), 0u) << messages()[0];
}

TEST_F(TextComparisonTest, ClearingEmptiesListsAndKeepsColumnCounts) {
    readBoth();
    // A field is added and a key picked first, so that there is a choice to clear as well as the
    // lists the reads filled.
    add("_t_列表框5", "F1");
    pickKey("_t_组合框7", "F1");
    ASSERT_TRUE(tk.click("_t_清空全部"));
    for (const char* list : {"_t_列表框5", "_t_列表框6", "_t_列表框7"})
        EXPECT_EQ(w().listCount(list), 0) << list;
    for (const char* combo : {"_t_组合框7", "_t_组合框6"}) EXPECT_EQ(w().comboCount(combo), 0);
    // The typed counts outlast the clearing, so the same files can be read again without typing
    // them anew.
    EXPECT_EQ(w().editText("_t_编辑框1"), "3");
    EXPECT_EQ(w().editText("_t_编辑框2"), "2");
    // Clearing also deletes the working databases, along with the .ldb lock files that may stand
    // beside them.
    for (const char* f : {"结果表.mdb", "结果表.ldb", "去重复.mdb", "去重复.ldb"})
        EXPECT_FALSE(fs::exists(fs::path(runDir()) / f)) << f;
}

TEST_F(TextComparisonTest, StatusTextsLandOnTheTextPageLabel) {
    const std::string excelStatus = status();
    readBoth();
    add("_t_列表框5", "F1");
    EXPECT_EQ(textStatus(), "当前状态：添加成功！");
    pickKey("_t_组合框7", "F1");
    pickKey("_t_组合框6", "F1");
    tk.scriptFileDialog("_t_通用对话框2", std::nullopt);
    ASSERT_TRUE(tk.click("_t_取交集"));
    EXPECT_EQ(textStatus(), "当前状态：用户已取消！");
    // A column of table two in the result makes the table one difference impossible, so the click
    // is refused with a message before any save dialog is needed.
    add("_t_列表框7", "F2");
    ASSERT_TRUE(tk.click("_t_取表一不含表二"));
    EXPECT_EQ(messages(), Lines{"用此方法时，结果表中不能含表二的数据列"});
    EXPECT_EQ(textStatus(), "当前状态：结果表中有另一个表的列，未对比");
    EXPECT_EQ(status(), excelStatus) << "the Excel page's line is its own";
    EXPECT_FALSE(fs::exists(out("r.csv")));
}

TEST_F(TextComparisonTest, CommandLineWritesTheSameFileAsThePage) {
    readBoth();
    // The button adds table one's fields in file order, and the command line below names them in
    // that same order; otherwise the two files would differ.
    ASSERT_TRUE(tk.click("_t_按钮6"));  // every field of table one
    compare("_t_取交集", out("页面.csv"));
    ASSERT_EQ(messages(), Lines{"对比完毕，保存完毕！共 4 行，已写入 页面.csv。"});
    bool ok = false;
    const std::string said = runCommand(
        std::string(VARNEL_CLI_PATH) + " compare " + quoteShell((data() / "一.csv").string()) +
            " " + quoteShell((data() / "二.txt").string()) +
            " --count1 3 --count2 2 --key1 F1 --key2 F1 --mode common"
            " --columns 表一.F1,表一.F2,表一.F3 -o " +
            quoteShell(out("命令行.csv").string()) + " 2>&1",
        &ok);
    ASSERT_TRUE(ok) << said;
    // The files are compared byte for byte, so encoding, quoting and line ends have to agree as
    // well as the rows.
    EXPECT_EQ(test::readFile(out("命令行.csv").string()), test::readFile(out("页面.csv").string()));
}

// ---- A result never goes into a file the page reads from ----

TEST_F(TextComparisonTest, SourceFilesAreRefusedAsTargetsBeforeAnythingIsWritten) {
    readBoth();
    add("_t_列表框5", "F2");
    // The link has another name in another folder but leads to table one's file, so comparing path
    // texts alone would not catch it.
    fs::create_symlink(data() / "一.csv", out("别名.csv"));
    const std::string one = test::readFile((data() / "一.csv").string()),
                      two = test::readFile((data() / "二.txt").string());
    struct Case {
        fs::path target;
        const char* table;
    };
    for (const Case& c : {Case{data() / "一.csv", "表一"}, Case{out("别名.csv"), "表一"},
                          Case{data() / "二.txt", "表二"}}) {
        SCOPED_TRACE(c.target.filename().string());
        tk.clearRecords();
        compare("_t_取交集", c.target);
        // The refusal has to come before the question about replacing, as a yes there would cost
        // the user the source file.
        EXPECT_TRUE(tk.recordsOf(Record::Kind::Question).empty()) << "refused, not asked";
        EXPECT_EQ(textStatus(), "当前状态：不能保存到读入的源文件，未保存！");
        ASSERT_EQ(messages().size(), 1u);
        EXPECT_NE(messages()[0].find(std::string("正在对比的") + c.table), std::string::npos)
            << messages()[0];
        EXPECT_NE(messages()[0].find("另选一个文件名"), std::string::npos) << messages()[0];
    }
    // The removal of table one's repeats refuses them too.
    ASSERT_TRUE(tk.selectListItem("_t_列表框5", 0));
    tk.clearRecords();
    tk.scriptFileDialog("_t_通用对话框3", (data() / "一.csv").string());
    ASSERT_TRUE(tk.click("_t_去所选重复"));
    EXPECT_TRUE(tk.recordsOf(Record::Kind::Question).empty());
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_NE(messages()[0].find("正在对比的表一"), std::string::npos) << messages()[0];
    EXPECT_EQ(test::readFile((data() / "一.csv").string()), one);
    EXPECT_EQ(test::readFile((data() / "二.txt").string()), two);
}

TEST_F(TextComparisonTest, ReplacingAnotherExistingFileIsAskedWithNoAsTheDefault) {
    readBoth();
    add("_t_列表框5", "F2");
    test::writeFile(out("旧.csv").string(), "keep me\r\n");
    // Each save asks once and needs its own scripted answer: one for the comparison, one for the
    // removal of repeats.
    tk.scriptQuestion(false);
    compare("_t_取交集", out("旧.csv"));
    tk.scriptFileDialog("_t_通用对话框3", out("旧.csv").string());
    tk.scriptQuestion(false);
    ASSERT_TRUE(tk.selectListItem("_t_列表框5", 0));
    ASSERT_TRUE(tk.click("_t_去所选重复"));
    const auto questions = tk.recordsOf(Record::Kind::Question);
    ASSERT_EQ(questions.size(), 2u);
    for (const Record& q : questions) {
        EXPECT_EQ(q.text, "文件“旧.csv”已经存在，要用这次的结果替换它吗？");
        EXPECT_FALSE(q.yesIsDefault) << "Enter keeps the file";
    }
    EXPECT_EQ(readBack(out("旧.csv")), Lines{"keep me"});
}

// ---- The page's own status line ----

TEST_F(TextComparisonTest, StatusLineCountsTheRowsOfEachTableAndWarnsOfColumnCounts) {
    // An empty warning marks a count that fits the file. The row count stays at 6 in all cases,
    // since the typed number changes columns and not rows.
    struct Case {
        const char* count;
        const char* warning;
    };
    for (const Case& c :
         {Case{"3", ""}, Case{"0", ""},
          Case{"1",
               "注意：文件第一行有 3 列，输入的列数是 1，只读入了前 1 列；要读入全部列，请清除后"
               "把列数改为 3 再读入。"},
          Case{"5", "注意：文件第一行只有 3 列，输入的列数是 5，F4～F5 是补出的空列。"},
          Case{"4", "注意：文件第一行只有 3 列，输入的列数是 4，F4 是补出的空列。"}}) {
        SCOPED_TRACE(c.count);
        tk.click("_t_清空全部");
        tk.clearRecords();
        readText(1, data() / "一.csv", c.count);
        const bool warned = *c.warning != 0;
        EXPECT_EQ(textStatus(), std::string("当前状态：表一读入成功！表一 共 6 行。") +
                                    (warned ? "列数与文件不符！" : ""));
        EXPECT_EQ(messages(), warned ? Lines{c.warning} : Lines{});
    }
    // Table one is still there from the last round, so the status line now gives both tables'
    // rows.
    readText(2, data() / "二.txt", "2");
    EXPECT_EQ(textStatus(), "当前状态：表二读入成功！表一 共 6 行，表二 共 5 行。");
    tk.clearRecords();
    readText(2, data() / "二.txt", "2");  // 表二 is there already
    EXPECT_EQ(textStatus(), "当前状态：表二读入失败！");
}

TEST_F(TextComparisonTest, PageSwitchAsksForTheTablesAgain) {
    app::Shell shell(tk, runDir());
    shell.bind(allPageBindings(runDir()));
    readBoth();
    // Leaves the text page for another and comes back; on return the lists are empty and the
    // status asks for both files.
    ASSERT_TRUE(tk.click("图形按钮3"));
    ASSERT_TRUE(tk.click("图形按钮2"));
    EXPECT_NE(textStatus().find("请重新读入表一和表二"), std::string::npos) << textStatus();
    EXPECT_EQ(w().listCount("_t_列表框5"), 0);
    EXPECT_EQ(w().listCount("_t_列表框7"), 0);
    // Reading again works without clearing first, which shows that the page switch dropped the old
    // tables.
    readBoth();
    EXPECT_EQ(items("_t_列表框5"), (Lines{"F1", "F2", "F3"}));
    EXPECT_EQ(textStatus(), "当前状态：表二读入成功！表一 共 6 行，表二 共 5 行。");
}

TEST_F(TextComparisonTest, FirstLineAsTitlesNamesTheFieldsAndHeadsTheResult) {
    ASSERT_FALSE(w().isChecked("_t_标题复选框")) << "off at start";
    // The box is ticked before the reads because it decides whether the first line becomes field
    // names or a row. Each table then counts one row fewer, 5 and 4 in place of 6 and 5.
    ASSERT_TRUE(tk.tick("_t_标题复选框", true));
    readBoth();
    EXPECT_EQ(items("_t_列表框5"), (Lines{"编号", "姓名", "部门"}));
    EXPECT_EQ(items("_t_列表框7"), (Lines{"代码", "备注"}));
    EXPECT_EQ(textStatus(), "当前状态：表二读入成功！表一 共 5 行，表二 共 4 行。");
    add("_t_列表框5", "姓名");
    add("_t_列表框7", "备注");
    // The keys are picked here by title, as compare() looks for F1, which does not exist in tables
    // read with titles.
    pickKey("_t_组合框7", "编号");
    pickKey("_t_组合框6", "代码");
    tk.scriptFileDialog("_t_通用对话框2", out("有标题.csv").string());
    ASSERT_TRUE(tk.click("_t_取交集"));
    EXPECT_EQ(readBack(out("有标题.csv")),
              (Lines{"姓名\t备注", "张三\t一", "李四\t文本二", "李四乙\t文本二", "王五\t小写"}));
}

}  // namespace
}  // namespace varnel::pages::testing
