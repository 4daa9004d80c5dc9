// The writer's files as other programs see them: exact bytes for the quoting
// rules, Python's csv module for whole tables, and the file system for the
// promise that a failed write leaves nothing behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "formats/csv/CsvWriter.h"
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

}  // namespace
}  // namespace varnel::csv
