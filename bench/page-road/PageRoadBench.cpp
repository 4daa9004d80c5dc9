// A user's wait on the comparison pages, measured two ways on the same files.
//
// First the operations the page runs, one by one in the page's order, each
// timed: sheet listing, header check, import, compaction, field listing
// (names and first-row titles) for each table, then the key index, the
// intersection and the export. Then the same road through the headless
// toolkit with the page's own bindings, as a user clicks it, each click
// timed: what the user waits for after each action.
//
//   page-road-bench excel ONE.xls TWO.xls OUTDIR   (sheet Sheet1 of each)
//   page-road-bench text ONE.csv TWO.csv OUTDIR    (8 columns each)
//   page-road-bench reconcile ONE TWO OUTDIR       (any kinds; first sheets)
//
// The result keeps table one's F1, F2, F3 and table two's F4, F5, keys F1.
// The reconciliation road reads both tables on the reconciliation page,
// keys F1 on F1, compares the columns proposed, shows the summary and
// writes the report (OUTDIR/page.xlsx): the same work as
//   varnel-cli reconcile ONE TWO --key1 F1 --key2 F1 -o report.xlsx
// It is clicked twice: each table opened and read in turn, then both tables
// opened before either is read (读入表一 then reads two text files side by
// side).
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "operations/Compare.h"
#include "operations/Drivers.h"
#include "operations/Import.h"
#include "operations/Statements.h"
#include "operations/WorkSession.h"
#include "pages/PageBindings.h"
#include "pages/PageTexts.h"
#include "ui/Binding.h"
#include "ui/headless/HeadlessToolkit.h"
#include "workdb/WorkDatabase.h"
#include "workdb/WorkFiles.h"

namespace fs = std::filesystem;
using namespace varnel;
using Clock = std::chrono::steady_clock;

namespace {

double total = 0;

template <typename F>
bool timed(const char* what, F&& f) {
    const auto start = Clock::now();
    const bool ok = f();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    total += seconds;
    std::printf("  %-40s %8.3f s%s\n", what, seconds, ok ? "" : "  FAILED");
    std::fflush(stdout);
    return ok;
}

const ops::ComparisonSpec kSpec{ops::ComparisonKind::Intersection,
                                {{ops::Side::One, "F1"},
                                 {ops::Side::One, "F2"},
                                 {ops::Side::One, "F3"},
                                 {ops::Side::Two, "F4"},
                                 {ops::Side::Two, "F5"}},
                                "F1",
                                "F1"};

bool operationsRoad(bool excel, const std::string& one, const std::string& two,
                    const std::string& run, const std::string& result) {
    using workdb::WorkDatabase;
    bool ok = true;
    for (const auto& [path, table] : {std::pair{one, ops::kTableOne}, {two, ops::kTableTwo}}) {
        const std::string name = table;
        if (excel) {
            ok &= timed(("sheet listing " + name).c_str(),
                        [&] { return ops::listSheets(path).isOk(); });
            ok &= timed(("header check " + name).c_str(), [&] {
                return ops::checkHeaderRow(path, "Sheet1") != ops::HeaderRow::NotConnected;
            });
            ok &= timed(("import " + name).c_str(), [&] {
                return ops::importSheet(run, WorkDatabase::Result, table, path, "Sheet1").isOk();
            });
        } else {
            ok &= timed(("import " + name).c_str(),
                        [&] { return ops::importTextFile(run, table, path, "8").import.isOk(); });
        }
        ok &= timed(("compaction after " + name).c_str(),
                    [&] { return ops::compactWorkDatabase(run, WorkDatabase::Result) == 0; });
        ok &= timed(("field listing " + name).c_str(), [&] {
            return ops::listFields(run, WorkDatabase::Result, table).isOk() &&
                   ops::firstRowValues(run, WorkDatabase::Result, table).isOk();
        });
    }
    ok &= timed("key index",
                [&] { return ops::indexKeys(run, kSpec.kind, kSpec.keyOne, kSpec.keyTwo).isOk(); });
    ops::WorkSession session;
    ok &= session.open(run, WorkDatabase::Result).isOk();
    ok &= timed("intersection", [&] { return ops::compare(session, kSpec).isOk(); });
    ok &= timed("export", [&] {
        return ops::exportTable(session, ops::resultTableOf(kSpec.kind), result).isOk();
    });
    return ok;
}

class PageRoad {
  public:
    explicit PageRoad(const std::string& run) {
        bindings_.add(pages::allPageBindings(run));
        tk_.setEventHandler([this](ui::WindowId, const std::string& control, ui::Event e) {
            bindings_.dispatch(tk_, control, e);
        });
        tk_.loadWindow(ui::WindowId::Main);
    }

    bool excel(const std::string& one, const std::string& two, const std::string& result) {
        bool ok = true;
        for (int which : {1, 2}) {
            const char* open = which == 1 ? "打开表一" : "打开表二";
            const char* read = which == 1 ? "读入表一" : "读入表二";
            const char* combo = which == 1 ? "组合框1" : "组合框2";
            tk_.scriptFileDialog("通用对话框1", which == 1 ? one : two);
            ok &= timed(open, [&] { return tk_.click(open); });
            ok &= tk_.pickComboItem(combo, 0);
            // A sheet without a title row is read anyway, as a user answers
            // the warning.
            tk_.scriptQuestion(true);
            ok &= timed(read, [&] { return tk_.click(read); });
        }
        return ok &&
               compare("列表框1", "列表框2", "组合框3", "组合框4", "通用对话框2", "取交集", result);
    }

    bool text(const std::string& one, const std::string& two, const std::string& result) {
        bool ok = true;
        for (int which : {1, 2}) {
            const char* read = which == 1 ? "_t_读入表一" : "_t_读入表二";
            ok &= tk_.typeText(which == 1 ? "_t_编辑框1" : "_t_编辑框2", "8");
            tk_.scriptFileDialog("_t_通用对话框1", which == 1 ? one : two);
            ok &= timed(read, [&] { return tk_.click(read); });
        }
        return ok && compare("_t_列表框5", "_t_列表框7", "_t_组合框7", "_t_组合框6",
                             "_t_通用对话框2", "_t_取交集", result);
    }

    bool reconcile(const std::string& one, const std::string& two, const std::string& result,
                   bool openBothFirst) {
        bool ok = tk_.click("图形按钮6");
        auto open = [&](int which) {
            const char* button = which == 1 ? "核对_打开表一" : "核对_打开表二";
            tk_.scriptFileDialog("核对_打开对话框", which == 1 ? one : two);
            ok &= timed(button, [&] { return tk_.click(button); });
        };
        auto read = [&](int which) {
            const char* button = which == 1 ? "核对_读入表一" : "核对_读入表二";
            ok &= timed(button, [&] { return tk_.click(button); });
        };
        if (openBothFirst) {
            open(1);
            open(2);
            read(1);
            read(2);
        } else {
            for (int which : {1, 2}) {
                open(which);
                read(which);
            }
        }
        for (const char* list : {"核对_列表一", "核对_列表二"})
            ok &= timed("key F1 (columns proposed)", [&] { return tk_.doubleClickItem(list, 0); });
        ok &= timed("开始核对 (summary and preview)", [&] { return tk_.click("核对_开始核对"); });
        tk_.scriptFileDialog("核对_保存对话框", result);
        ok &= timed("保存报告", [&] { return tk_.click("核对_保存报告"); });
        return ok && tk_.recordsOf(ui::Record::Kind::Message).size() == 1;  // "报告已保存"
    }

    void report() {
        for (const ui::Record& r : tk_.recordsOf(ui::Record::Kind::Message))
            std::printf("  message: %s\n", r.text.c_str());
        for (const std::string& f : tk_.faults()) std::printf("  toolkit fault: %s\n", f.c_str());
    }

  private:
    bool compare(const char* listOne, const char* listTwo, const char* keyOne, const char* keyTwo,
                 const char* dialog, const char* button, const std::string& result) {
        bool ok = true;
        for (const auto& [list, fields] :
             {std::pair{listOne, std::vector<std::string>{"F1", "F2", "F3"}},
              {listTwo, std::vector<std::string>{"F4", "F5"}}})
            for (const std::string& field : fields) ok &= doubleClickField(list, field);
        ok &= pickKey(keyOne) && pickKey(keyTwo);
        tk_.scriptFileDialog(dialog, result);
        ok &= timed(button, [&] { return tk_.click(button); });
        return ok;
    }
    bool doubleClickField(const char* list, const std::string& field) {
        ui::Window& w = tk_.window(ui::WindowId::Main);
        for (int i = 0; i < w.listCount(list); ++i)
            if (pages::fieldOfItem(w.listItem(list, i)) == field)
                return tk_.doubleClickItem(list, i);
        return false;
    }
    bool pickKey(const char* combo) {
        ui::Window& w = tk_.window(ui::WindowId::Main);
        if (!tk_.dropDown(combo)) return false;
        for (int i = 0; i < w.comboCount(combo); ++i)
            if (pages::fieldOfItem(w.comboItem(combo, i)) == "F1")
                return tk_.pickComboItem(combo, i);
        return false;
    }

    ui::HeadlessToolkit tk_;
    ui::BindingTable bindings_;
};

}  // namespace

int main(int argc, char** argv) {
    const std::string road = argc == 5 ? argv[1] : "";
    if (road != "excel" && road != "text" && road != "reconcile") {
        std::fprintf(stderr, "usage: page-road-bench excel|text|reconcile ONE TWO OUTDIR\n");
        return 2;
    }
    ops::registerDrivers();
    if (road == "reconcile") {
        const std::string run = std::string(argv[4]) + "/run-page",
                          result = std::string(argv[4]) + "/page.xlsx";
        fs::remove_all(run);
        fs::create_directories(run);
        fs::remove(result);
        bool ok = true;
        for (const bool openBothFirst : {false, true}) {
            std::printf("reconciliation road through the page, click by click (%s):\n",
                        openBothFirst ? "both tables opened, then read"
                                      : "each table opened and read in turn");
            total = 0;
            fs::remove(result);
            {
                PageRoad page(run);
                ok &= page.reconcile(argv[2], argv[3], result, openBothFirst);
                page.report();
            }
            std::printf("  %-40s %8.3f s\n", "a user's whole wait", total);
            workdb::deleteWorkFiles(run);
        }
        return ok ? 0 : 1;
    }
    const bool excel = road == "excel";
    const std::string one = argv[2], two = argv[3], out = argv[4];
    const std::string extension = excel ? ".xls" : ".csv";
    bool ok = true;

    std::printf("%s road, the page's operations one by one:\n", road.c_str());
    const std::string run = out + "/run-operations";
    fs::remove_all(run);
    fs::create_directories(run);
    fs::remove(out + "/operations" + extension);
    total = 0;
    ok &= operationsRoad(excel, one, two, run, out + "/operations" + extension);
    std::printf("  %-40s %8.3f s\n\n", "together", total);
    workdb::deleteWorkFiles(run);

    std::printf("%s road through the page, click by click:\n", road.c_str());
    const std::string pageRun = out + "/run-page";
    fs::remove_all(pageRun);
    fs::create_directories(pageRun);
    fs::remove(out + "/page" + extension);
    total = 0;
    {
        PageRoad page(pageRun);
        ok &= excel ? page.excel(one, two, out + "/page" + extension)
                    : page.text(one, two, out + "/page" + extension);
        page.report();
    }
    std::printf("  %-40s %8.3f s\n", "a user's whole wait", total);
    workdb::deleteWorkFiles(pageRun);
    return ok ? 0 : 1;
}
