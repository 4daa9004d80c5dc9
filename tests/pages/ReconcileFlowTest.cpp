// The reconciliation page driven through the headless toolkit: tables of
// every kind read, keys chosen in order, the columns compared edited, the
// buttons that work only when their step makes sense, every failure's
// message, and a run whose summary and report are those of varnel-cli on
// the same files.
#include <fstream>
#include <map>
#include <regex>

#include "PageFlow.h"
#include "operations/Import.h"
#include "operations/Statements.h"
#include "pages/reconcile/ReconcilePage.h"

namespace varnel::pages::testing {
namespace {

constexpr const char* kStatus = "核对_状态标签";

class ReconcileFlowTest : public PageFlowTest {
  protected:
    static void SetUpTestSuite() {
        PageFlowTest::SetUpTestSuite();
        bool ok = false;
        const std::string out = runCommand(
            "/usr/bin/python3 " + quoteShell(VARNEL_PAGES_TEST_DIR "/reconcile_fixtures.py") + " " +
                quoteShell(tables().string()) + " 2>&1",
            &ok);
        ASSERT_TRUE(ok) << out;
    }
    static void TearDownTestSuite() {
        fs::remove_all(tables());
        PageFlowTest::TearDownTestSuite();
    }
    static fs::path tables() { return fixtures() / "reconcile"; }

    void SetUp() override {
        PageFlowTest::SetUp();
        // The page is reached by its button, as a user does (the pages take
        // note of the switch; the frame's own switching is the shell's).
        ASSERT_TRUE(tk.click("图形按钮6"));
    }

    std::string status() { return w().caption(kStatus); }
    static const ReconcileTableControls& side(int which) {
        return which == 1 ? kReconcileOne : kReconcileTwo;
    }

    // 打开表N with `file`, the sheet `sheet` picked when given.
    void open(int which, const fs::path& file, const std::string& sheet = {}) {
        tk.scriptFileDialog("核对_打开对话框", file.string());
        ASSERT_TRUE(tk.click(side(which).open));
        if (!sheet.empty()) {
            const int index = itemIndex(side(which).sheets, sheet);
            ASSERT_GE(index, 0) << sheet << " not listed";
            ASSERT_TRUE(tk.pickComboItem(side(which).sheets, index));
        }
    }
    // 读入表N, the first row as titles or not.
    void read(int which, bool titles) {
        ASSERT_TRUE(tk.tick(side(which).titles, titles));
        ASSERT_TRUE(tk.click(side(which).read));
    }
    // The field list's items.
    std::vector<std::string> items(const char* list) {
        std::vector<std::string> out;
        for (int i = 0; i < w().listCount(list); ++i) out.push_back(w().listItem(list, i));
        return out;
    }
    // Double-clicks the column `f` ("F3") of table N's field list.
    void toggleKey(int which, const std::string& f) {
        const char* list = side(which).fields;
        for (int i = 0; i < w().listCount(list); ++i) {
            const std::string item = w().listItem(list, i);
            const size_t at = item.find(f + " ");
            if (item == f || (at != std::string::npos && (at == 0 || item[at - 1] == ' '))) {
                ASSERT_TRUE(tk.doubleClickItem(list, i));
                return;
            }
        }
        FAIL() << f << " not in " << list;
    }
    // Both sample tables read with titles, keyed on 客户编号 + 合同号.
    void readLedgerAndBank() {
        open(1, tables() / "台账.xlsx", "台账");
        read(1, true);
        open(2, tables() / "银行.csv");
        read(2, true);
        for (int which : {1, 2}) {
            toggleKey(which, "F1");
            toggleKey(which, "F2");
        }
    }
    // The summary grid: what -> (table one, table two).
    std::map<std::string, std::pair<std::string, std::string>> summary() {
        std::map<std::string, std::pair<std::string, std::string>> lines;
        for (int r = 0; r < w().gridRowCount("核对_汇总"); ++r)
            lines[w().gridCell("核对_汇总", r, 0)] = {w().gridCell("核对_汇总", r, 1),
                                                      w().gridCell("核对_汇总", r, 2)};
        return lines;
    }
    std::vector<std::string> column(const char* grid, int c) {
        std::vector<std::string> cells;
        for (int r = 0; r < w().gridRowCount(grid); ++r) cells.push_back(w().gridCell(grid, r, c));
        return cells;
    }
    std::string lastMessage() {
        const std::vector<std::string> all = messages();
        return all.empty() ? std::string() : all.back();
    }
};

// A fresh page: only the open buttons work, and the status line says what
// to do first.
TEST_F(ReconcileFlowTest, StartsWithOnlyTheOpenButtons) {
    for (const char* b : {"核对_打开表一", "核对_打开表二", "核对_清空"})
        EXPECT_TRUE(w().isEnabled(b)) << b;
    for (const char* b : {"核对_读入表一", "核对_读入表二", "核对_开始核对", "核对_保存报告",
                          "核对_打开报告", "核对_看差异", "核对_看仅表一", "核对_看仅表二"})
        EXPECT_FALSE(w().isEnabled(b)) << b;
    EXPECT_FALSE(tk.click("核对_开始核对"));
}

// A workbook offers its sheets, a GBK text file none; each table's line
// says what was read: the file, the sheet, the rows and the encoding found;
// the field lists show titles beside F-names, or the first row's values.
TEST_F(ReconcileFlowTest, ReadsWorkbooksAndTextFilesOfEveryKind) {
    open(1, tables() / "台账.xlsx");
    EXPECT_EQ(w().comboCount("核对_组合框1"), 2);
    EXPECT_EQ(w().comboText("核对_组合框1"), "台账") << "the first sheet is picked";
    EXPECT_TRUE(w().isEnabled("核对_读入表一"));
    read(1, true);
    EXPECT_EQ(items("核对_列表一"),
              (std::vector<std::string>{"F1 客户编号", "F2 合同号", "F3 客户名称", "F4 金额",
                                        "F5 日期", "F6 经办人"}));
    EXPECT_EQ(w().caption("核对_表一信息"), "表一：台账.xlsx，台账，共 41 行");

    open(2, tables() / "银行.csv");
    EXPECT_EQ(w().comboCount("核对_组合框2"), 0);
    EXPECT_FALSE(w().isEnabled("核对_组合框2"));
    read(2, false);
    EXPECT_EQ(w().listItem("核对_列表二", 0), "F1 客户编号") << "the first row beside the F-name";
    EXPECT_NE(w().caption("核对_表二信息").find("共 42 行，编码 GB18030"), std::string::npos)
        << w().caption("核对_表二信息");
    // Read again with titles: the same table replaced, one row fewer.
    read(2, true);
    EXPECT_NE(w().caption("核对_表二信息").find("共 41 行"), std::string::npos);
    EXPECT_EQ(w().listItem("核对_列表二", 2), "F3 户名");
    EXPECT_TRUE(messages().empty()) << lastMessage();
    EXPECT_NE(status().find("双击选择键列"), std::string::npos) << status();
}

// Keys are chosen in the order of the double-clicks, marked ①②; a second
// double-click takes one back and the others move up. 开始核对 works only
// with as many keys on both sides.
TEST_F(ReconcileFlowTest, KeysAreChosenInOrderAndMustBeAsManyOnBothSides) {
    open(1, tables() / "台账.xlsx", "台账");
    read(1, true);
    open(2, tables() / "银行.csv");
    read(2, true);
    toggleKey(1, "F2");
    toggleKey(1, "F1");
    EXPECT_EQ(w().listItem("核对_列表一", 0), "② F1 客户编号");
    EXPECT_EQ(w().listItem("核对_列表一", 1), "① F2 合同号");
    toggleKey(2, "F1");
    EXPECT_FALSE(w().isEnabled("核对_开始核对"));
    EXPECT_NE(status().find("表一选了 2 列作键，表二选了 1 列"), std::string::npos) << status();
    toggleKey(1, "F2");
    EXPECT_EQ(w().listItem("核对_列表一", 0), "① F1 客户编号");
    EXPECT_EQ(w().listItem("核对_列表一", 1), "F2 合同号");
    EXPECT_TRUE(w().isEnabled("核对_开始核对"));
    EXPECT_NE(status().find("可以点“开始核对”"), std::string::npos) << status();
}

// The columns compared are proposed by title, key columns aside; a column
// moves to 不比较的列 and back; two columns of different titles are paired
// by hand.
TEST_F(ReconcileFlowTest, ComparedColumnsAreProposedAndEdited) {
    readLedgerAndBank();
    const std::vector<std::string> proposed = items("核对_比较列");
    EXPECT_EQ(proposed, (std::vector<std::string>{"F4 金额 = F4 金额", "F5 日期 = F5 日期",
                                                  "F6 经办人 = F6 经办人"}));
    ASSERT_TRUE(tk.selectListItem("核对_比较列", 1));
    ASSERT_TRUE(tk.click("核对_不比较"));
    EXPECT_EQ(items("核对_不比较列"), (std::vector<std::string>{"F5 日期 = F5 日期"}));
    EXPECT_EQ(w().listCount("核对_比较列"), 2);
    ASSERT_TRUE(tk.selectListItem("核对_列表一", 2));
    ASSERT_TRUE(tk.selectListItem("核对_列表二", 2));
    ASSERT_TRUE(tk.click("核对_配对"));
    EXPECT_EQ(w().listItem("核对_比较列", 2), "F3 客户名称 = F3 户名");
    // A key change proposes again, the column left out staying out.
    toggleKey(1, "F2");
    toggleKey(2, "F2");
    toggleKey(1, "F2");
    toggleKey(2, "F2");
    EXPECT_EQ(items("核对_不比较列"), (std::vector<std::string>{"F5 日期 = F5 日期"}));
    EXPECT_EQ(w().listCount("核对_比较列"), 2);
    ASSERT_TRUE(tk.doubleClickItem("核对_不比较列", 0));
    EXPECT_EQ(w().listCount("核对_比较列"), 3);
    EXPECT_EQ(w().listCount("核对_不比较列"), 0);
}

// Every refusal says what to do and changes nothing.
TEST_F(ReconcileFlowTest, FailuresSayWhatToDo) {
    // A file of another kind.
    std::ofstream(dir / "说明.docx") << "x";
    open(1, dir / "说明.docx");
    EXPECT_NE(lastMessage().find("只能读入 .xls、.xlsx 工作簿或 .csv、.txt 文本文件"),
              std::string::npos)
        << lastMessage();
    EXPECT_FALSE(w().isEnabled("核对_读入表一"));
    // A workbook whose bytes are not a workbook.
    std::ofstream(dir / "坏.xls") << "not a workbook at all";
    tk.scriptFileDialog("核对_打开对话框", (dir / "坏.xls").string());
    ASSERT_TRUE(tk.click("核对_打开表一"));
    EXPECT_NE(status().find("打开失败"), std::string::npos) << status();
    // A text file that is gone by the time it is read.
    std::ofstream(dir / "临时.csv") << "a,b\r\n1,2\r\n";
    open(2, dir / "临时.csv");
    fs::remove(dir / "临时.csv");
    read(2, false);
    EXPECT_NE(lastMessage().find("读入失败"), std::string::npos) << lastMessage();
    EXPECT_EQ(w().caption("核对_表二信息"), "表二：读入失败");
    EXPECT_EQ(w().listCount("核对_列表二"), 0);
    // Pairing with nothing selected.
    open(1, tables() / "台账.xlsx", "台账");
    read(1, true);
    open(2, tables() / "银行.csv");
    read(2, true);
    ASSERT_TRUE(tk.click("核对_配对"));
    EXPECT_NE(lastMessage().find("各单击选中一列"), std::string::npos) << lastMessage();
    ASSERT_TRUE(tk.click("核对_不比较"));
    EXPECT_NE(lastMessage().find("请先在“比较的列”中单击选中"), std::string::npos);
    // A tolerance that is not a number.
    for (int which : {1, 2}) toggleKey(which, "F1");
    for (const char* typed : {"abc", "-1", "0.01元"}) {
        SCOPED_TRACE(typed);
        ASSERT_TRUE(tk.typeText("核对_容差", typed));
        tk.clearRecords();
        ASSERT_TRUE(tk.click("核对_开始核对"));
        EXPECT_NE(lastMessage().find("不是一个不小于 0 的数"), std::string::npos) << lastMessage();
        EXPECT_TRUE(tk.recordsOf(ui::Record::Kind::BusyShown).empty()) << "nothing ran";
        EXPECT_FALSE(w().isEnabled("核对_保存报告"));
    }
}

// The numbers of a --json summary: key -> number, and the changed cells
// by column.
struct CliSummary {
    std::map<std::string, long long> counts;
    std::map<std::string, long long> changedCells;
};
CliSummary parseJson(const std::string& json) {
    CliSummary out;
    const size_t cells = json.find("\"changed_cells\"");
    const std::string head = json.substr(0, cells);
    static const std::regex number("\"([a-z_0-9]+)\"\\s*:\\s*(-?[0-9]+)");
    for (auto it = std::sregex_iterator(head.begin(), head.end(), number);
         it != std::sregex_iterator(); ++it)
        out.counts[(*it)[1]] = std::stoll((*it)[2]);
    if (cells != std::string::npos) {
        const std::string tail = json.substr(cells + 15);
        static const std::regex cell("\"((?:[^\"\\\\]|\\\\.)*)\"\\s*:\\s*(-?[0-9]+)");
        for (auto it = std::sregex_iterator(tail.begin(), tail.end(), cell);
             it != std::sregex_iterator(); ++it)
            out.changedCells[(*it)[1]] = std::stoll((*it)[2]);
    }
    return out;
}

// The ledger and the bank statement reconciled on the page and by
// varnel-cli with the same switches: the page's summary is the command
// line's --json, and the two reports are the same cell for cell.
TEST_F(ReconcileFlowTest, PageAndCommandLineAgreeOnSummaryAndReport) {
    readLedgerAndBank();
    ASSERT_TRUE(tk.tick("核对_全角半角", true));
    ASSERT_TRUE(tk.typeText("核对_容差", "0.01"));
    tk.clearRecords();
    ASSERT_TRUE(tk.click("核对_开始核对"));
    ASSERT_TRUE(messages().empty()) << lastMessage();
    EXPECT_EQ(tk.recordsOf(ui::Record::Kind::BusyShown).size(), 1u);
    EXPECT_TRUE(w().isEnabled("核对_保存报告"));
    EXPECT_FALSE(w().isEnabled("核对_打开报告")) << "no report yet";

    const fs::path cliReport = out("命令行报告.xlsx");
    bool ok = false;
    const std::string json = runCommand(
        quoteShell(VARNEL_CLI_PATH) + " reconcile " +
            quoteShell((tables() / "台账.xlsx").string()) + " " +
            quoteShell((tables() / "银行.csv").string()) +
            " --sheet1 台账 --header --key1 客户编号,合同号 --key2 客户编号,合同号"
            " --normalize width --tolerance 0.01 --json -o " +
            quoteShell(cliReport.string()) + " 2>" + quoteShell(out("命令行.txt").string()),
        &ok);
    ASSERT_TRUE(ok) << json;
    const CliSummary cli = parseJson(json);
    auto lines = summary();
    auto number = [](const std::string& grouped) {
        std::string digits;
        for (char c : grouped)
            if (c != ',') digits += c;
        return digits.empty() ? -1 : std::stoll(digits);
    };
    const std::pair<const char*, std::pair<const char*, const char*>> rows[] = {
        {"行数", {"rows1", "rows2"}},
        {"键相同且一致（对）", {"matched_equal", "matched_equal"}},
        {"键相同有差异（对）", {"matched_changed", "matched_changed"}},
        {"仅本表（行）", {"only1", "only2"}},
        {"重复键多出的行", {"repeated_rows1", "repeated_rows2"}},
        {"空键（行）", {"empty_keys1", "empty_keys2"}},
        {"重复键（个）", {"repeated_keys1", "repeated_keys2"}},
        {"有相近键的行", {"near_miss1", "near_miss2"}},
    };
    for (const auto& [what, keys] : rows) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(lines.count(what));
        ASSERT_TRUE(cli.counts.count(keys.first) && cli.counts.count(keys.second)) << json;
        EXPECT_EQ(number(lines[what].first), cli.counts.at(keys.first));
        EXPECT_EQ(number(lines[what].second), cli.counts.at(keys.second));
    }
    // The accounting line equals the rows read on both sides.
    EXPECT_EQ(lines["合计（应等于行数）"], lines["行数"]);
    ASSERT_FALSE(cli.changedCells.empty()) << json;
    for (const auto& [caption, cells] : cli.changedCells)
        EXPECT_EQ(number(lines["差异单元格：" + caption].first), cells) << caption;
    // The planted changes show: an amount differs beyond the cent, its two
    // cells marked and no other.
    ASSERT_GT(w().gridRowCount("核对_预览"), 0);
    bool amountMarked = false;
    for (int r = 0; r < w().gridRowCount("核对_预览"); ++r)
        for (int c = 0; c < w().gridColumnCount("核对_预览"); ++c)
            if (w().gridCellMarked("核对_预览", r, c)) {
                EXPECT_GE(c, 3) << "only compared cells are marked";
                amountMarked =
                    amountMarked || w().gridColumnTitle("核对_预览", c) == "金额（表一）";
            }
    EXPECT_TRUE(amountMarked);

    // The report saved from the page is the command line's, cell for cell.
    const fs::path pageReport = out("页面报告.xlsx");
    tk.scriptFileDialog("核对_保存对话框", pageReport.string());
    ASSERT_TRUE(tk.click("核对_保存报告"));
    ASSERT_TRUE(fs::exists(pageReport)) << lastMessage();
    EXPECT_NE(lastMessage().find("核对报告已保存"), std::string::npos) << lastMessage();
    auto cellsOf = [](const fs::path& report) {
        bool read = false;
        const std::string text =
            runCommand("/usr/bin/python3 " + quoteShell(VARNEL_PAGES_TEST_DIR "/report_cells.py") +
                           " " + quoteShell(report.string()) + " 2>&1",
                       &read);
        EXPECT_TRUE(read) << text;
        return text;
    };
    const std::string pageCells = cellsOf(pageReport), cliCells = cellsOf(cliReport);
    EXPECT_NE(pageCells.find("sheet\t汇总"), std::string::npos) << pageCells.substr(0, 400);
    EXPECT_EQ(pageCells, cliCells);
    // 打开报告 hands the saved file to the desktop.
    ASSERT_TRUE(w().isEnabled("核对_打开报告"));
    ASSERT_TRUE(tk.click("核对_打开报告"));
    const auto opened = tk.recordsOf(ui::Record::Kind::Opened);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].text, pageReport.string());
}

// Without the width switch the full-width key finds no partner, and the
// preview of table two's lone rows says which key was meant and why.
TEST_F(ReconcileFlowTest, LoneRowsShowTheirNearKeyAndReason) {
    readLedgerAndBank();
    ASSERT_TRUE(tk.click("核对_开始核对"));
    ASSERT_TRUE(messages().empty()) << lastMessage();
    ASSERT_TRUE(tk.click("核对_看仅表二"));
    EXPECT_EQ(w().gridColumnTitle("核对_预览", 2), "最接近的键");
    const std::vector<std::string> keys = column("核对_预览", 0);
    const std::vector<std::string> near = column("核对_预览", 2);
    const std::vector<std::string> reasons = column("核对_预览", 3);
    bool fullWidth = false;
    for (size_t i = 0; i < keys.size(); ++i)
        if (keys[i].find("００００１０３５") != std::string::npos) {
            fullWidth = true;
            EXPECT_NE(near[i].find("00001035"), std::string::npos) << near[i];
            EXPECT_FALSE(reasons[i].empty());
        }
    EXPECT_TRUE(fullWidth) << "the full-width key is a lone row of table two";
    ASSERT_TRUE(tk.click("核对_看差异"));
    EXPECT_EQ(w().gridColumnTitle("核对_预览", 3), "金额（表一）");
}

// The report never goes over a table being reconciled nor into another
// kind of file; a report moved away or a desktop without a spreadsheet
// program is said so.
TEST_F(ReconcileFlowTest, ReportIsRefusedWhereItCannotGo) {
    readLedgerAndBank();
    ASSERT_TRUE(tk.click("核对_开始核对"));
    const fs::path source = tables() / "台账.xlsx";
    const std::string before = runCommand("md5sum " + quoteShell(source.string()));
    tk.scriptFileDialog("核对_保存对话框", source.string());
    ASSERT_TRUE(tk.click("核对_保存报告"));
    EXPECT_NE(lastMessage().find("另选一个文件名"), std::string::npos) << lastMessage();
    EXPECT_EQ(runCommand("md5sum " + quoteShell(source.string())), before);
    tk.scriptFileDialog("核对_保存对话框", out("报告.csv").string());
    ASSERT_TRUE(tk.click("核对_保存报告"));
    EXPECT_NE(lastMessage().find("只能保存为 .xlsx 或 .xls"), std::string::npos);
    EXPECT_FALSE(fs::exists(out("报告.csv")));
    tk.scriptFileDialog("核对_保存对话框", std::nullopt);
    ASSERT_TRUE(tk.click("核对_保存报告"));
    EXPECT_EQ(status(), "当前状态：用户已取消！");
    EXPECT_FALSE(w().isEnabled("核对_打开报告"));

    tk.scriptFileDialog("核对_保存对话框", out("报告.xlsx").string());
    ASSERT_TRUE(tk.click("核对_保存报告"));
    ASSERT_TRUE(fs::exists(out("报告.xlsx"))) << lastMessage();
    tk.setDesktopOpens(false);
    ASSERT_TRUE(tk.click("核对_打开报告"));
    EXPECT_NE(lastMessage().find("没有找到能打开"), std::string::npos) << lastMessage();
    fs::rename(out("报告.xlsx"), out("别处.xlsx"));
    ASSERT_TRUE(tk.click("核对_打开报告"));
    EXPECT_NE(lastMessage().find("找不到报告文件"), std::string::npos) << lastMessage();
}

// A page switch takes the tables away: the lists empty, the results go and
// 开始核对 waits for the tables; read again, the keys chosen come back.
TEST_F(ReconcileFlowTest, PageSwitchAsksForTheTablesAgainAndKeepsTheKeys) {
    readLedgerAndBank();
    ASSERT_TRUE(tk.click("核对_开始核对"));
    ASSERT_TRUE(tk.click("图形按钮3"));
    ASSERT_TRUE(tk.click("图形按钮6"));
    EXPECT_EQ(w().listCount("核对_列表一"), 0);
    EXPECT_EQ(w().gridRowCount("核对_汇总"), 0);
    for (const char* b : {"核对_开始核对", "核对_保存报告", "核对_看差异"})
        EXPECT_FALSE(w().isEnabled(b)) << b;
    EXPECT_TRUE(w().isEnabled("核对_读入表一"));
    EXPECT_NE(status().find("请重新读入表一和表二"), std::string::npos) << status();
    read(1, true);
    read(2, true);
    EXPECT_EQ(w().listItem("核对_列表二", 1), "② F2 合同号");
    EXPECT_TRUE(w().isEnabled("核对_开始核对"));
    // 清除读入的数据 starts over.
    ASSERT_TRUE(tk.click("核对_清空"));
    EXPECT_FALSE(w().isEnabled("核对_读入表一"));
    EXPECT_EQ(w().caption("核对_表一信息"), "表一：还没有读入");
    EXPECT_FALSE(fs::exists(fs::path(runDir()) / "结果表.mdb"));
}

// Tables without titles: keys and compared columns by position.
TEST_F(ReconcileFlowTest, TablesWithoutTitlesCompareByPosition) {
    open(1, tables() / "a.xls");
    read(1, false);
    open(2, tables() / "b.xls");
    read(2, false);
    EXPECT_EQ(w().listItem("核对_列表一", 1), "F2 张三");
    toggleKey(1, "F1");
    toggleKey(2, "F1");
    EXPECT_EQ(items("核对_比较列"), (std::vector<std::string>{"F2 = F2", "F3 = F3"}));
    ASSERT_TRUE(tk.click("核对_开始核对"));
    ASSERT_TRUE(messages().empty()) << lastMessage();
    auto lines = summary();
    EXPECT_EQ(lines["行数"], (std::pair<std::string, std::string>{"3", "3"}));
    EXPECT_EQ(lines["合计（应等于行数）"], lines["行数"]);
}

// Two text files opened before either is read: 读入表一 reads table two
// beside it and 读入表二 shows what was read. Each table's failure is its
// own, with the message reading it alone gives, and the other table is read
// all the same; table two is read again when its file or its check box
// changed since.
TEST_F(ReconcileFlowTest, TextFilesOpenedTogetherAreReadSideBySide) {
    const fs::path one = dir / "一月.csv", two = dir / "二月.csv";
    const std::string twoText = "工号,实发\r\nA1,100\r\nA2,250\r\nA3,300\r\n";
    struct Case {
        const char* what;
        bool oneGone, twoGone;  // the file removed after 打开
        bool twoTitlesLater;    // table two's check box ticked only after 读入表一
        bool twoRewritten;      // table two's file changed after 读入表一
        const char* oneInfo;    // the info line after both reads
        const char* twoInfo;
    };
    const Case cases[] = {
        {"both read", false, false, false, false, "共 2 行", "共 3 行"},
        {"table two gone", false, true, false, false, "共 2 行", "表二：读入失败"},
        {"table one gone", true, false, false, false, "表一：读入失败", "共 3 行"},
        {"check box changed", false, false, true, false, "共 2 行", "共 3 行"},
        {"file changed", false, false, false, true, "共 2 行", "共 4 行"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(tk.click("核对_清空"));
        std::ofstream(one, std::ios::binary) << "工号,实发\r\nA1,100\r\nA2,200\r\n";
        std::ofstream(two, std::ios::binary) << twoText;
        open(1, one);
        open(2, two);
        if (c.oneGone) fs::remove(one);
        if (c.twoGone) fs::remove(two);
        ASSERT_TRUE(tk.tick(kReconcileTwo.titles, !c.twoTitlesLater));
        tk.clearRecords();
        read(1, true);
        if (c.oneGone) {
            EXPECT_NE(lastMessage().find("读入失败"), std::string::npos) << lastMessage();
            EXPECT_NE(lastMessage().find("找不到文件"), std::string::npos) << lastMessage();
        } else {
            EXPECT_TRUE(messages().empty()) << lastMessage();
        }
        // Table two shows as not read until 读入表二, though it is in the
        // work database already.
        EXPECT_EQ(w().caption(kReconcileTwo.info), "表二：已打开 二月.csv，还没有读入");
        EXPECT_EQ(w().listCount(kReconcileTwo.fields), 0);
        if (!c.twoGone) {
            EXPECT_EQ(
                ops::tableRows(runDir(), workdb::WorkDatabase::Result, ops::kTableTwo).value_or(-1),
                c.twoTitlesLater ? 4 : 3);
        }
        if (c.twoRewritten) std::ofstream(two, std::ios::app) << "A4,400\r\n";
        tk.clearRecords();
        read(2, true);
        if (c.twoGone) {
            EXPECT_NE(lastMessage().find("读入失败"), std::string::npos) << lastMessage();
            EXPECT_NE(lastMessage().find("找不到文件"), std::string::npos) << lastMessage();
        } else {
            EXPECT_TRUE(messages().empty()) << lastMessage();
            EXPECT_EQ(items(kReconcileTwo.fields),
                      (std::vector<std::string>{"F1 工号", "F2 实发"}));
        }
        EXPECT_NE(w().caption(kReconcileOne.info).find(c.oneInfo), std::string::npos)
            << w().caption(kReconcileOne.info);
        EXPECT_NE(w().caption(kReconcileTwo.info).find(c.twoInfo), std::string::npos)
            << w().caption(kReconcileTwo.info);
        if (c.oneGone || c.twoGone) continue;
        // The tables read this way reconcile as any others.
        toggleKey(1, "F1");
        toggleKey(2, "F1");
        ASSERT_TRUE(tk.click("核对_开始核对"));
        ASSERT_TRUE(messages().empty()) << lastMessage();
        auto lines = summary();
        EXPECT_EQ(lines["行数"].second, c.twoRewritten ? "4" : "3");
        EXPECT_EQ(lines["键相同有差异（对）"].first, "1");
    }
}

TEST(ReconcileToleranceTest, TakesDecimalsAndLeavesEmptyAsNone) {
    EXPECT_EQ(toleranceOf("").value(), std::nullopt);
    EXPECT_EQ(toleranceOf("  ").value(), std::nullopt);
    EXPECT_EQ(toleranceOf("0.01").value(), 0.01);
    EXPECT_EQ(toleranceOf(" 1E-3 ").value(), 0.001);
    EXPECT_EQ(toleranceOf("0").value(), 0.0);
    for (const char* bad : {"x", "-0.5", "1,5", "inf", "nan", "0.01元"})
        EXPECT_FALSE(toleranceOf(bad).isOk()) << bad;
}

// The accounting line is the sum of the kinds of rows, table by table.
TEST(ReconcileSummaryTest, SumLineAddsTheKindsOfRows) {
    ops::ReconcileSummary m;
    m.rows1 = 1234567;
    m.rows2 = 1000015;
    m.matchedEqual = 1000000;
    m.matchedChanged = 5;
    m.only1 = 234000;
    m.only2 = 7;
    m.repeatedRows1 = 500;
    m.repeatedRows2 = 1;
    m.emptyKeys1 = 62;
    m.emptyKeys2 = 2;
    m.changedCells = {{"金额", 4}, {"日期", 1}};
    const auto lines = summaryLines(m);
    auto find = [&](const std::string& what) {
        for (const auto& l : lines)
            if (l[0] == what) return l;
        return std::vector<std::string>{};
    };
    EXPECT_EQ(find("合计（应等于行数）"),
              (std::vector<std::string>{"合计（应等于行数）", "1,234,567", "1,000,015"}));
    EXPECT_EQ(find("行数"), (std::vector<std::string>{"行数", "1,234,567", "1,000,015"}));
    EXPECT_EQ(find("差异单元格：金额"), (std::vector<std::string>{"差异单元格：金额", "4", ""}));
    EXPECT_EQ(lines.back()[0], "差异单元格：日期");
}

}  // namespace
}  // namespace varnel::pages::testing
