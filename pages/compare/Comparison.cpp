#include "pages/compare/Comparison.h"

#include <filesystem>

#include "engine/Connection.h"
#include "formats/csv/PathFunctions.h"
#include "pages/SqlText.h"
#include "workdb/WorkDatabase.h"

namespace varnel::pages {
namespace {

std::string lowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Counts the rows of a table through the engine.
class CountSink : public engine::RowSink {
  public:
    Status columns(const std::vector<engine::Column>&) override { return Status::ok(); }
    Status row(const std::vector<engine::Value>& values) override {
        if (!values.empty()) {
            const engine::Value& v = values.front();
            count = v.kind == engine::Value::Kind::Number ? static_cast<long long>(v.number)
                                                          : std::atoll(v.text.c_str());
        }
        return Status::ok();
    }
    long long count = -1;
};

// The first two characters of a result column name its table.
const char* forbiddenPrefix(ComparisonKind kind) {
    switch (kind) {
        case ComparisonKind::TableOneDifference:
            return "表二";
        case ComparisonKind::TableTwoDifference:
            return "表一";
        case ComparisonKind::Intersection:
            break;
    }
    return nullptr;
}

const char* forbiddenMessage(ComparisonKind kind) {
    return kind == ComparisonKind::TableOneDifference ? "用此方法时，结果表中不能含表二的数据列"
                                                      : "用此方法时，结果表中不能含表一的数据列";
}

// Ends a comparison that failed after the busy window was shown: the status
// says so, the busy window goes, then the user reads what to do.
void reportFailure(PageContext& page, const std::string& status, const std::string& message) {
    page.main().setCaption(kStatusLabel, status);
    page.closeBusy();
    page.toolkit.messageBox(message);
}

}  // namespace

const char* resultTableOf(ComparisonKind kind) {
    switch (kind) {
        case ComparisonKind::Intersection:
            return "表一表二共有数";
        case ComparisonKind::TableOneDifference:
            return "表一中不含表二数";
        case ComparisonKind::TableTwoDifference:
            return "表二中不含表一数";
    }
    return "";
}

std::string comparisonStatement(ComparisonKind kind, const std::string& columns,
                                const std::string& k1, const std::string& k2) {
    const std::string one = bracketed(k1), two = bracketed(k2);
    switch (kind) {
        case ComparisonKind::Intersection:
            return "select " + columns + " into 表一表二共有数 from 表一,表二 where ([表一]![" +
                   one + "]=[表二]![" + two + "])";
        case ComparisonKind::TableOneDifference:
            return "select " + columns + " into 表一中不含表二数 from 表一 where ([表一]![" + one +
                   "] not in ( select [表二]![" + two + "] from 表二 where ([表一]![" + one +
                   "]=[表二]![" + two + "])))";
        case ComparisonKind::TableTwoDifference:
            return "select " + columns + " into 表二中不含表一数 from 表二 where ([表二]![" + two +
                   "] not in ( select [表一]![" + one + "] from 表一 where ([表一]![" + one +
                   "]=[表二]![" + two + "])))";
    }
    return {};
}

std::string exportStatement(const std::string& path, ComparisonKind kind) {
    const std::string table = resultTableOf(kind);
    const std::string extension = lowerAscii(csv::extensionOfPath(path));
    if (extension == "xls")
        return "SELECT * INTO   [Excel 8.0;DATABASE=" + bracketed(path) + "].[" + table +
               "] FROM " + table;
    if (extension == "csv" || extension == "txt")
        return "SELECT * INTO [Text;DATABASE=" + bracketed(csv::directoryOfPath(path)) + "].[" +
               bracketed(csv::fileNameOfPath(path)) + "] FROM  " + table;
    return {};
}

bool createKeyIndexes(PageContext& page, const SelectionControls& c) {
    ui::Window& w = page.main();
    if (w.comboSelection(c.keyOne) < 0 || w.comboSelection(c.keyTwo) < 0) {
        page.toolkit.messageBox("还没有选择需要对比的数据列");
        return false;
    }
    engine::Connection connection;
    connection.open(workdb::connectionString(page.runDirectory, workdb::WorkDatabase::Result));
    // Indexes only speed the comparison up; one that exists already or cannot
    // be made changes nothing in the result, so the outcome is not shown.
    connection.execute("create index idx1 on 表一(" +
                       w.comboItem(c.keyOne, w.comboSelection(c.keyOne)) + ")");
    connection.execute("create index idx2 on 表二(" +
                       w.comboItem(c.keyTwo, w.comboSelection(c.keyTwo)) + ")");
    connection.close();
    return true;
}

void runComparison(PageContext& page, const SelectionControls& c, const char* saveDialog,
                   ComparisonKind kind) {
    ui::Window& w = page.main();
    const int keyOne = w.comboSelection(c.keyOne), keyTwo = w.comboSelection(c.keyTwo);
    if (keyOne < 0 || keyTwo < 0) return;  // the key index step has told the user
    if (w.listCount(c.resultColumns) == 0) {
        page.toolkit.messageBox(
            "结果表中还没有数据列。请先用》、《等按钮把要保存的字段加入结果表，再进行对比。");
        return;
    }
    w.setCaption(kStatusLabel, "当前状态：等待用户选择保存位置");
    if (!w.showFileDialog(saveDialog)) {
        w.setCaption(kStatusLabel, "当前状态：用户已取消！");
        return;
    }
    const std::string path = w.fileName(saveDialog);
    const std::string exportSql = exportStatement(path, kind);
    if (exportSql.empty()) {
        w.setCaption(kStatusLabel, "当前状态：文件类型不支持，未保存！");
        page.toolkit.messageBox(
            "结果只能保存为 xls、csv 或 txt 文件。请重新对比，并在保存时选择这三种文件类型之一。");
        return;
    }
    std::error_code ec;
    const bool existed = std::filesystem::exists(path, ec);
    const bool workbook = lowerAscii(csv::extensionOfPath(path)) == "xls";
    if (existed && !workbook &&
        !page.toolkit.askYesNo(
            "文件“" + csv::fileNameOfPath(path) + "”已经存在，要用这次的结果替换它吗？",
            "确认替换")) {
        w.setCaption(kStatusLabel, "当前状态：用户已取消！");
        return;
    }
    w.setCaption(kStatusLabel, "当前状态：对比处理中，请稍候……");
    if (const char* prefix = forbiddenPrefix(kind)) {
        const int count = w.listCount(c.resultColumns);
        for (int i = 0; i < count; ++i) {
            w.setListSelection(c.resultColumns, i);
            if (w.listItem(c.resultColumns, i).rfind(prefix, 0) == 0) {
                page.toolkit.messageBox(forbiddenMessage(kind));
                return;
            }
        }
    }

    page.showBusy();
    engine::Connection connection;
    const std::string table = resultTableOf(kind);
    if (!connection.open(
            workdb::connectionString(page.runDirectory, workdb::WorkDatabase::Result))) {
        reportFailure(
            page, "当前状态：对比失败！",
            "对比失败：还没有读入数据，或工作数据库已被清除。请重新读入表一和表二后再对比。");
        return;
    }
    const std::string columns = columnListText(w, c.resultColumns);
    // A comparison run again replaces its earlier result, so the file gets
    // this run's columns and keys.
    connection.execute("DROP TABLE [" + table + "]");
    if (!connection.execute(comparisonStatement(kind, columns, w.comboItem(c.keyOne, keyOne),
                                                w.comboItem(c.keyTwo, keyTwo)))) {
        const std::string reason = connection.lastError();
        connection.close();
        reportFailure(page, "当前状态：对比失败！", "对比失败：" + reason);
        return;
    }
    CountSink rows;
    connection.execute("SELECT COUNT(*) FROM [" + table + "]", &rows);
    if (rows.count == 0) {
        connection.close();
        reportFailure(
            page, "当前状态：对比结果为空，未保存文件",
            "对比完毕，但没有符合条件的记录，所以没有生成结果文件。请检查所选的对比列是否正确。");
        return;
    }
    if (!connection.execute(exportSql)) {
        const std::string reason = connection.lastError();
        connection.close();
        reportFailure(page, "当前状态：对比完毕，但保存失败！", "保存结果文件失败：" + reason);
        return;
    }
    connection.close();
    w.setCaption(kStatusLabel, "对比完毕，保存完毕");
    page.closeBusy();
    if (existed && workbook)
        page.toolkit.messageBox("对比完毕，保存完毕！结果已作为新工作表“" + table + "”加入工作簿“" +
                                csv::fileNameOfPath(path) + "”。");
    else
        page.toolkit.messageBox("对比完毕，保存完毕！");
}

void compareButton(PageContext& page, const SelectionControls& c, const char* saveDialog,
                   ComparisonKind kind) {
    createKeyIndexes(page, c);
    runComparison(page, c, saveDialog, kind);
}

}  // namespace varnel::pages
