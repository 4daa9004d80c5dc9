// The shell on the headless toolkit: start-up, page buttons, close, the
// work-file deletion, the run directory and the one-Varnel-per-directory lock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/RunDirectory.h"
#include "app/Shell.h"
#include "ui/headless/HeadlessToolkit.h"

namespace fs = std::filesystem;
using varnel::app::Shell;
using varnel::app::workFilePaths;
using varnel::ui::HeadlessToolkit;
using varnel::ui::WindowId;

namespace {

// The fixture tests run a real Shell over a headless toolkit and a private scratch directory,
// drive it with run() and tk.click(), and read the result from the toolkit's window state and from
// the files on disk. run() comes first in each of them, since the clicks act on the main window it
// shows. Work files planted before run() test the start-up deletion; those planted after it test
// the deletion done by a button. The lock and run-directory tests need no shell and call their
// functions directly.
void touch(const fs::path& p) {
    // The temporary stream closes at the end of the statement, so the file is on disk when touch
    // returns. The parent directory must exist already; nothing here reports a failed open.
    std::ofstream(p) << "x";
}

class ShellTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Test name plus process id keeps tests that run in parallel processes apart.
        dir = fs::temp_directory_path() /
              ("varnel-shell-" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
               std::to_string(getpid()));
        // A process id can come round again, so leftovers under the same name are cleared before
        // the directory is made.
        fs::remove_all(dir);
        fs::create_directories(dir);
        shell = std::make_unique<Shell>(tk, dir.string());
    }
    void TearDown() override {
        // The message is evaluated only when the check fails, so front() is not called on an empty
        // list.
        EXPECT_TRUE(tk.faults().empty()) << tk.faults().front();
        fs::remove_all(dir);
    }
    // The paths come from the shell's own workFilePaths, so these helpers follow the list when it
    // changes. UndeletableWorkFileIsSkipped spells the names out and has to be changed by hand.
    void plantWorkFiles() {
        for (const auto& p : workFilePaths(dir.string())) touch(p);
    }
    // True as soon as one work file is left, so EXPECT_FALSE on it means that all of them are
    // gone.
    bool anyWorkFile() {
        for (const auto& p : workFilePaths(dir.string()))
            if (fs::exists(p)) return true;
        return false;
    }

    // Members are destroyed in reverse order: tk stands before shell so that the toolkit outlives
    // the shell built on it.
    HeadlessToolkit tk;
    std::unique_ptr<Shell> shell;
    fs::path dir;
};

TEST_F(ShellTest, StartUpDeletesStaleWorkFilesAndShowsTheIntroduction) {
    plantWorkFiles();
    touch(dir / "notes.txt");
    EXPECT_EQ(shell->run(), 0);
    EXPECT_TRUE(tk.themed());
    EXPECT_FALSE(anyWorkFile());
    EXPECT_TRUE(fs::exists(dir / "notes.txt"));
    EXPECT_EQ(tk.window(WindowId::Main).currentPage("选择夹1"), 0);
}

TEST_F(ShellTest, StartingWithNoWorkFilesDeletesNothing) {
    // This name only begins like the work file 结果表.mdb. It would be lost if the deletion went by
    // prefix or pattern instead of by exact name.
    touch(dir / "结果表.mdb.old");
    EXPECT_EQ(shell->run(), 0);
    EXPECT_TRUE(fs::exists(dir / "结果表.mdb.old"));
}

TEST_F(ShellTest, EveryPageButtonDeletesWorkFilesAndKeepsControls) {
    shell->run();
    auto& w = tk.window(WindowId::Main);
    // These three values differ from what a fresh window has or are set by hand, so a page switch
    // that rebuilt or reset the controls would show up in the checks after the loop. 打开表二, for
    // one, starts disabled.
    w.listAdd("列表框1", "F1");
    w.setEnabled("打开表二", true);
    w.setCaption("状态标签", "当前状态：表一读入成功");
    struct Case {
        const char* button;
        int page;
    };
    // The Excel page's own button twice: pressing the page already shown
    // still deletes the work files.
    for (Case c : {Case{"图形按钮3", 2}, Case{"图形按钮3", 2}, Case{"图形按钮2", 1},
                   Case{"图形按钮4", 3}, Case{"图形按钮5", 4}, Case{"图形按钮6", 5}}) {
        SCOPED_TRACE(c.button);
        // Planted anew in each round, because the click before has removed them and the check
        // below would otherwise pass with nothing to delete.
        plantWorkFiles();
        ASSERT_TRUE(tk.click(c.button));
        EXPECT_EQ(w.currentPage("选择夹1"), c.page);
        EXPECT_FALSE(anyWorkFile());
    }
    EXPECT_EQ(w.listCount("列表框1"), 1);
    EXPECT_TRUE(w.isEnabled("打开表二"));
    EXPECT_EQ(w.caption("状态标签"), "当前状态：表一读入成功");
}

TEST_F(ShellTest, CloseButtonDestroysTheWindowAndDeletesWorkFiles) {
    shell->run();
    // Planted after run(), whose own clean-up would otherwise take them before the close button is
    // tried.
    plantWorkFiles();
    ASSERT_TRUE(tk.click("图形按钮1"));
    EXPECT_FALSE(tk.isWindowShown(WindowId::Main));
    EXPECT_FALSE(anyWorkFile());
}

// A work file that cannot be deleted is skipped silently; the others go and
// the page still switches.
TEST_F(ShellTest, UndeletableWorkFileIsSkipped) {
    shell->run();
    plantWorkFiles();
    fs::remove(dir / "结果表.ldb");
    // A directory that is not empty cannot be removed by a plain file deletion, whatever the
    // user's rights, so this also holds when the tests run as root. The planted file has to go
    // first, as it occupies the name.
    fs::create_directories(dir / "结果表.ldb" / "held");  // not a file Varnel may remove
    ASSERT_TRUE(tk.click("图形按钮3"));
    EXPECT_EQ(tk.window(WindowId::Main).currentPage("选择夹1"), 2);
    EXPECT_TRUE(fs::exists(dir / "结果表.ldb" / "held"));
    EXPECT_FALSE(fs::exists(dir / "结果表.mdb"));
    EXPECT_FALSE(fs::exists(dir / "去重复.mdb"));
    EXPECT_FALSE(fs::exists(dir / "去重复.ldb"));
    EXPECT_TRUE(tk.records().empty()) << "the deletion reports nothing";
}

TEST_F(ShellTest, StartingStatesOfTheLoadButtons) {
    shell->run();
    auto& w = tk.window(WindowId::Main);
    EXPECT_TRUE(w.isEnabled("打开表一"));
    EXPECT_FALSE(w.isEnabled("读入表一"));
    EXPECT_FALSE(w.isEnabled("打开表二"));
    EXPECT_FALSE(w.isEnabled("读入表二"));
    EXPECT_FALSE(w.isEnabled("读入重复表"));
    // click() reports false for a disabled button, which is why the other tests assert its result
    // before they look at the effects.
    EXPECT_FALSE(tk.click("读入表一")) << "a disabled button cannot be clicked";
    EXPECT_EQ(w.editText("_t_编辑框1"), "1");
    EXPECT_EQ(w.editText("_t_编辑框2"), "1");
}

TEST(InstanceLockTest, SecondVarnelInTheSameDirectoryIsRefused) {
    fs::path dir = fs::temp_directory_path() / ("varnel-lock-" + std::to_string(getpid()));
    fs::create_directories(dir);
    {
        // Both locks are asked for within one process, so the refusal has to work per holder and
        // not just per process.
        auto first = varnel::app::InstanceLock::acquire(dir.string());
        ASSERT_TRUE(first.isOk()) << first.status().message();
        auto second = varnel::app::InstanceLock::acquire(dir.string());
        ASSERT_FALSE(second.isOk());
        EXPECT_EQ(second.status().kind(), varnel::ErrorKind::Exists);
        EXPECT_NE(second.status().message().find("已经在运行"), std::string::npos);
    }
    // The inner block has ended and destroyed first, which releases the directory without an
    // explicit unlock.
    auto again = varnel::app::InstanceLock::acquire(dir.string());
    EXPECT_TRUE(again.isOk()) << "the lock goes with its holder";
    fs::remove_all(dir);
}

TEST(RunDirectoryTest, ProgramDirectoryWhenWritableElseCache) {
    fs::path home = fs::temp_directory_path() / ("varnel-home-" + std::to_string(getpid()));
    fs::create_directories(home);
    EXPECT_EQ(varnel::app::chooseRunDirectory(home.string()), home.string());
    // Copied into a string before setenv, which may invalidate the pointer getenv returned.
    std::string oldHome = getenv("HOME") ? getenv("HOME") : "";
    // The path expected below is the one under HOME, which applies when XDG_CACHE_HOME is not set.
    unsetenv("XDG_CACHE_HOME");
    setenv("HOME", home.c_str(), 1);
    std::string chosen = varnel::app::chooseRunDirectory("/nonexistent/varnel/bin");
    // Put back before the checks, so that a failing one cannot leave later tests with the scratch
    // HOME.
    setenv("HOME", oldHome.c_str(), 1);
    EXPECT_EQ(chosen, (home / ".cache" / "varnel").string());
    // Nothing in the test makes .cache/varnel, so chooseRunDirectory must have created it.
    EXPECT_TRUE(fs::is_directory(chosen));
    fs::remove_all(home);
}

// An installed program's folder (/usr/bin) is writable when root runs it; its
// work files still go to the cache, never into the system folder.
TEST(RunDirectoryTest, InstalledProgramUsesTheCacheEvenWhenItsFolderIsWritable) {
    fs::path root = fs::temp_directory_path() / ("varnel-installed-" + std::to_string(getpid()));
    fs::path bin = root / "usr" / "bin", home = root / "home";
    fs::create_directories(bin);
    fs::create_directories(root / "usr" / "share" / "applications");
    // The desktop entry at ../share/applications, seen from bin, is what tells this case from the
    // test above, where a writable folder without one is chosen itself.
    std::ofstream(root / "usr" / "share" / "applications" / "varnel.desktop")
        << "[Desktop Entry]\n";
    std::string oldHome = getenv("HOME") ? getenv("HOME") : "";
    unsetenv("XDG_CACHE_HOME");
    setenv("HOME", home.c_str(), 1);
    std::string chosen = varnel::app::chooseRunDirectory(bin.string());
    setenv("HOME", oldHome.c_str(), 1);
    EXPECT_EQ(chosen, (home / ".cache" / "varnel").string());
    fs::remove_all(root);
}

}  // namespace
