// A comparison page driven through the headless toolkit, as a user would:
// a fresh run directory, the page's real bindings, the real engine and
// drivers, fixture workbooks written by xlwt, and results read back by xlrd
// or Python's csv module.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "operations/Drivers.h"
#include "pages/PageBindings.h"
#include "pages/PageTexts.h"
#include "ui/headless/HeadlessToolkit.h"

namespace varnel::pages::testing {

namespace fs = std::filesystem;

// Output of a command, or "" with `ok` false when it fails.
inline std::string runCommand(const std::string& command, bool* ok = nullptr) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        if (ok) *ok = false;
        return out;
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    int status = pclose(pipe);
    if (ok) *ok = status == 0;
    return out;
}

inline std::string quoteShell(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The rows of a written result file: an .xls sheet, or a text file. With
// `types`, a workbook's number cells start with "=" and its dates with "@".
inline std::vector<std::string> readBack(const fs::path& file, const std::string& sheet = {},
                                         bool types = false) {
    bool ok = false;
    std::string out =
        runCommand("/usr/bin/python3 " + quoteShell(VARNEL_PAGES_TEST_DIR "/readback.py") + " " +
                       quoteShell(file.string()) + (sheet.empty() ? "" : " " + quoteShell(sheet)) +
                       (types ? " --types" : "") + " 2>&1",
                   &ok);
    EXPECT_TRUE(ok) << out;
    std::vector<std::string> rows;
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        rows.push_back(out.substr(start, end - start));
        start = end + 1;
    }
    return rows;
}

class PageFlowTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ops::registerDrivers();
        fixtures() = fs::temp_directory_path() / ("varnel-fixtures-" + std::to_string(getpid()));
        bool ok = false;
        std::string out =
            runCommand("/usr/bin/python3 " + quoteShell(VARNEL_PAGES_TEST_DIR "/fixtures.py") +
                           " " + quoteShell(fixtures().string()) + " 2>&1",
                       &ok);
        ASSERT_TRUE(ok) << out;
    }
    static void TearDownTestSuite() { fs::remove_all(fixtures()); }
    static fs::path& fixtures() {
        static fs::path dir;
        return dir;
    }

    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "-" + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
        dir = fs::temp_directory_path() / ("varnel-flow-" + name + "-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "run");
        fs::create_directories(dir / "out");
        bindings.add(allPageBindings(runDir()));
        tk.setEventHandler([this](ui::WindowId, const std::string& control, ui::Event e) {
            bindings.dispatch(tk, control, e);
        });
    }
    void TearDown() override {
        for (const std::string& f : tk.faults()) ADD_FAILURE() << "toolkit fault: " << f;
        EXPECT_EQ(tk.unusedScript(), 0u) << "a scripted answer nobody asked for";
        EXPECT_FALSE(tk.isWindowShown(ui::WindowId::Busy)) << "busy window left open";
        fs::remove_all(dir);
    }

    std::string runDir() const { return (dir / "run").string(); }
    fs::path out(const std::string& name) const { return dir / "out" / name; }
    ui::Window& w() { return tk.window(ui::WindowId::Main); }
    std::string status() { return w().caption("状态标签"); }
    std::vector<std::string> messages() {
        std::vector<std::string> texts;
        for (const ui::Record& r : tk.recordsOf(ui::Record::Kind::Message)) texts.push_back(r.text);
        return texts;
    }
    int itemIndex(const char* combo, const std::string& text) {
        for (int i = 0; i < w().comboCount(combo); ++i)
            if (w().comboItem(combo, i) == text) return i;
        return -1;
    }

    // 打开表N, pick `sheet`, 读入表N (answering the header warning when
    // `warningAnswer` is given).
    void readTable(int which, const fs::path& book, const std::string& sheet,
                   std::optional<bool> warningAnswer = std::nullopt) {
        const char* open = which == 1 ? "打开表一" : "打开表二";
        const char* read = which == 1 ? "读入表一" : "读入表二";
        const char* combo = which == 1 ? "组合框1" : "组合框2";
        tk.scriptFileDialog("通用对话框1", book.string());
        ASSERT_TRUE(tk.click(open));
        int index = itemIndex(combo, sheet);
        ASSERT_GE(index, 0) << sheet << " not listed";
        ASSERT_TRUE(tk.pickComboItem(combo, index));
        if (warningAnswer) tk.scriptQuestion(*warningAnswer);
        ASSERT_TRUE(tk.click(read));
    }

    // Picks a key: the drop-down refills from its field list as it opens.
    void pickKey(const char* combo, const std::string& field) {
        ASSERT_TRUE(tk.dropDown(combo));
        int index = -1;
        for (int i = 0; i < w().comboCount(combo) && index < 0; ++i)
            if (fieldOfItem(w().comboItem(combo, i)) == field) index = i;
        ASSERT_GE(index, 0) << field;
        ASSERT_TRUE(tk.pickComboItem(combo, index));
    }

    // Moves `field` of table one (list 列表框1) or two (列表框2) into the result list.
    void addColumn(int which, const std::string& field) {
        const char* list = which == 1 ? "列表框1" : "列表框2";
        for (int i = 0; i < w().listCount(list); ++i) {
            if (fieldOfItem(w().listItem(list, i)) == field) {
                ASSERT_TRUE(tk.doubleClickItem(list, i));
                return;
            }
        }
        FAIL() << field << " not in " << list;
    }

    ui::HeadlessToolkit tk;
    ui::BindingTable bindings;
    fs::path dir;
};

}  // namespace varnel::pages::testing
