/*
 * Builds the fixed Chinese texts of the introduction and about pages from lists of lines. Each
 * text is joined on the first call of its function and kept in a function-local static, so later
 * calls return a reference to the same string without building it again.
 */
#include "ui/PageTexts.h"

#include <string_view>
#include <vector>

#include "common/Version.h"

namespace varnel::ui {
namespace {

// Puts CR LF before every line except the first, so the result has no separator at its end. {"a",
// "", "b"} gives "a\r\n\r\nb": an empty entry becomes a blank line. An empty list gives an empty
// string.
std::string joinLines(const std::vector<std::string_view>& lines) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) text += "\r\n";
        text += lines[i];
    }
    return text;
}

// A view of a literal, so it can stand among the plain literals in the line lists.
const std::string_view kStars =
    "*************************************************************************************";

}  // namespace

const std::string& introductionText() {
    // The two empty entries at the top make the text start with two CR LF pairs, and the empty
    // last entry makes it end with one.
    static const std::string text = joinLines({
        "",
        "",
        "    本软件支持CSV、txt和Excel(.xls)文件。它能把两个表（也可以是同一个表）",
        "按任意两列逐一对比，并按您自由选择的字段生成新的Excel表。它可以取出两个",
        "表共有的记录，取出一个表中有而另一个表中没有的记录，删除完全重复的记录，",
        "也可以删除所选字段重复的记录。源文件只读不写，请放心使用。",
        "",
        kStars,
        "Varnel更新记录",
        kStars,
        "",
        "Varnel 1.6版 2009.6.11",
        "",
        "1、窗口的自由移动更容易控制。",
        "2、大数据量处理速度大幅提高。",
        "3、增加了处理中的提示窗口。",
        "4、Excel表前八行为纯数字、后面的行数字和字母混合时，自动检查并提醒",
        "   （文本文件不受影响）。",
        "5、包含了中间版本的各项修正。",
        kStars,
        "",
        "Varnel 1.5版 2009.04.30",
        "",
        "    无论输入的是哪种格式，每种对比结果都可以保存为xls、csv或txt格式。",
        "较大的新版Excel工作簿，建议先另存为CSV格式再对比。",
        kStars,
        "",
        "Varnel 1.4版 2009.04.06",
        "",
        "1、修正了表头中文字、数字和特殊字符混合时的问题。",
        "2、修正了内容列中文字、数字和特殊字符混合时的问题。",
        "3、支持CSV和多列TXT对比。对比去重复后的文件前，请先清空本页数据。",
        "4、修正了Excel去除完全重复记录中的问题。",
        "5、重新调整了界面布局。",
        kStars,
        "",
        "Varnel 1.3版 2009.01.13",
        "",
        "1、采用了更快的算法。",
        "2、支持Excel和单列文本文件，不同工作簿、不同工作表、任意两列的对比。",
        "3、Excel去重复：可按全部列或所选的一列去除。",
        "4、更改了产品名称。",
        kStars,
        "",
        "Varnel 1.2版 2009.01.3",
        "",
        "1、支持Excel，仅能取交集。",
        "2、1.2版是1.3版的测试版本。",
        "3、关于命名的说明：名称将在正式版中确定。",
        kStars,
        "",
        "Varnel 1.1版 2008.12.27",
        "",
        "1、采用了新的算法。",
        "2、可取交集、并集、两种差集，并可去除重复行。",
        "3、增加了使用说明。",
        "4、更改了名称。",
        "5、重新编译，避免杀毒软件误报。",
        kStars,
        "",
        "Varnel 1.0版 2006.06.08",
        "",
        "    做这个小工具，是为了把每天对比名单的重复劳动交给电脑。",
        "    这一版只能对比单列文本。",
        "    本软件免费共享，欢迎转给需要的同事。",
        "    个别杀毒软件可能误报，请放心使用。",
        kStars,
        "",
        "    声明：本软件免费使用，使用前请备份重要数据。对因使用本软件造成的",
        "任何损失，作者不承担责任。意见和建议请发邮件至 varnel@example.org。",
        "",
    });
    return text;
}

const std::string& aboutText() {
    // Has to stay above `text`, whose initializer takes a view of this string. joinLines copies
    // the characters, so the view is not needed afterwards. The leading std::string makes the +
    // signs join text instead of adding pointers.
    static const std::string version = std::string("当前版本：") + kVersion + "版";
    static const std::string text = joinLines({
        version,
        "",
        "",
        "使用声明",
        "",
        "本版本为免费版本，可自由复制和分发，但不得用于出售。",
        "",
        "使用前请备份重要数据，因使用本软件造成的损失，作者不承担责任。",
        "",
        "",
        "网站：https://varnel.example.org/",
        "",
        "邮箱：varnel@example.org",
    });
    return text;
}

}  // namespace varnel::ui
