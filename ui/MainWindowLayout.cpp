// The controls of the main window, its six pages and the busy window.
#include <algorithm>

#include "common/Version.h"
#include "ui/Layout.h"
#include "ui/PageTexts.h"

namespace varnel::ui {
namespace {

// The page colour under a short local name. It serves as the background of page labels and, the
// other way round, as the text colour of the two labels on the black frame at the bottom of the
// window.
constexpr Rgb kLight = kPageColour;
constexpr Rgb kBlue{0, 0, 255};
constexpr Rgb kSkyBlue{0, 136, 255};
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kNavy{0, 0, 128};
constexpr Rgb kTitleBlue{0, 96, 192};

// FontSpec takes pixels, so the heights here are already converted: they match the numbers in the
// names taken as points at 96 dots per inch. 14 * 96 / 72 = 18.67 is kept as 19, 10.5 gives 14 and
// 16 gives 21.33, kept as 21.
constexpr FontSpec kDefaultFont{};
constexpr FontSpec kKai14{FontFamily::Kai, 19, false};
constexpr FontSpec kSong10_5{FontFamily::Song, 14, false};
constexpr FontSpec kSong11{FontFamily::Song, 15, false};
constexpr FontSpec kSong12{FontFamily::Song, 16, false};
constexpr FontSpec kSong12Bold{FontFamily::Song, 16, true};
constexpr FontSpec kSong16{FontFamily::Song, 21, false};
constexpr FontSpec kSong16Bold{FontFamily::Song, 21, true};

// Lets a call write a place as {x, y, width, height}. The four numbers are plain ints, so two of
// them swapped still compile.
struct Box {
    int x, y, w, h;
};

// The base the other control helpers build on. It fills only name, kind, page, place and text; the
// rest keeps the ControlSpec defaults: default font, no colours of its own, no border, enabled,
// and showsPage at -1.
ControlSpec control(std::string name, ControlKind kind, int page, Box box, std::string text = {}) {
    ControlSpec c;
    c.name = std::move(name);
    c.kind = kind;
    c.page = page;
    c.x = box.x;
    c.y = box.y;
    c.width = box.w;
    c.height = box.h;
    c.text = std::move(text);
    return c;
}

// A label on a page: page colour behind, black text unless told otherwise.
ControlSpec label(std::string name, int page, Box box, std::string text,
                  FontSpec font = kDefaultFont, Rgb foreground = kBlack,
                  Border border = Border::None, bool wordWrap = false) {
    // The background is set to the page colour without a choice, so labels on the black frame are
    // built with control() instead.
    ControlSpec c = control(std::move(name), ControlKind::Label, page, box, std::move(text));
    c.font = font;
    c.foreground = foreground;
    c.background = kLight;
    c.border = border;
    c.wordWrap = wordWrap;
    return c;
}

// `enabled` is only the starting state. A button passed false stays disabled until the program
// enables it by name.
ControlSpec button(std::string name, int page, Box box, std::string text, bool enabled = true,
                   FontSpec font = kDefaultFont) {
    ControlSpec c = control(std::move(name), ControlKind::Button, page, box, std::move(text));
    c.enabled = enabled;
    c.font = font;
    return c;
}

ControlSpec listBox(std::string name, int page, Box box) {
    ControlSpec c = control(std::move(name), ControlKind::ListBox, page, box);
    c.background = kWhite;
    return c;
}

// The caller picks the kind: Label for decoration, ImageButton for something to click. The picture
// names have to match those that tools/draw-pictures writes, where the lit form of a page button
// adds "-lit", as in "page-text" and "page-text-lit".
ControlSpec picture(std::string name, ControlKind kind, int page, Box box, std::string picture,
                    std::string hover = {}) {
    ControlSpec c = control(std::move(name), kind, page, box);
    c.picture = std::move(picture);
    c.hoverPicture = std::move(hover);
    return c;
}

// The box that says the table's first row holds its column titles; unticked
// at start, so the first row is read as data unless the user says otherwise.
ControlSpec titleBox(std::string name, int page, Box box) {
    return control(std::move(name), ControlKind::CheckBox, page, box, "第一行是列标题");
}

// An empty label with the light background. It looks like a line only because its box is one pixel
// wide or high.
ControlSpec frameLine(std::string name, Box box) {
    ControlSpec c = control(std::move(name), ControlKind::Label, kFrame, box);
    c.background = kLight;
    return c;
}

ControlSpec link(std::string name, int page, Box box) {
    ControlSpec c = control(std::move(name), ControlKind::Link, page, box, "进入官方网站");
    c.font = kSong12Bold;
    c.background = kLight;
    c.address = kWebSite;
    return c;
}

// Takes whole numbers only, which suits the column counts of the text page. A field for other
// input has to clear numbersOnly afterwards, as the tolerance field of the reconciliation page
// does.
ControlSpec lineEdit(std::string name, int page, Box box, std::string text) {
    ControlSpec c = control(std::move(name), ControlKind::LineEdit, page, box, std::move(text));
    c.border = Border::Sunken;
    c.foreground = kBlack;
    c.background = kWhite;
    c.numbersOnly = true;
    return c;
}

// The first text of the status line on the text, Excel, duplicate-removal and reconciliation
// pages. This string and those below are built during static initialisation, so the main window's
// layout must not be asked for from another source file's static initialiser, which may run
// earlier.
const std::string kStatusStart =
    "这是工作状态反映条，操作结果都会在这里反映。本软件任何操作不会对原文件有任何影响。";
const std::string kDoubleClickHint =
    "鼠标双击选项也可以实现加入和移除效果，F1、F2分别对应第一列、第二列……";
// The program's filters, with Excel 2007 workbooks (.xlsx) added after them.
const std::string kResultFilter =
    "Excel文档(*.xls)|*.xls|CSV文档(*.csv)|*.csv|文本文档(*.txt)|*.txt|"
    "Excel 2007 工作簿(*.xlsx)|*.xlsx";
// Opening uses one entry with both patterns, so old and new workbooks are listed together. The
// save filter below keeps them as two entries, because savedFileName() takes the suffix from the
// selected entry and a double pattern would give none.
const std::string kExcelOpenFilter = "Excel文档(*.xls;*.xlsx)|*.xls;*.xlsx";
const std::string kExcelSaveFilter = "Excel文档(*.xls)|*.xls|Excel 2007 工作簿(*.xlsx)|*.xlsx";

// Frame positions count from the window's corner. Pictures are tiled from the top-left and cut at
// the box: the title strip repeats its 12 pixel wide picture over 784, while the glow line shows
// 624 by 8 pixels of a 644 by 12 picture.
void addFrame(std::vector<ControlSpec>& c) {
    const int F = kFrame;
    c.push_back(picture("标签4", ControlKind::Label, F, {0, 0, 784, 24}, "title-strip"));
    c.push_back(picture("标签5", ControlKind::Label, F, {80, 16, 624, 8}, "glow-line"));
    // The logo leads back to the introduction page.
    c.push_back(picture("图片框1", ControlKind::ImageButton, F, {6, 22, 176, 80}, "logo"));
    // back() is the control pushed just before, so this line has to stay directly behind its
    // push_back; the same holds for each showsPage below.
    c.back().showsPage = 0;
    c.push_back(picture("图形按钮1", ControlKind::ImageButton, F, {752, 0, 32, 24}, "close"));
    // The page buttons run from y 26 to 136 and the pattern strip starts at 123, so their lowest
    // 13 rows overlap it. The pictures have the strip's colour painted into those rows; moving a
    // button or the strip means drawing the pictures again.
    c.push_back(picture("图形按钮2", ControlKind::ImageButton, F, {238, 26, 100, 110}, "page-text",
                        "page-text-lit"));
    c.back().showsPage = 1;
    c.push_back(picture("图形按钮3", ControlKind::ImageButton, F, {342, 26, 100, 110}, "page-excel",
                        "page-excel-lit"));
    c.back().showsPage = 2;
    c.push_back(picture("图形按钮4", ControlKind::ImageButton, F, {460, 26, 100, 110}, "page-dedup",
                        "page-dedup-lit"));
    c.back().showsPage = 3;
    c.push_back(picture("图形按钮5", ControlKind::ImageButton, F, {574, 26, 100, 110}, "page-about",
                        "page-about-lit"));
    c.back().showsPage = 4;
    // The reconciliation page's button, in the room right of the about page's.
    c.push_back(picture("图形按钮6", ControlKind::ImageButton, F, {678, 26, 100, 110},
                        "page-reconcile", "page-reconcile-lit"));
    c.back().showsPage = 5;
    // Has the same left edge and width as the tab control below and ends where that begins: 123 +
    // 17 = 140. The picture is 13 pixels high, so its first 4 rows repeat at the bottom.
    c.push_back(picture("标签7", ControlKind::Label, F, {13, 123, 755, 17}, "pattern-strip"));
    // The page area that positions on the pages count from. Whatever is added to a page has to fit
    // into 755 by 428 pixels.
    c.push_back(control("选择夹1", ControlKind::TabControl, F, {13, 140, 755, 428}));
    // Three light lines along the left, right and bottom edges of the window; the title strip
    // takes the top edge.
    c.push_back(frameLine("标签9", {0, 3, 1, 597}));
    c.push_back(frameLine("标签10", {783, 1, 1, 601}));
    c.push_back(frameLine("标签11", {0, 599, 784, 1}));
    // Every element of the braced list must have the same type, so both texts are made std::string
    // here, whatever type the constants have.
    for (auto [name, box, text] :
         {std::tuple{"标签8", Box{16, 573, 120, 24}, std::string("Varnel") + kVersion + "版"},
          std::tuple{"标签6", Box{624, 574, 144, 24}, std::string(kSlogan)}}) {
        ControlSpec s = control(name, ControlKind::Label, F, box, text);
        s.foreground = kLight;
        s.background = kBlack;
        c.push_back(s);
    }
}

void addIntroductionPage(std::vector<ControlSpec>& c) {
    c.push_back(label("标签12", 0, {252, 9, 231, 32}, "Varnel情况介绍", kSong16Bold, kTitleBlue));
    // Built from control() because no helper covers multi-line fields, so border and colours are
    // set by hand.
    ControlSpec intro =
        control("编辑框1", ControlKind::TextEdit, 0, {99, 60, 552, 272}, introductionText());
    intro.border = Border::Sunken;
    intro.foreground = kNavy;
    intro.background = kWhite;
    c.push_back(intro);
    c.push_back(link("超级链接框1", 0, {115, 364, 104, 24}));
    c.push_back(label("标签21", 0, {315, 364, 272, 24}, "请在浏览完本软件介绍后再开始使用", kSong12,
                      kTitleBlue));
}

// find() looks for a name over all pages at once, so names must be unique in the whole window. The
// "_t_" in front keeps this page's controls apart from the Excel page's, which has a 取交集 and a
// 列表框1 of its own.
void addTextPage(std::vector<ControlSpec>& c) {
    const int P = 1;
    c.push_back(label("_t_标签24", P, {52, 4, 488, 24},
                      "这是其他数据比对栏，目前支持CSV格式、TXT格式对比", kKai14, kBlue));
    c.push_back(label("标签20", P, {591, 11, 136, 128},
                      "    支持的csv格式为常见的ANSI编码，对于UNICODE编码，请先手动保存为ANSI格式。"
                      "\r\n"
                      "    多列txt文本对比，不同列之间请用逗号(,)分隔开。",
                      kSong11, kSkyBlue, Border::ThinSunken, true));
    c.push_back(label("_t_标签25", P, {32, 33, 539, 27},
                      "首先，应输入待读入表的列数，默认是1列，然后再点读入表", kKai14, kBlack,
                      Border::Single));
    c.push_back(label("_t_标签1", P, {23, 65, 24, 24}, "列数"));
    c.push_back(label("_t_标签2", P, {461, 65, 24, 24}, "列数"));
    c.push_back(button("_t_读入表一", P, {60, 83, 64, 32}, "读入表一"));
    c.push_back(button("_t_去所选重复", P, {139, 84, 88, 32}, "去除表一中所选字段重复项"));
    c.push_back(label("_t_结果表", P, {255, 91, 64, 24}, "结果表", kKai14));
    c.push_back(button("_t_读入表二", P, {500, 83, 64, 32}, "读入表二"));
    // Both counts start at "1", the default that the instruction line above promises; change them
    // together.
    c.push_back(lineEdit("_t_编辑框1", P, {21, 93, 30, 20}, "1"));
    c.push_back(lineEdit("_t_编辑框2", P, {459, 93, 30, 20}, "1"));
    // From left to right: columns of table one, the result table, columns of table two. The arrow
    // buttons between them point towards the result list in the middle.
    c.push_back(listBox("_t_列表框5", P, {18, 125, 100, 153}));
    c.push_back(listBox("_t_列表框6", P, {231, 125, 100, 153}));
    c.push_back(listBox("_t_列表框7", P, {455, 125, 100, 153}));
    c.push_back(button("_t_按钮7", P, {139, 128, 80, 32}, "》"));
    c.push_back(button("_t_按钮8", P, {351, 128, 80, 32}, "《"));
    c.push_back(label("_t_标签22", P, {572, 149, 160, 24}, "选择要进行对比的列（表一）"));
    c.push_back(button("_t_按钮6", P, {138, 172, 80, 32}, "》》"));
    c.push_back(button("_t_按钮9", P, {351, 172, 80, 32}, "《《"));
    // The key drop-downs take only a picked item (a typed text would not count
    // as a key), so they open at a click anywhere, like a list.
    c.push_back(control("_t_组合框7", ControlKind::DropDownList, P, {572, 188, 160, 20}));
    c.push_back(label("_t_标签23", P, {130, 214, 88, 61}, kDoubleClickHint, kDefaultFont, kBlack,
                      Border::None, true));
    c.push_back(label("_t_标签21", P, {572, 225, 160, 24}, "选择要进行对比的列（表二）"));
    c.push_back(button("_t_按钮10", P, {352, 233, 80, 32}, "清空结果表"));
    c.push_back(control("_t_组合框6", ControlKind::DropDownList, P, {572, 260, 160, 20}));
    // The frame's box is exactly the picture's 500 by 100 pixels; a larger box would show a second
    // tile. The heading is part of the picture, and the three comparison buttons, at y 347 to 379,
    // lie inside its span of 295 to 395.
    c.push_back(picture("_t_标签20", ControlKind::Label, P, {8, 295, 500, 100}, "compare-frame"));
    c.push_back(button("_t_清空全部", P, {535, 345, 176, 48}, "清除读入的数据，进行新的操作", true,
                       kKai14));
    c.push_back(button("_t_取交集", P, {36, 347, 107, 32}, "取表一表二共有数"));
    c.push_back(button("_t_取表一不含表二", P, {188, 347, 123, 32}, "取表一中不含表二数"));
    c.push_back(button("_t_取表二不含表一", P, {352, 347, 123, 32}, "取表二中不含表一数"));
    c.push_back(titleBox("_t_标题复选框", P, {139, 62, 160, 20}));
    // The page's own status line, in the look of the Excel page's.
    c.push_back(
        label("_t_状态标签", P, {8, 400, 727, 24}, kStatusStart, kSong12, kRed, Border::Single));
}

// Of the four buttons that open and read the tables, only the first starts enabled. This leads the
// user through a fixed order that begins with opening table one.
void addExcelPage(std::vector<ControlSpec>& c) {
    const int P = 2;
    c.push_back(label("状态标签", P, {3, 1, 748, 26}, kStatusStart, kSong12, kRed, Border::Single));
    c.push_back(button("打开表一", P, {374, 43, 96, 32}, "打开EXCEL表一"));
    c.push_back(button("读入表一", P, {606, 43, 80, 32}, "读入EXCEL表一并显示结构", false));
    c.push_back(label("标签17", P, {19, 47, 344, 61},
                      "    进行Excel对比时，建议先用“Excel去重复”去掉表中重复项。"
                      "重复项过多的对比会影响处理速度，严重时会导致程序假死",
                      kSong12, kSkyBlue, Border::ThinSunken, true));
    // A ControlSpec has no field for items, so drop-downs and lists start empty and are filled
    // while the program runs.
    c.push_back(control("组合框1", ControlKind::DropDownList, P, {494, 51, 80, 20}));
    c.push_back(button("打开表二", P, {374, 81, 96, 32}, "打开EXCEL表二", false));
    c.push_back(button("读入表二", P, {606, 81, 80, 32}, "读入EXCEL表二并显示结构", false));
    c.push_back(control("组合框2", ControlKind::DropDownList, P, {494, 89, 80, 20}));
    c.push_back(label("标签1", P, {48, 125, 80, 24}, "表一", kKai14));
    c.push_back(label("标签3", P, {240, 125, 80, 24}, "结果表", kKai14));
    c.push_back(label("标签2", P, {472, 125, 80, 24}, "表二", kKai14));
    c.push_back(listBox("列表框1", P, {27, 150, 100, 153}));
    c.push_back(listBox("列表框3", P, {240, 150, 100, 153}));
    c.push_back(listBox("列表框2", P, {464, 150, 100, 153}));
    c.push_back(button("按钮1", P, {148, 153, 80, 32}, "》"));
    c.push_back(button("按钮2", P, {360, 153, 80, 32}, "《"));
    c.push_back(label("标签14", P, {576, 159, 160, 24}, "选择要进行对比的列（表一）"));
    c.push_back(button("按钮3", P, {147, 197, 80, 32}, "》》"));
    c.push_back(button("按钮4", P, {360, 197, 80, 32}, "《《"));
    c.push_back(control("组合框3", ControlKind::DropDownList, P, {576, 198, 160, 20}));
    c.push_back(label("标签15", P, {576, 235, 160, 24}, "选择要进行对比的列（表二）"));
    c.push_back(label("标签19", P, {139, 239, 88, 61}, kDoubleClickHint, kDefaultFont, kBlack,
                      Border::None, true));
    c.push_back(button("按钮5", P, {361, 258, 80, 32}, "清空结果表"));
    c.push_back(control("组合框4", ControlKind::DropDownList, P, {576, 270, 160, 20}));
    c.push_back(picture("标签16", ControlKind::Label, P, {20, 320, 500, 100}, "compare-frame"));
    c.push_back(
        button("清空全部", P, {547, 346, 176, 48}, "清除读入的数据，进行新的操作", true, kKai14));
    // These three start enabled, so their operations can be called before any table was read.
    c.push_back(button("取交集", P, {56, 369, 107, 32}, "取表一表二共有数"));
    c.push_back(button("取表一不含表二", P, {208, 369, 123, 32}, "取表一中不含表二数"));
    c.push_back(button("取表二不含表一", P, {372, 369, 123, 32}, "取表二中不含表一数"));
    c.push_back(titleBox("标题复选框", P, {576, 125, 160, 24}));
}

void addDedupPage(std::vector<ControlSpec>& c) {
    const int P = 3;
    c.push_back(label("去重复_当前状态", P, {27, 12, 704, 24}, kStatusStart, kSong12, kRed,
                      Border::Single));
    c.push_back(button("去完全重复", P, {379, 64, 120, 32}, "去除完全重复记录"));
    c.push_back(button("打开去重复", P, {83, 68, 104, 32}, "打开Excel"));
    c.push_back(control("组合框5", ControlKind::DropDownList, P, {243, 76, 100, 20}));
    c.push_back(listBox("列表框4", P, {83, 124, 248, 216}));
    c.push_back(label("标签18", P, {443, 124, 272, 216},
                      "\r\n"
                      "    去除完全重复记录：所有列均重复的记录，才将被删除，只保留一条记录\r\n"
                      "\r\n"
                      "    去除完全重复记录可以不选择字段列，但需选择操作表名（下拉菜单）\r\n"
                      "\r\n"
                      "    去除所选字段重复项：所选字段列重复的记录，将被删除，只保留第一条记录\r\n"
                      "\r\n"
                      "    去除所选字段重复项需要选择操作表名——显示字段——"
                      "在左边大表格中选中要操作的字段列，再进行操作",
                      kSong10_5, kBlack, Border::ThinSunken, true));
    // Starts disabled, while the two buttons that remove duplicates can be pressed from the start.
    c.push_back(button("读入重复表", P, {100, 354, 102, 32}, "显示字段", false));
    c.push_back(button("去除所选重复", P, {231, 354, 144, 32}, "去除所选字段重复项"));
    // Carries the page's prefix because the plain name 标题复选框 belongs to the Excel page.
    c.push_back(titleBox("去重复_标题复选框", P, {520, 68, 196, 24}));
}

void addAboutPage(std::vector<ControlSpec>& c) {
    c.push_back(link("超级链接框2", 4, {328, 96, 104, 24}));
    c.push_back(label("标签13", 4, {171, 173, 400, 168}, aboutText(), kDefaultFont, kNavy,
                      Border::ThinSunken, true));
    // Leaves 8 pixels free at each side and 4 above the text, so the 400 pixel wide label wraps
    // its lines at about 384. It applies to the label pushed just before.
    c.back().margin = 8;
}

// The layout has no field for a ticked box, so a switch that should start ticked has to be set
// after the window is built.
ControlSpec checkBox(std::string name, int page, Box box, std::string text) {
    return control(std::move(name), ControlKind::CheckBox, page, box, std::move(text));
}

// The reconciliation page: two tables read side by side, their keys and the
// columns compared chosen in the lists below, the clean-up switches, the
// run's buttons, then the summary and a preview of the rows that differ.
void addReconcilePage(std::vector<ControlSpec>& c) {
    const int P = 5;
    c.push_back(
        label("核对_状态标签", P, {3, 1, 748, 26}, kStatusStart, kSong12, kRed, Border::Single));
    // The controls of one table: five names, three texts and the left edge. Both tables share one
    // set of offsets, so a change in the loop moves both sides alike.
    struct Side {
        const char* open;
        const char* sheets;
        const char* titles;
        const char* read;
        const char* info;
        const char* openText;
        const char* readText;
        const char* infoText;
        int x;
    };
    // Each side is 354 pixels wide, so the first ends at 8 + 354 = 362, before the second starts
    // at 388. The second read button starts at 388 + 282 = 670 and ends at 742, still inside the
    // page's 755.
    for (const Side& t : {Side{"核对_打开表一", "核对_组合框1", "核对_标题表一", "核对_读入表一",
                               "核对_表一信息", "打开表一", "读入表一", "表一：还没有读入", 8},
                          Side{"核对_打开表二", "核对_组合框2", "核对_标题表二", "核对_读入表二",
                               "核对_表二信息", "打开表二", "读入表二", "表二：还没有读入", 388}}) {
        // Both open buttons start enabled, so unlike on the Excel page the tables can be opened in
        // either order. Each read button starts disabled.
        c.push_back(button(t.open, P, {t.x, 32, 72, 26}, t.openText));
        c.push_back(control(t.sheets, ControlKind::DropDownList, P, {t.x + 78, 35, 110, 20}));
        c.push_back(checkBox(t.titles, P, {t.x + 194, 35, 86, 20}, "首行为标题"));
        c.push_back(button(t.read, P, {t.x + 282, 32, 72, 26}, t.readText, false));
        c.push_back(label(t.info, P, {t.x, 60, 354, 18}, t.infoText, kDefaultFont, kNavy));
    }
    c.push_back(label("核对_标签列一", P, {8, 80, 150, 18}, "表一的列（双击设为键）"));
    c.push_back(label("核对_标签列二", P, {164, 80, 150, 18}, "表二的列（双击设为键）"));
    c.push_back(label("核对_标签比较列", P, {390, 80, 170, 18}, "比较的列（表一 = 表二）"));
    c.push_back(label("核对_标签不比较列", P, {612, 80, 136, 18}, "不比较的列"));
    c.push_back(listBox("核对_列表一", P, {8, 98, 150, 88}));
    c.push_back(listBox("核对_列表二", P, {164, 98, 150, 88}));
    c.push_back(button("核对_配对", P, {320, 104, 64, 26}, "配对 》"));
    c.push_back(button("核对_自动配对", P, {320, 138, 64, 26}, "自动配对"));
    // The compared pairs and the columns left out sit side by side, with one arrow button for each
    // direction between them.
    c.push_back(listBox("核对_比较列", P, {390, 98, 170, 88}));
    c.push_back(button("核对_不比较", P, {566, 104, 40, 26}, "》"));
    c.push_back(button("核对_恢复比较", P, {566, 138, 40, 26}, "《"));
    c.push_back(listBox("核对_不比较列", P, {612, 98, 136, 88}));
    c.push_back(label("核对_标签清理", P, {8, 192, 80, 22}, "键的清理："));
    c.push_back(checkBox("核对_全角半角", P, {88, 192, 78, 22}, "全角半角"));
    c.push_back(checkBox("核对_空白", P, {170, 192, 124, 22}, "空白与不可见字符"));
    c.push_back(checkBox("核对_前导零", P, {298, 192, 66, 22}, "前导零"));
    c.push_back(checkBox("核对_数字格式", P, {368, 192, 78, 22}, "数字格式"));
    c.push_back(checkBox("核对_身份证", P, {450, 192, 66, 22}, "身份证"));
    c.push_back(label("核对_标签容差", P, {528, 192, 56, 22}, "数值容差"));
    ControlSpec tolerance = lineEdit("核对_容差", P, {586, 193, 56, 20}, "");
    // A tolerance may be a fraction such as 0.01, which a whole-number field would refuse. The
    // field therefore takes any text, and whoever reads it has to check it; empty means that
    // values must be equal, as the label beside it says.
    tolerance.numbersOnly = false;
    c.push_back(tolerance);
    c.push_back(label("核对_容差说明", P, {646, 192, 102, 22}, "（不填则须相等）"));
    // Running, saving and opening the report start disabled, as do the three buttons that switch
    // the preview; only the clearing button in this row works from the start.
    c.push_back(button("核对_开始核对", P, {8, 218, 120, 30}, "开始核对", false, kKai14));
    c.push_back(button("核对_保存报告", P, {136, 218, 100, 30}, "保存报告", false));
    c.push_back(button("核对_打开报告", P, {244, 218, 100, 30}, "打开报告", false));
    c.push_back(button("核对_清空", P, {628, 218, 120, 30}, "清除读入的数据"));
    c.push_back(label("核对_标签汇总", P, {8, 254, 264, 18}, "核对结果（每表：行数 = 各类之和）"));
    c.push_back(button("核对_看差异", P, {278, 252, 84, 22}, "有差异的行", false));
    c.push_back(button("核对_看仅表一", P, {366, 252, 84, 22}, "仅在表一", false));
    c.push_back(button("核对_看仅表二", P, {454, 252, 84, 22}, "仅在表二", false));
    c.push_back(label("核对_标签预览", P, {544, 254, 204, 18}, "预览：前几行，不同的格子标红"));
    // Summary and preview share their top and height, so they end level at 274 + 144 = 418, inside
    // the 428 pixel page.
    for (auto [name, box] : {std::pair{"核对_汇总", Box{8, 274, 264, 144}},
                             std::pair{"核对_预览", Box{278, 274, 470, 144}}}) {
        ControlSpec grid = control(name, ControlKind::Grid, P, box);
        grid.background = kWhite;
        c.push_back(grid);
    }
}

WindowLayout buildMainWindow() {
    WindowLayout w;
    w.id = WindowId::Main;
    w.width = 784;
    w.height = 600;
    w.background = kBlack;
    w.tabControl = "选择夹1";
    // Has to cover the highest page number used: pages run from 0 to 5. The order of the calls
    // below does not number the pages, since each control carries its own page; a new page needs a
    // higher count, its controls and a frame button with showsPage.
    w.pageCount = 6;
    addFrame(w.controls);
    addIntroductionPage(w.controls);
    addTextPage(w.controls);
    addExcelPage(w.controls);
    addDedupPage(w.controls);
    addAboutPage(w.controls);
    addReconcilePage(w.controls);
    // The fields go by position: name, kind, filter, default extension, whether to ask before
    // overwriting, page. The page number is also the key of DialogFolders, so the open and save
    // dialogs of page 2 share one remembered folder, and those of page 3 another.
    w.dialogs = {
        {"_t_通用对话框1", DialogKind::Open,
         "文本文件(*.csv;*.txt)|*.csv;*.txt|CSV文档(*.csv)|*.csv|文本文档(*.txt)|*.txt", "", true,
         1},
        {"_t_通用对话框2", DialogKind::Save, kResultFilter, ".xls", false, 1},
        {"_t_通用对话框3", DialogKind::Save, "CSV文档(*.csv)|*.csv|TXT文档(*.txt)|*.txt",
         ".csv|.txt", true, 1},
        {"通用对话框1", DialogKind::Open, kExcelOpenFilter, "", true, 2},
        {"通用对话框2", DialogKind::Save, kResultFilter, ".xls", false, 2},
        {"通用对话框3", DialogKind::Open, kExcelOpenFilter, "", true, 3},
        {"通用对话框4", DialogKind::Save, kExcelSaveFilter, ".xls", false, 3},
        {"核对_打开对话框", DialogKind::Open,
         "表格文件(*.xls;*.xlsx;*.csv;*.txt)|*.xls;*.xlsx;*.csv;*.txt|"
         "Excel文档(*.xls;*.xlsx)|*.xls;*.xlsx|文本文件(*.csv;*.txt)|*.csv;*.txt",
         "", true, 5},
        // The report is a workbook of its own: the dialog asks before one
        // that exists is replaced.
        {"核对_保存对话框", DialogKind::Save,
         "Excel 2007 工作簿(*.xlsx)|*.xlsx|Excel文档(*.xls)|*.xls", ".xlsx", true, 5},
    };
    return w;
}

// Shown as three lines at y 38, 62 and 87. The progress line comes last in the list but sits in
// the middle; its text starts empty.
WindowLayout buildBusyWindow() {
    WindowLayout w;
    w.id = WindowId::Busy;
    w.width = 269;
    w.height = 123;
    w.background = kBlack;
    // The main window has a 标签1 and a 标签2 as well. They do not clash, because find() searches one
    // window's layout only.
    ControlSpec first =
        control("标签1", ControlKind::Label, kFrame, {42, 38, 193, 24}, "系统正在处理中……");
    first.font = kSong16;
    first.foreground = kRed;
    first.background = kBlack;
    ControlSpec second = control("标签2", ControlKind::Label, kFrame, {41, 87, 200, 24},
                                 "请耐心等待，时间长短取决于数据量");
    second.foreground = kWhite;
    second.background = kBlack;
    ControlSpec progress =
        control(kProgressLabel, ControlKind::Label, kFrame, {41, 62, 210, 20}, "");
    progress.foreground = kWhite;
    progress.background = kBlack;
    w.controls = {first, second, progress};
    return w;
}

}  // namespace

// Gives the first control with exactly this name, or null when there is none, so callers have to
// check. The pointer leads into `controls` and stays good only while that vector is unchanged.
const ControlSpec* WindowLayout::find(const std::string& name) const {
    auto it = std::find_if(controls.begin(), controls.end(),
                           [&](const ControlSpec& c) { return c.name == name; });
    return it == controls.end() ? nullptr : &*it;
}

// Works like find(), but dialogs are a list of their own: a control's name is not found here, nor
// a dialog's name there.
const DialogSpec* WindowLayout::findDialog(const std::string& name) const {
    auto it = std::find_if(dialogs.begin(), dialogs.end(),
                           [&](const DialogSpec& d) { return d.name == name; });
    return it == dialogs.end() ? nullptr : &*it;
}

// Built at the first call and kept until the program ends, so references and pointers into it can
// be held. The language makes this first build happen once, even with several threads calling.
const WindowLayout& mainWindowLayout() {
    static const WindowLayout layout = buildMainWindow();
    return layout;
}

const WindowLayout& busyWindowLayout() {
    static const WindowLayout layout = buildBusyWindow();
    return layout;
}

// Every id other than Main gives the busy window, so a further window needs its own branch here.
const WindowLayout& layoutOf(WindowId id) {
    return id == WindowId::Main ? mainWindowLayout() : busyWindowLayout();
}

// Cuts the text at each bar, then joins the parts in pairs. "CSV文档(*.csv)|*.csv|文本文档(*.txt)|*.txt"
// gives four parts and two entries; an empty filter gives one empty part and no entry.
std::vector<FilterEntry> splitFilter(const std::string& filter) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t bar = filter.find('|', start);
        // Without a further bar, npos is passed as the length, which takes the rest of the text.
        // After a closing bar `start` equals the size, which substr allows; the part is then
        // empty.
        parts.push_back(filter.substr(start, bar == std::string::npos ? bar : bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    std::vector<FilterEntry> entries;
    // A last description without a pattern has no partner and is dropped; writing i + 1 < size
    // also avoids the wrap-around that size - 1 could bring.
    for (size_t i = 0; i + 1 < parts.size(); i += 2) entries.push_back({parts[i], parts[i + 1]});
    return entries;
}

}  // namespace varnel::ui

namespace varnel::ui {

std::string defaultSuffix(const std::string& defaultExtension) {
    // With no bar, find gives npos and substr keeps the whole text. Only one leading dot is taken
    // off, so ".tar.gz" would give "tar.gz".
    std::string suffix = defaultExtension.substr(0, defaultExtension.find('|'));
    if (!suffix.empty() && suffix.front() == '.') suffix.erase(0, 1);
    return suffix;
}

std::string savedFileName(const std::string& chosen, const std::string& selectedPattern,
                          const std::string& defaultExtension) {
    // Only the part behind the last slash counts as the name, so a dot in a folder does not pass
    // for an extension: "/data/v1.2/out" still gets a suffix.
    const size_t slash = chosen.rfind('/');
    const std::string name = slash == std::string::npos ? chosen : chosen.substr(slash + 1);
    // Any dot in the name counts as an extension, so "sales.old" stays as typed. A path that ends
    // in a slash has no name to extend and is returned unchanged too.
    if (name.empty() || name.find('.') != std::string::npos) return chosen;
    std::string suffix;
    // "*.csv" gives "csv"; a pattern of several extensions or a wildcard gives none.
    if (selectedPattern.rfind("*.", 0) == 0 &&
        selectedPattern.find_first_of(";* ", 2) == std::string::npos)
        suffix = selectedPattern.substr(2);
    // Reached with an empty suffix for patterns such as "*.xls;*.xlsx" or "*.*". With the default
    // ".xls", "/tmp/out" then becomes "/tmp/out.xls"; if the default is empty as well, the path
    // stays as typed.
    if (suffix.empty()) suffix = defaultSuffix(defaultExtension);
    return suffix.empty() ? chosen : chosen + "." + suffix;
}

std::string DialogFolders::startFolder(const DialogSpec& dialog) const {
    // chosen() keeps at most one entry for each page, so the first match is the only one.
    for (const auto& [page, folder] : folders_)
        if (page == dialog.page) return folder;
    return {};
}

void DialogFolders::chosen(const DialogSpec& dialog, const std::string& path) {
    const size_t slash = path.rfind('/');
    // A bare file name tells no folder, so the one remembered before stays.
    if (slash == std::string::npos) return;
    // For "/a.xls" the slash is at 0 and the cut would give an empty text, which startFolder()
    // uses for a page without a folder; the root is therefore written out.
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    // The binding has to be a reference: `kept` is the stored folder itself, and assigning to a
    // copy would lose the change. A page not yet in the list falls through to the new entry below.
    for (auto& [page, kept] : folders_)
        if (page == dialog.page) {
            kept = folder;
            return;
        }
    folders_.emplace_back(dialog.page, folder);
}

}  // namespace varnel::ui
