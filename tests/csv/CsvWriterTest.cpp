// The writer's files as other programs see them: exact bytes for the quoting
// rules, Python's csv module for whole tables, and the file system for the
// promise that a failed write leaves nothing behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "formats/csv/CsvWriter.h"
#include "tests/common/PermissionFault.h"
#include "tests/csv/TestFiles.h"

namespace varnel::csv {
namespace {

using testing::ScratchFolder;
using Fields = std::vector<std::optional<std::string_view>>;

Status writeTable(const std::string& path, const std::vector<std::string>& header,
                  const std::vector<Fields>& rows) {
    auto writer = CsvWriter::create(path, header);
    if (!writer) return writer.status();
    for (const Fields& row : rows) {
        Status written = writer.value()->write(row);
        if (!written) return written;
    }
    return writer.value()->finish();
}

TEST(CsvWriterFields, QuotedOnlyWhenTheyHoldACommaQuoteOrLineBreak) {
    struct Case {
        std::optional<std::string_view> field;
        std::string written;
    };
    const std::vector<Case> cases = {
        {"plain", "plain"},
        {"中文", "中文"},
        {" blanks kept ", " blanks kept "},
        {"\t!#$%&'()*+-./", "\t!#$%&'()*+-./"},  // the bytes around ',' and '"' unquoted
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\r\nlines", "\"two\r\nlines\""},
        {"lf\nonly", "\"lf\nonly\""},
        {"cr\ronly", "\"cr\ronly\""},
        {std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        ScratchFolder folder;
        ASSERT_TRUE(writeTable(folder.file("out.csv"), {"F1", "F2"}, {{c.field, "x"}}).isOk());
        EXPECT_EQ(
            "\xEF\xBB\xBF"
            "F1,F2\r\n" +
                c.written + ",x\r\n",
            testing::readFile(folder.file("out.csv")));
    }
}

TEST(CsvWriterFiles, PythonCsvReadsBackEveryField) {
    ScratchFolder folder;
    const std::string path = folder.file("结果.csv");
    const std::vector<Fields> rows = {
        {"张三", "北京,朝阳", "30"},
        {"李四", "说\"你好\"", std::nullopt},
        {"王五", "第一行\r\n第二行", "1e+21"},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    ASSERT_TRUE(writeTable(path, {"姓名", "地址", "数"}, rows).isOk());

    bool ok = false;
    const std::string printed = testing::runPython(
        "import csv, json\n"
        "with open(" +
            std::string("'") + path +
            "', newline='', encoding='utf-8-sig') as f:\n"
            "    print(json.dumps(list(csv.reader(f)), ensure_ascii=False))\n",
        ok);
    ASSERT_TRUE(ok) << printed;
    EXPECT_EQ(
        "[[\"姓名\", \"地址\", \"数\"], [\"张三\", \"北京,朝阳\", \"30\"], "
        "[\"李四\", \"说\\\"你好\\\"\", \"\"], [\"王五\", \"第一行\\r\\n第二行\", \"1e+21\"], "
        "[\"\", \"\", \"\"]]\n",
        printed);
}

TEST(CsvWriterFiles, ExistingFileIsReplacedOnlyAfterACompleteWrite) {
    ScratchFolder folder;
    const std::string path = folder.file("out.csv");
    testing::writeFile(path, "old content");

    {
        auto abandoned = CsvWriter::create(path, {"F1"});
        ASSERT_TRUE(abandoned.isOk()) << abandoned.status().message();
        ASSERT_TRUE(abandoned.value()->write({"new"}).isOk());
        EXPECT_EQ("old content", testing::readFile(path));
        // Destroyed without finish(): the old file stays, the temporary goes.
    }
    EXPECT_EQ("old content", testing::readFile(path));
    EXPECT_EQ(std::vector<std::string>{"out.csv"}, folder.entries());

    auto writer = CsvWriter::create(path, {"F1"});
    ASSERT_TRUE(writer.isOk());
    ASSERT_TRUE(writer.value()->write({"new"}).isOk());
    EXPECT_EQ("old content", testing::readFile(path));
    ASSERT_TRUE(writer.value()->finish().isOk());
    EXPECT_EQ(
        "\xEF\xBB\xBF"
        "F1\r\nnew\r\n",
        testing::readFile(path));
    EXPECT_EQ(std::vector<std::string>{"out.csv"}, folder.entries());
}

TEST(CsvWriterFiles, UnwritableFolderIsAClearErrorAndLeavesNothing) {
    ScratchFolder folder;
    testing::writeFile(folder.file("plain-file"), "x");
    struct Case {
        std::string path;
        std::string messagePart;
    };
    std::vector<Case> cases = {
        {folder.file("plain-file/out.csv"), "不存在"},
        {folder.file("missing/out.csv"), "不存在"},
        {folder.path(), "文件夹"},
    };
    const testing::UnwritableFolder locked = testing::findUnwritableFolder(folder);
    if (!locked.path.empty()) cases.push_back({locked.path + "out.csv", "没有写入权限"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Status status = writeTable(c.path, {"F1"}, {{"a"}});
        ASSERT_FALSE(status.isOk());
        EXPECT_NE(std::string::npos, status.message().find(c.messagePart)) << status.message();
        EXPECT_FALSE(testing::fileExists(c.path + (c.path.back() == '/' ? "out.csv" : "")));
    }
    if (locked.path.empty()) GTEST_SKIP() << "no folder here refuses new files to this user";
}

// A device must never be replaced by a plain file, which rename() would do
// when run as root.
TEST(CsvWriterFiles, DeviceIsNotReplaced) {
    struct stat before {};
    ASSERT_EQ(0, ::stat("/dev/full", &before));
    const Status status = writeTable("/dev/full", {"F1"}, {{"a"}});
    EXPECT_EQ(ErrorKind::Invalid, status.kind());
    struct stat after {};
    ASSERT_EQ(0, ::stat("/dev/full", &after));
    EXPECT_TRUE(S_ISCHR(after.st_mode));
}

// The file-size limit makes write() fail the way a full disk does, partway
// through the file, without needing a small file system.
TEST(CsvWriterFiles, FullDiskLeavesNoPartialFileAndKeepsTheOldOne) {
    ScratchFolder folder;
    const std::string path = folder.file("out.csv");
    testing::writeFile(path, "old content");

    struct rlimit saved {};
    ASSERT_EQ(0, ::getrlimit(RLIMIT_FSIZE, &saved));
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 256 * 1024;
    ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &small));

    std::vector<Fields> rows(100000, Fields{"一行足够长的文字", "12345.678", "another field"});
    const Status status = writeTable(path, {"F1", "F2", "F3"}, rows);

    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, oldHandler);

    ASSERT_FALSE(status.isOk());
    EXPECT_NE(std::string::npos, status.message().find("磁盘空间不足")) << status.message();
    EXPECT_NE(std::string::npos, status.message().find(path)) << status.message();
    EXPECT_EQ("old content", testing::readFile(path));
    EXPECT_EQ(std::vector<std::string>{"out.csv"}, folder.entries());
}

// A read-only file is the user saying "keep this": it is not replaced, even
// though its folder would let a new file take its place (and for root, whom
// the permission-bit layer stops as it stops everyone else).
TEST(CsvWriterFiles, ReadOnlyFileIsNotReplaced) {
    const varnel::test::PermissionBitsApply permissions;
    ScratchFolder folder;
    const std::string path = folder.file("out.csv");
    testing::writeFile(path, "old content");
    ASSERT_EQ(0, ::chmod(path.c_str(), 0444));
    const Status status = writeTable(path, {"F1"}, {{"a"}});
    EXPECT_EQ(ErrorKind::IoError, status.kind()) << status.message();
    EXPECT_NE(std::string::npos, status.message().find("只读")) << status.message();
    EXPECT_EQ("old content", testing::readFile(path));
    EXPECT_EQ(std::vector<std::string>{"out.csv"}, folder.entries());
}

// A writer killed in the middle of a file leaves nothing in the folder.
TEST(CsvWriterFiles, AKillWhileWritingLeavesNothing) {
    ScratchFolder folder;
    const std::string path = folder.file("out.csv");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto writer = CsvWriter::create(path, {"F1"});
        const std::string field(1000, 'x');
        for (int i = 0; writer && i < 5000; ++i) (void)writer.value()->write({field});
        ::kill(::getpid(), SIGKILL);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(std::vector<std::string>{}, folder.entries());
}

// Where a file system cannot make a file without a name, a crash can leave
// one of the writer's temporary files behind: the next write into the folder
// removes it once it is old, and never touches a file of another name.
TEST(CsvWriterFiles, LeftoverTemporaryFilesOfOursAreRemovedOthersKept) {
    ScratchFolder folder;
    const std::vector<std::string> kept = {
        ".varnel-0123456789ab.tmp",  // ours, but recent: a writer may own it
        ".varnel-short.tmp",         // not a name we make
        ".out.csv.t3f8nk8a.tmp",     // nor this
        "notes.txt",
    };
    for (const std::string& name : kept) testing::writeFile(folder.file(name), "x");
    testing::writeFile(folder.file(".varnel-abcdefghij12.tmp"), "left by a crash");
    const std::string old = folder.file(".varnel-abcdefghij12.tmp");
    struct timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 3600, 0}};
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, old.c_str(), times, 0));
    ASSERT_TRUE(writeTable(folder.file("r.csv"), {"F1"}, {{"a"}}).isOk());
    std::vector<std::string> expected = kept;
    expected.push_back("r.csv");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, folder.entries());
}

// Any name the file system takes works, however long; one it refuses gets a
// Chinese message.
TEST(CsvWriterFiles, LongNamesWork) {
    ScratchFolder folder;
    std::string name;
    for (int i = 0; i < 80; ++i) name += "长";
    ASSERT_TRUE(writeTable(folder.file(name + ".csv"), {"F1"}, {{"a"}}).isOk());  // 244 bytes
    ASSERT_TRUE(writeTable(folder.file(name + ".csv"), {"F1"}, {{"b"}}).isOk());
    EXPECT_EQ(std::vector<std::string>{name + ".csv"}, folder.entries());
    const Status tooLong = writeTable(folder.file(name + "长长长长长长.csv"), {"F1"}, {{"a"}});
    EXPECT_FALSE(tooLong.isOk());
    EXPECT_NE(std::string::npos, tooLong.message().find("太长")) << tooLong.message();
    EXPECT_EQ(std::string::npos, tooLong.message().find("File name")) << tooLong.message();
}

}  // namespace
}  // namespace varnel::csv
