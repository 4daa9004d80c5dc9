// Every writer of a user's file (.csv, .xls, .xlsx) through the one file seam
// (common/PendingFile.h): two writers of one new file, a workbook changed
// between being read and being added to, a read-only file under root, a kill
// in the middle of a write, the longest names. Each case runs for each format.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/PendingFile.h"
#include "formats/csv/CsvWriter.h"
#include "formats/xls/SheetWriter.h"
#include "formats/xls/Workbook.h"
#include "formats/xlsx/SheetWriter.h"
#include "formats/xlsx/Workbook.h"
#include "tests/csv/TestFiles.h"

namespace varnel {
namespace {

using csv::testing::readFile;
using csv::testing::ScratchFolder;
using csv::testing::writeFile;

// One writer of one format, behind one face: rows of texts, then finish.
class Writer {
  public:
    virtual ~Writer() = default;
    virtual Status row(const std::string& text) = 0;
    virtual Status finish() = 0;
};

template <typename SheetWriter>
class WorkbookWriter final : public Writer {
  public:
    explicit WorkbookWriter(std::unique_ptr<SheetWriter> writer) : writer_(std::move(writer)) {}
    Status row(const std::string& text) override {
        return writer_->writeRow({xls::Cell::ofText(text)});
    }
    Status finish() override { return writer_->finish(); }

  private:
    std::unique_ptr<SheetWriter> writer_;
};

class TextWriter final : public Writer {
  public:
    explicit TextWriter(std::unique_ptr<csv::CsvWriter> writer) : writer_(std::move(writer)) {}
    Status row(const std::string& text) override { return writer_->write({text}); }
    Status finish() override { return writer_->finish(); }

  private:
    std::unique_ptr<csv::CsvWriter> writer_;
};

struct Format {
    const char* name;
    const char* extension;
    // Starts a writer of `path`; for workbooks a sheet of that name is added.
    std::function<Result<std::unique_ptr<Writer>>(const std::string& path,
                                                  const std::string& sheet)>
        start;
    // What a reader finds in the file: the sheets' names (a text file: its
    // lines), to tell whose result is there.
    std::function<std::vector<std::string>(const std::string& path)> contents;
    bool appends;  // a second writer adds a sheet to an existing file
};

void PrintTo(const Format& format, std::ostream* os) {
    *os << format.name;
}

template <typename SheetWriter>
Result<std::unique_ptr<Writer>> startWorkbook(const std::string& path, const std::string& sheet) {
    auto writer = SheetWriter::create(path, sheet);
    if (!writer) return writer.status();
    return std::unique_ptr<Writer>(new WorkbookWriter<SheetWriter>(std::move(*writer)));
}

template <typename Workbook>
std::vector<std::string> sheetNames(const std::string& path) {
    auto book = Workbook::open(path);
    if (!book) return {"unreadable: " + book.status().message()};
    std::vector<std::string> names;
    for (const auto& sheet : (*book)->sheets()) names.push_back(sheet.name);
    return names;
}

const std::vector<Format>& formats() {
    static const std::vector<Format> all = {
        {"Text", ".csv",
         [](const std::string& path, const std::string& sheet) -> Result<std::unique_ptr<Writer>> {
             auto writer = csv::CsvWriter::create(path, {sheet});
             if (!writer) return writer.status();
             return std::unique_ptr<Writer>(new TextWriter(std::move(*writer)));
         },
         [](const std::string& path) {
             std::vector<std::string> lines;
             std::string text = readFile(path);
             if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
             for (size_t at = 0; at < text.size();) {
                 const size_t end = text.find("\r\n", at);
                 lines.push_back(text.substr(at, end - at));
                 at = end == std::string::npos ? text.size() : end + 2;
             }
             return lines;
         },
         false},
        {"Xls", ".xls", startWorkbook<xls::SheetWriter>, sheetNames<xls::Workbook>, true},
        {"Xlsx", ".xlsx", startWorkbook<xlsx::SheetWriter>, sheetNames<xlsx::Workbook>, true},
    };
    return all;
}

// The folder's entries other than `keep`: whatever a writer left behind.
std::vector<std::string> leftovers(const ScratchFolder& folder, const std::string& keep) {
    std::vector<std::string> left;
    for (const std::string& entry : folder.entries())
        if (entry != keep) left.push_back(entry);
    return left;
}

class FileSeam : public ::testing::TestWithParam<Format> {};

// Two writers start on one new file; the first to finish makes it, the second
// fails with a message and the first one's result stays whole.
TEST_P(FileSeam, TheSecondWriterOfANewFileFailsAndTheFirstResultStays) {
    const Format& format = GetParam();
    ScratchFolder folder;
    const std::string path = folder.file(std::string("结果") + format.extension);
    auto first = format.start(path, "甲");
    auto second = format.start(path, "乙");
    ASSERT_TRUE(first.isOk()) << first.status().message();
    ASSERT_TRUE(second.isOk()) << second.status().message();
    ASSERT_TRUE((*first)->row("一").isOk());
    ASSERT_TRUE((*second)->row("二").isOk());
    const Status won = (*second)->finish();
    ASSERT_TRUE(won.isOk()) << won.message();
    const std::vector<std::string> made = format.contents(path);
    const Status lost = (*first)->finish();
    EXPECT_FALSE(lost.isOk());
    EXPECT_NE(std::string::npos, lost.message().find(path)) << lost.message();
    EXPECT_NE(std::string::npos, lost.message().find("另一个程序")) << lost.message();
    EXPECT_EQ(made, format.contents(path));
    EXPECT_EQ(std::vector<std::string>{},
              leftovers(folder, std::string("结果") + format.extension));
}

// Two writers add a sheet each to one existing workbook: the one that
// finishes second would drop the first one's sheet, so it fails instead.
TEST_P(FileSeam, AnAdditionToAWorkbookChangedSinceItWasReadFails) {
    const Format& format = GetParam();
    if (!format.appends) GTEST_SKIP() << "a text file is replaced, not added to";
    ScratchFolder folder;
    const std::string path = folder.file(std::string("账") + format.extension);
    {
        auto made = format.start(path, "原表");
        ASSERT_TRUE(made.isOk()) << made.status().message();
        ASSERT_TRUE((*made)->row("x").isOk());
        ASSERT_TRUE((*made)->finish().isOk());
    }
    auto first = format.start(path, "甲");
    auto second = format.start(path, "乙");
    ASSERT_TRUE(first.isOk()) << first.status().message();
    ASSERT_TRUE(second.isOk()) << second.status().message();
    ASSERT_TRUE((*first)->row("一").isOk());
    ASSERT_TRUE((*second)->row("二").isOk());
    ASSERT_TRUE((*first)->finish().isOk());
    const Status lost = (*second)->finish();
    EXPECT_FALSE(lost.isOk());
    EXPECT_NE(std::string::npos, lost.message().find("被其他程序修改了")) << lost.message();
    EXPECT_EQ((std::vector<std::string>{"原表", "甲"}), format.contents(path));
    EXPECT_EQ(std::vector<std::string>{}, leftovers(folder, std::string("账") + format.extension));
}

// A file whose mode has no write bit is the user saying "keep this": it is
// neither replaced nor added to, for root too. No test seam is installed:
// the writers judge by the mode, not by what the kernel would let them do.
TEST_P(FileSeam, AFileWithoutWriteBitsIsNeverChanged) {
    const Format& format = GetParam();
    ScratchFolder folder;
    const std::string path = folder.file(std::string("只读") + format.extension);
    {
        auto made = format.start(path, "原表");
        ASSERT_TRUE(made.isOk()) << made.status().message();
        ASSERT_TRUE((*made)->row("x").isOk());
        ASSERT_TRUE((*made)->finish().isOk());
    }
    ASSERT_EQ(0, ::chmod(path.c_str(), 0444));
    const std::string before = readFile(path);
    auto writer = format.start(path, "新表");
    if (writer.isOk()) {
        (*writer)->row("y");
        const Status finished = (*writer)->finish();
        EXPECT_FALSE(finished.isOk()) << "a read-only file was written";
    } else {
        EXPECT_NE(std::string::npos, writer.status().message().find("只读"))
            << writer.status().message();
    }
    EXPECT_EQ(before, readFile(path));
    struct stat info {};
    ASSERT_EQ(0, ::stat(path.c_str(), &info));
    EXPECT_EQ(0444u, info.st_mode & 07777);
}

// The longest name the file system takes works for every format: the
// temporary file's own name is short whatever the destination's.
TEST_P(FileSeam, TheLongestFileNameWorks) {
    const Format& format = GetParam();
    ScratchFolder folder;
    const std::string extension = format.extension;
    const std::string name = std::string(255 - extension.size(), 'n') + extension;
    const std::string path = folder.file(name);
    auto writer = format.start(path, "表");
    ASSERT_TRUE(writer.isOk()) << writer.status().message();
    ASSERT_TRUE((*writer)->row("x").isOk());
    const Status finished = (*writer)->finish();
    ASSERT_TRUE(finished.isOk()) << finished.message();
    EXPECT_EQ(std::vector<std::string>{name}, folder.entries());
}

// Where files cannot be made without a name (FAT, shares) a writer killed in
// the middle leaves its named temporary file; the next write into the folder
// removes it, and leaves nothing of its own.
int noUnnamedFiles(const std::string&, FileUse use) {
    return use == FileUse::CreateUnnamed ? EOPNOTSUPP : 0;
}

TEST_P(FileSeam, AWriteAfterAKillLeavesNoHiddenFile) {
    const Format& format = GetParam();
    ScratchFolder folder;
    ScopedFileFault namedOnly(noUnnamedFiles);
    const std::string path = folder.file(std::string("半途") + format.extension);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto writer = format.start(path, "表");
        if (!writer) ::_exit(2);
        for (int i = 0; i < 1000; ++i) (*writer)->row("行" + std::to_string(i));
        ::kill(::getpid(), SIGKILL);
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended with " << WEXITSTATUS(status);
    // The .xls writer keeps the rows in memory until it finishes: nothing
    // of it is on disk yet. The others have their temporary file.
    const std::vector<std::string> left = leftovers(folder, "");
    ASSERT_EQ(std::string(format.name) == "Xls" ? 0u : 1u, left.size());
    for (const std::string& name : left) {
        ASSERT_TRUE(PendingFile::isTemporaryName(name)) << name;
        // A crash's leftover is at least a few seconds old by the next write.
        const struct timeval old[2] = {{1, 0}, {1, 0}};
        ASSERT_EQ(0, ::utimes(folder.file(name).c_str(), old));
    }

    const std::string other = std::string("下一个") + format.extension;
    auto next = format.start(folder.file(other), "表");
    ASSERT_TRUE(next.isOk()) << next.status().message();
    ASSERT_TRUE((*next)->row("x").isOk());
    ASSERT_TRUE((*next)->finish().isOk());
    EXPECT_EQ(std::vector<std::string>{other}, folder.entries());
}

// A live writer's named temporary file is never taken for a leftover, however
// old it looks.
TEST_P(FileSeam, ALiveWritersFileIsNotSwept) {
    const Format& format = GetParam();
    ScratchFolder folder;
    ScopedFileFault namedOnly(noUnnamedFiles);
    auto slow = format.start(folder.file(std::string("慢") + format.extension), "表");
    ASSERT_TRUE(slow.isOk()) << slow.status().message();
    ASSERT_TRUE((*slow)->row("x").isOk());
    for (const std::string& entry : folder.entries()) {
        const struct timeval old[2] = {{1, 0}, {1, 0}};
        ASSERT_EQ(0, ::utimes(folder.file(entry).c_str(), old));
    }
    auto quick = format.start(folder.file(std::string("快") + format.extension), "表");
    ASSERT_TRUE(quick.isOk()) << quick.status().message();
    ASSERT_TRUE((*quick)->row("y").isOk());
    ASSERT_TRUE((*quick)->finish().isOk());
    const Status finished = (*slow)->finish();
    ASSERT_TRUE(finished.isOk()) << finished.message();
    EXPECT_EQ((std::vector<std::string>{std::string("快") + format.extension,
                                        std::string("慢") + format.extension}),
              folder.entries());
}

// Whole files through the same seam: a copy appears whole, keeps the
// source's permission bits, never replaces a read-only file; a removal spares
// a read-only file too.
TEST(FileSeamCopy, CopiesWholeAndSparesReadOnlyFiles) {
    ScratchFolder folder;
    const std::string source = folder.file("源.db"), copy = folder.file("副本.db");
    writeFile(source, std::string(200000, 'x') + "end");
    ASSERT_EQ(0, ::chmod(source.c_str(), 0640));
    ASSERT_EQ(0, PendingFile::copyFile(source, copy));
    EXPECT_EQ(readFile(source), readFile(copy));
    struct stat info {};
    ASSERT_EQ(0, ::stat(copy.c_str(), &info));
    EXPECT_EQ(0640u, info.st_mode & 07777);

    writeFile(source, "new");
    ASSERT_EQ(0, ::chmod(copy.c_str(), 0444));
    EXPECT_EQ(EACCES, PendingFile::copyFile(source, copy));
    EXPECT_EQ(std::string(200000, 'x') + "end", readFile(copy));
    EXPECT_EQ(EACCES, PendingFile::removeFile(copy));
    EXPECT_TRUE(csv::testing::fileExists(copy));
    EXPECT_EQ(0, PendingFile::removeFile(source));
    EXPECT_EQ(std::vector<std::string>{"副本.db"}, folder.entries());
}

// A move puts the file itself at its destination (no copy: the same inode),
// keeps a replaced file's permission bits, and after every refusal leaves
// the file where it was and the destination as it was.
TEST(FileSeamCopy, MovesTheFileItselfAndPutsItBackWhenRefused) {
    ScratchFolder folder;
    const std::string source = folder.file("草稿.xlsx"), target = folder.file("报告.xlsx");
    const auto inodeOf = [](const std::string& path) {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 ? info.st_ino : ino_t{0};
    };
    const auto modeOf = [](const std::string& path) {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0u;
    };

    writeFile(source, "first");
    ASSERT_EQ(0, ::chmod(source.c_str(), 0604));
    ino_t inode = inodeOf(source);
    ASSERT_EQ(0, PendingFile::moveFile(source, target));
    EXPECT_FALSE(csv::testing::fileExists(source));
    EXPECT_EQ("first", readFile(target));
    EXPECT_EQ(inode, inodeOf(target));
    EXPECT_EQ(0604u, modeOf(target)) << "a new file keeps the moved file's bits";

    writeFile(source, "second");
    inode = inodeOf(source);
    ASSERT_EQ(0, ::chmod(target.c_str(), 0640));
    ASSERT_EQ(0, PendingFile::moveFile(source, target));
    EXPECT_EQ("second", readFile(target));
    EXPECT_EQ(inode, inodeOf(target));
    EXPECT_EQ(0640u, modeOf(target)) << "a replaced file keeps its own bits";
    EXPECT_EQ(std::vector<std::string>{"报告.xlsx"}, folder.entries());

    // Refused: a read-only destination, a folder that is not there.
    writeFile(source, "third");
    ASSERT_EQ(0, ::chmod(target.c_str(), 0444));
    EXPECT_EQ(EACCES, PendingFile::moveFile(source, target));
    EXPECT_EQ(ENOENT, PendingFile::moveFile(source, folder.file("无此文件夹/报告.xlsx")));
    EXPECT_EQ("third", readFile(source));
    EXPECT_EQ("second", readFile(target));
    EXPECT_EQ((std::vector<std::string>{"报告.xlsx", "草稿.xlsx"}), folder.entries());

    // Another file system (shared memory, where there is one of its own).
    struct stat shm {
    }, here{};
    if (::stat("/dev/shm", &shm) == 0 && ::stat(source.c_str(), &here) == 0 &&
        shm.st_dev != here.st_dev && ::access("/dev/shm", W_OK) == 0) {
        const std::string away = "/dev/shm/varnel-move-" + std::to_string(::getpid()) + ".xlsx";
        EXPECT_EQ(EXDEV, PendingFile::moveFile(source, away));
        EXPECT_FALSE(csv::testing::fileExists(away));
        EXPECT_EQ("third", readFile(source));
    }
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, FileSeam, ::testing::ValuesIn(formats()),
                         [](const ::testing::TestParamInfo<Format>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace varnel
