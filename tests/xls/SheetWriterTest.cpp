// Writing sheets: new workbooks and sheets added to existing ones, read back
// by python3-xlrd; refusals that leave everything as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "WorkbookChecks.h"
#include "XlsTestSupport.h"
#include "formats/xls/CompoundFile.h"
#include "formats/xls/SheetWriter.h"
#include "formats/xls/Workbook.h"
#include "tests/common/PermissionFault.h"

namespace varnel::xls::test {
namespace {

// Writes sheets through SheetWriter and reads the files back, with xlrd as an independent reader
// and in places with Workbook too. The path is create, then writeRow for each row, then finish;
// until finish succeeds, the target and its folder must look untouched. A path with no file gives
// a new workbook, while an existing one gains a sheet and keeps its old ones. The later tests go
// through refusals, dropped writers, a killed process and odd targets, and compare the folder's
// contents before and after.
Cell text(const std::string& t) {
    return Cell::ofText(t);
}
Cell number(double n) {
    return Cell::ofNumber(n);
}
// The text must be a valid date, as the result is dereferenced unchecked.
Cell date(const char* t) {
    return Cell::ofDate(*dateTextToSerial(t));
}
Cell boolean(bool b) {
    return Cell::ofBoolean(b);
}
Cell none() {
    return Cell();
}

// Gives back the first failure. On such an early return the writer is dropped without finish, so a
// refused row must leave no file behind.
Status writeSheet(const fs::path& file, const std::string& sheet,
                  const std::vector<std::vector<Cell>>& rows) {
    auto writer = SheetWriter::create(file.string(), sheet);
    if (!writer) return writer.status();
    for (const auto& row : rows) {
        Status status = (*writer)->writeRow(row);
        if (!status) return status;
    }
    return (*writer)->finish();
}

// The rows cover each kind of cell, a missing cell beside an empty text, a separator and a tab
// inside a text, a trailing space, the first date there is and a character outside the BMP.
const std::vector<std::vector<Cell>> kMixedRows = {
    {text("名称"), text("数量"), text("日期"), text("在职"), text("备注")},
    {text("苹果"), number(3), date("2024-01-31"), boolean(true), text("a|b\tc")},
    {text("Pear"), number(-0.25), date("2024-03-01 12:30:00"), boolean(false), none()},
    {none(), number(1234567.891), none(), none(), text("")},
    {text("桃子 "), number(123456789012.0), date("1900-01-01"), boolean(true),
     text("𠀀 surrogate")},
};
// The expected dump of kMixedRows: a header with name, rows and columns, then a line for each row,
// its cells marked T, N, D or B and joined by bars. A bar or tab inside a text is escaped. An
// empty text reads back like a missing cell, with no mark.
const std::vector<std::string> kMixedLines = {
    "#sheet\t结果\t5\t5",
    "T:名称|T:数量|T:日期|T:在职|T:备注",
    "T:苹果|N:3|D:2024-01-31|B:1|T:a\\|b\\tc",
    "T:Pear|N:-0.25|D:2024-03-01 12:30:00|B:0|",
    "|N:1234567.891|||",
    "T:桃子 |N:123456789012|D:1900-01-01|B:1|T:𠀀 surrogate",
};

TEST(SheetWriter, NewWorkbookReadsBackInXlrdAndVarnel) {
    ScratchFolder folder;
    const fs::path file = folder / "结果.xls";
    ASSERT_TRUE(writeSheet(file, "结果", kMixedRows));
    EXPECT_EQ(xlrdDump(file), kMixedLines);
    auto book = Workbook::open(file.string());
    ASSERT_TRUE(book) << book.status().message();
    // readSheet gives the rows without the header line, so the comparison skips it.
    EXPECT_EQ(readSheet(**book, 0),
              std::vector<std::string>(kMixedLines.begin() + 1, kMixedLines.end()));
    checkStructure(file);
    EXPECT_EQ(folder.files(), std::vector<std::string>{"结果.xls"}) << "no temporary file is left";
}

TEST(SheetWriter, TheWorkbookStreamIsNeverInTheMiniStream) {
    ScratchFolder folder;
    const fs::path file = folder / "small.xls";
    ASSERT_TRUE(writeSheet(file, "Sheet1", {{text("a")}}));
    const auto streams = streamsOf(file);
    ASSERT_TRUE(streams.count("Workbook"));
    // A compound file keeps streams under 4096 bytes in its mini stream, so even a workbook of one
    // cell has to reach that size.
    EXPECT_GE(streams.at("Workbook").size(), 4096u);
    EXPECT_EQ(xlrdDump(file), (std::vector<std::string>{"#sheet\tSheet1\t1\t1", "T:a"}));
}

TEST(SheetWriter, LongTextsAndManyDistinctTexts) {
    ScratchFolder folder;
    const fs::path file = folder / "texts.xls";
    // 5000 characters of two bytes each are 10,000 bytes, too many for one record.
    std::string han;
    for (int i = 0; i < 5000; ++i) han += "汉";
    std::vector<std::vector<Cell>> rows = {{text("F1"), text("F2")},
                                           {text(std::string(9000, 'a')), text(han)},
                                           {text(std::string(32767, 'c')), text("混合 mixed")}};
    // Three rows here and 5000 below make the 5003 in the header.
    std::vector<std::string> expected = {"#sheet\tT\t5003\t2", "T:F1|T:F2",
                                         "T:" + std::string(9000, 'a') + "|T:" + han,
                                         "T:" + std::string(32767, 'c') + "|T:混合 mixed"};
    for (int i = 0; i < 5000; ++i) {
        rows.push_back({text("项目" + std::to_string(i)), number(i)});
        expected.push_back("T:项目" + std::to_string(i) + "|N:" + std::to_string(i));
    }
    ASSERT_TRUE(writeSheet(file, "T", rows));
    EXPECT_EQ(xlrdDump(file), expected);
    checkStructure(file);
}

// A text longer than a cell holds is refused with its row and column, never
// cut; the limit counts UTF-16 units, as Excel does.
TEST(SheetWriter, TextsLongerThanACellAreRefusedNotCut) {
    std::string wide;  // 16,384 characters outside the BMP: 32,768 units
    for (int i = 0; i < 16384; ++i) wide += "\U00020000";
    struct Case {
        std::string text;
        bool fits;
    };
    // Each wide character is four bytes of UTF-8 and two units, so substr(4) drops one whole
    // character and 32,768 units become 32,766. The limit of 32,767 lies between the two.
    const std::vector<Case> cases = {
        {std::string(32767, 'c'), true},
        {std::string(32768, 'c'), false},
        {wide.substr(4), true},  // one character less: 32,766 units
        {wide, false},
    };
    for (const Case& c : cases) {
        // The trace shows bytes, not units; the four sizes differ, so it still tells the cases
        // apart.
        SCOPED_TRACE(c.text.size());
        ScratchFolder folder;
        const fs::path file = folder / "长.xls";
        const Status status =
            writeSheet(file, "T", {{text("F1"), text("F2")}, {text("a"), text(c.text)}});
        if (c.fits) {
            EXPECT_TRUE(status) << status.message();
            continue;
        }
        EXPECT_EQ(status.kind(), ErrorKind::Invalid) << status.message();
        // The message counts rows and columns from 1, with the title row as row 1, so the text in
        // the second row and column is at 2, 2.
        EXPECT_NE(status.message().find("第 2 行第 2 列"), std::string::npos) << status.message();
        EXPECT_NE(status.message().find(".csv"), std::string::npos) << status.message();
        // The first row had already been accepted when the second was refused, and still no file
        // may remain.
        EXPECT_EQ(folder.files(), std::vector<std::string>{});
    }
}

TEST(SheetWriter, AtMost65536Rows) {
    ScratchFolder folder;
    const fs::path file = folder / "full.xls";
    auto writer = SheetWriter::create(file.string(), "满");
    ASSERT_TRUE(writer);
    for (uint32_t i = 0; i < 65536; ++i) ASSERT_TRUE((*writer)->writeRow({number(i)})) << i;
    // A refused row does not spoil the writer: finish below must succeed with the 65,536 rows
    // already taken.
    const Status refused = (*writer)->writeRow({number(1)});
    EXPECT_EQ(refused.kind(), ErrorKind::Invalid);
    EXPECT_NE(refused.message().find("65,536"), std::string::npos) << refused.message();
    ASSERT_TRUE((*writer)->finish());
    const auto lines = xlrdDump(file);
    // One header line and 65,536 rows; numbering began at 0, so the last row holds 65535.
    ASSERT_EQ(lines.size(), 65537u);
    EXPECT_EQ(lines[0], "#sheet\t满\t65536\t1");
    EXPECT_EQ(lines[65536], "N:65535");
    checkStructure(file);
}

TEST(SheetWriter, AtMost256Columns) {
    ScratchFolder folder;
    auto writer = SheetWriter::create((folder / "wide.xls").string(), "宽");
    ASSERT_TRUE(writer);
    // The same writer refuses 257 columns and then takes the row cut to 256, so the refusal is not
    // remembered.
    std::vector<Cell> row(257, number(1));
    EXPECT_EQ((*writer)->writeRow(row).kind(), ErrorKind::Invalid);
    row.resize(256);
    EXPECT_TRUE((*writer)->writeRow(row));
}

// ------------------------------------------------- adding to a workbook

struct AddCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores and
    // must be unique.
    const char* name;
    fs::path source;
    // True when the workbook counts its days from 1904, which changes what is expected of one date
    // below.
    bool dates1904 = false;
};

class AddSheet : public ::testing::TestWithParam<AddCase> {};

// Takes a full picture of the workbook, adds a sheet and takes it again: the old dump must be a
// prefix of the new one, and the other streams and the defined names must be equal.
TEST_P(AddSheet, OldSheetsStayAndTheNewOneReadsBack) {
    ScratchFolder folder;
    const fs::path file = folder / "book.xls";
    // Works on a copy, as the write replaces the file and the source is shared by other tests.
    copyFile(GetParam().source, file);
    const auto before = xlrdDump(file);
    const auto streamsBefore = streamsOf(file);
    std::vector<std::string> namesBefore;
    {
        auto book = Workbook::open(file.string());
        ASSERT_TRUE(book) << book.status().message();
        for (const auto& n : (*book)->names()) {
            // A name is compared with the area it points to, not by its text alone, because a
            // reference can go astray while the name survives. A name without a target counts as
            // just its name.
            namesBefore.push_back(n.name + (n.target ? " " + areaText(n.target->area) : ""));
        }
    }

    ASSERT_TRUE(writeSheet(file, "结果", kMixedRows));

    const auto after = xlrdDump(file);
    // Must hold before the next lines, which cut the new dump at the old one's length.
    ASSERT_EQ(after.size(), before.size() + kMixedLines.size());
    EXPECT_EQ(std::vector<std::string>(after.begin(),
                                       after.begin() + static_cast<std::ptrdiff_t>(before.size())),
              before)
        << "the old sheets read the same";
    auto expectedLines = kMixedLines;
    if (GetParam().dates1904)
        expectedLines[5] = "T:桃子 |N:123456789012|T:1900-01-01|B:1|T:𠀀 surrogate";
    EXPECT_EQ(std::vector<std::string>(after.begin() + static_cast<std::ptrdiff_t>(before.size()),
                                       after.end()),
              expectedLines)
        << "a date before 1904 in a workbook of the 1904 date system stays as its text";
    checkStructure(file);

    auto streamsAfter = streamsOf(file);
    ASSERT_TRUE(streamsAfter.count("Workbook"));
    // The Workbook stream is the one that has to change, so it is taken out of both sides before
    // the comparison.
    streamsAfter.erase("Workbook");
    auto expectedStreams = streamsBefore;
    expectedStreams.erase("Workbook");
    EXPECT_EQ(streamsAfter, expectedStreams)
        << "every other stream, and the class ids, as they were";

    auto book = Workbook::open(file.string());
    ASSERT_TRUE(book) << book.status().message();
    std::vector<std::string> namesAfter;
    for (const auto& n : (*book)->names()) {
        namesAfter.push_back(n.name + (n.target ? " " + areaText(n.target->area) : ""));
    }
    EXPECT_EQ(namesAfter, namesBefore) << "defined names keep their meaning";
    EXPECT_EQ(folder.files(), std::vector<std::string>{"book.xls"});
}

// The sources come from different programs, since each lays out its records and extra streams in
// its own way.
INSTANTIATE_TEST_SUITE_P(
    Workbooks, AddSheet,
    ::testing::Values(AddCase{"xlwt", fixtures() / "twosheets.xls"},
                      AddCase{"xlwt1904", fixtures() / "twosheets1904.xls", true},
                      AddCase{"xlwtlong", fixtures() / "long.xls"},
                      AddCase{"LibreOffice", dataDir() / "names.xls"},
                      AddCase{"LibreOfficeFormulas", dataDir() / "formulas.xls"}),
    [](const auto& info) { return std::string(info.param.name); });

// The second and third calls meet a workbook this writer made itself. The text "a" occurs in the
// first and third sheets, so the strings of the old table must still resolve after two additions.
TEST(SheetWriter, AddingTwiceGivesThreeSheetsInOrder) {
    ScratchFolder folder;
    const fs::path file = folder / "book.xls";
    ASSERT_TRUE(writeSheet(file, "一", {{text("a")}, {date("2024-01-01")}}));
    ASSERT_TRUE(writeSheet(file, "二", {{text("b")}, {date("2024-01-02 10:00:00")}}));
    ASSERT_TRUE(writeSheet(file, "三", {{text("a")}, {text("c")}}));
    EXPECT_EQ(xlrdDump(file),
              (std::vector<std::string>{"#sheet\t一\t2\t1", "T:a", "D:2024-01-01",
                                        "#sheet\t二\t2\t1", "T:b", "D:2024-01-02 10:00:00",
                                        "#sheet\t三\t2\t1", "T:a", "T:c"}));
    checkStructure(file);
}

// The old sheet holds numbers alone, so there is no string table to extend and the new sheet has
// to bring its own.
TEST(SheetWriter, AddingToAWorkbookWithoutSharedStrings) {
    ScratchFolder folder;
    const fs::path file = folder / "numbers.xls";
    const Bytes stream =
        workbookStream(standardXfs(), {{"Sheet1", {}, {numberRec(0, 0, 1), numberRec(1, 0, 2)}}});
    CompoundWrite what;
    what.destination = file.string();
    // writeCompoundFile calls the function to supply the stream's bytes, so a hand-made stream can
    // be wrapped without SheetWriter.
    ASSERT_TRUE(writeCompoundFile(what, [&](StreamSink& sink) {
        sink.write(stream.data(), stream.size());
        return Status::ok();
    }));
    ASSERT_TRUE(writeSheet(file, "文字", {{text("新")}, {date("2020-02-29")}}));
    EXPECT_EQ(xlrdDump(file),
              (std::vector<std::string>{"#sheet\tSheet1\t2\t1", "N:1", "N:2", "#sheet\t文字\t2\t1",
                                        "T:新", "D:2020-02-29"}));
    checkStructure(file);
}

// -------------------------------------------------------------- refusals

struct RefusalCase {
    const char* name;
    std::function<void(const fs::path& file)> prepare;  // makes the file (or not)
    std::string sheet;
    ErrorKind kind;
    // Has to occur in the message, so that the right kind of error for a different reason does not
    // pass.
    const char* phrase;
};

// The states a target can be in that must be refused, each with a way to make it. The making is
// put off until the test runs, as the scratch folder does not exist before that.
std::vector<RefusalCase> refusalCases() {
    // The source is captured by value because the returned function outlives this call.
    const auto copyOf = [](fs::path source) {
        return [source](const fs::path& f) { copyFile(source, f); };
    };
    // Makes a workbook of one sheet with the given records put before the standard formats, which
    // is how a case turns it into an encrypted or protected one. Stream name and version can be
    // changed for the older kind.
    const auto compound = [](std::vector<Rec> globals, const char* streamName = "Workbook",
                             int biff = 8) {
        return [globals, streamName, biff](const fs::path& f) {
            std::vector<Rec> all = globals;
            const auto xfs = standardXfs();
            all.insert(all.end(), xfs.begin(), xfs.end());
            const Bytes stream =
                workbookStream(all, {{"Sheet1", Bytes{'S'}, {numberRec(0, 0, 1)}}}, biff);
            CompoundWrite what;
            what.destination = f.string();
            what.streamName = streamName;
            // A fatal assertion returns from the function it stands in and needs one that returns
            // void. This ends prepare, not the test that called it.
            ASSERT_TRUE(writeCompoundFile(what, [&](StreamSink& sink) {
                sink.write(stream.data(), stream.size());
                return Status::ok();
            }));
        };
    };
    // The name that is too long gets no file at all, so the refusal has to come from the name
    // itself. The two workbooks with another case and with a Chinese name show that the comparison
    // folds case and is not limited to ASCII.
    return {
        {"a sheet of that name", copyOf(fixtures() / "twosheets.xls"), "Sheet1", ErrorKind::Exists,
         "已经有名为“Sheet1”"},
        {"a sheet of that name in other case", copyOf(fixtures() / "twosheets.xls"), "SHEET1",
         ErrorKind::Exists, "不区分大小写"},
        {"a Chinese sheet name taken", copyOf(fixtures() / "twosheets.xls"), "数据",
         ErrorKind::Exists, "数据"},
        {"a name Excel cannot take", copyOf(fixtures() / "twosheets.xls"), "a/b",
         ErrorKind::Invalid, "不能含有"},
        {"a name too long", [](auto&) {}, std::string(32, 'x'), ErrorKind::Invalid, "31 个字符"},
        {"an encrypted workbook", compound({{0x002F, Data().u16(1).u16(1).bytes(Bytes(48, 0))}}),
         "新表", ErrorKind::Unsupported, "打开密码"},
        {"a protected structure", compound({{0x0012, Data().u16(1)}}), "新表",
         ErrorKind::Unsupported, "结构受保护"},
        {"an Excel 95 workbook", compound({}, "Book", 5), "新表", ErrorKind::Unsupported,
         "Excel 5.0/95"},
        {"a text file", [](const fs::path& f) { writeFile(f, Data().chars8("a,b\r\n1,2\r\n")); },
         "新表", ErrorKind::Corrupt, "不是 Excel 97-2003 工作簿"},
        {"an .xlsx",
         [](const fs::path& f) {
             // An .xlsx is a ZIP archive, and these first bytes of one are enough for the message
             // to name the format.
             writeFile(f, Data().chars8("PK").bytes({3, 4, 0, 0}));
         },
         "新表", ErrorKind::Unsupported, ".xlsx"},
        {"an empty file", [](const fs::path& f) { writeFile(f, {}); }, "新表", ErrorKind::Corrupt,
         "文件是空的"},
        {"a folder", [](const fs::path& f) { fs::create_directory(f); }, "新表", ErrorKind::Invalid,
         "文件夹"},
    };
}

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

// Besides the error's kind and phrase, the message must name the full path, and the folder must
// list the same files with the same bytes.
TEST_P(Refusal, WritesNothing) {
    const RefusalCase& c = GetParam();
    ScratchFolder folder;
    const fs::path file = folder / "目标.xls";
    c.prepare(file);
    const auto filesBefore = folder.files();
    // The target may be missing or be a folder, and neither has bytes to read.
    const Bytes bytesBefore = fs::is_regular_file(file) ? readFile(file) : Bytes{};
    const Status status = writeSheet(file, c.sheet, kMixedRows);
    ASSERT_FALSE(status.isOk());
    EXPECT_EQ(status.kind(), c.kind) << status.message();
    EXPECT_NE(status.message().find("无法写入工作簿“" + file.string() + "”"), std::string::npos)
        << status.message();
    EXPECT_NE(status.message().find(c.phrase), std::string::npos) << status.message();
    EXPECT_EQ(folder.files(), filesBefore);
    if (fs::is_regular_file(file)) {
        EXPECT_EQ(readFile(file), bytesBefore);
    }
}

// The cases' own names contain spaces and dots, which a test name may not, so the index is used.
INSTANTIATE_TEST_SUITE_P(Targets, Refusal, ::testing::ValuesIn(refusalCases()),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// The writer does not create missing parent folders.
TEST(SheetWriter, AFolderThatDoesNotExist) {
    ScratchFolder folder;
    const Status status = writeSheet(folder / "没有" / "a.xls", "Sheet1", kMixedRows);
    EXPECT_EQ(status.kind(), ErrorKind::IoError);
    EXPECT_NE(status.message().find("不存在"), std::string::npos) << status.message();
}

// Two ways to give up, on two kinds of target: abort on a new file, and letting the writer go out
// of scope on an existing one.
TEST(SheetWriter, AbortedOrDroppedWritersLeaveNothing) {
    ScratchFolder folder;
    const fs::path fresh = folder / "new.xls";
    const fs::path existing = folder / "old.xls";
    copyFile(fixtures() / "twosheets.xls", existing);
    const Bytes old = readFile(existing);
    {
        auto writer = SheetWriter::create(fresh.string(), "a");
        ASSERT_TRUE(writer);
        ASSERT_TRUE((*writer)->writeRow({text("x")}));
        (*writer)->abort();
        // After abort the row is lost, so finish must report a failure instead of an apparent
        // success.
        EXPECT_FALSE((*writer)->finish().isOk());
    }
    {
        auto writer = SheetWriter::create(existing.string(), "b");
        ASSERT_TRUE(writer);
        ASSERT_TRUE((*writer)->writeRow({text("x")}));
    }  // dropped without finish()
    EXPECT_EQ(folder.files(), std::vector<std::string>{"old.xls"});
    EXPECT_EQ(readFile(existing), old);
}

TEST(SheetWriter, AReadOnlyWorkbookIsNotChanged) {
    // Permission bits do not hold back the superuser, so the 0444 below means something only where
    // they apply.
    const varnel::test::PermissionBitsApply permissions;
    ScratchFolder folder;
    const fs::path file = folder / "book.xls";
    copyFile(fixtures() / "twosheets.xls", file);
    ::chmod(file.c_str(), 0444);
    const Bytes before = readFile(file);
    const Status status = writeSheet(file, "新", {{text("x")}});
    // Renaming over a file needs write permission on the folder, not on the file, so the system
    // alone would not prevent a replacement. The writer has to look at the file's own mode.
    EXPECT_EQ(status.kind(), ErrorKind::IoError);
    EXPECT_NE(status.message().find("只读"), std::string::npos) << status.message();
    EXPECT_EQ(readFile(file), before);
}

// The old file is replaced by a newly made one, whose mode would otherwise come from the umask;
// 0640 has to be carried over.
TEST(SheetWriter, AReplacedWorkbookKeepsItsPermissions) {
    ScratchFolder folder;
    const fs::path file = folder / "book.xls";
    copyFile(fixtures() / "twosheets.xls", file);
    ::chmod(file.c_str(), 0640);
    ASSERT_TRUE(writeSheet(file, "新", {{text("x")}}));
    struct stat info;
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also holds.
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

// What is not a regular file is neither read nor replaced: a device would be
// read without end, a FIFO would block.
TEST(SheetWriter, DevicesAndPipesAreRefused) {
    ScratchFolder folder;
    const fs::path fifo = folder / "pipe.xls";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Both reading and writing are tried, since adding a sheet starts with reading the target.
    for (const std::string& path : {std::string("/dev/zero"), fifo.string()}) {
        SCOPED_TRACE(path);
        const Status read = Workbook::open(path).status();
        EXPECT_EQ(read.kind(), ErrorKind::Invalid) << read.message();
        EXPECT_NE(read.message().find("不是普通文件"), std::string::npos) << read.message();
        const Status written = writeSheet(path, "新", {{text("x")}});
        EXPECT_EQ(written.kind(), ErrorKind::Invalid) << written.message();
        EXPECT_NE(written.message().find("不是普通文件"), std::string::npos) << written.message();
    }
    struct stat info {};
    ASSERT_EQ(::stat(fifo.c_str(), &info), 0);
    // Still a FIFO, so no regular file was put in its place.
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// A writer killed while it writes leaves nothing in the folder: neither a new
// workbook nor a temporary file.
TEST(SheetWriter, AKillWhileWritingLeavesNothing) {
    ScratchFolder folder;
    const fs::path file = folder / "book.xls";
    // The kill has to hit a separate process, or it would end the test run.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CompoundWrite what;
        what.destination = file.string();
        // SIGKILL cannot be caught, so no destructor or cleanup code runs in the child. By then 16
        // blocks of 64 KiB, 1 MiB in all, have been handed over, and the stream is not finished.
        writeCompoundFile(what, [](StreamSink& out) -> Status {
            const Bytes block(64 * 1024, 0x55);
            for (int i = 0; i < 16; ++i) out.write(block.data(), block.size());
            ::kill(::getpid(), SIGKILL);
            return Status::ok();
        });
        ::_exit(0);
    }
    int status = 0;
    // The folder may be looked at only after the child has ended.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // If the write returned before reaching the kill, the child would leave by _exit and this
    // would fail, so the test cannot pass without the kill.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(folder.files(), std::vector<std::string>{});
}

// Any name the file system takes works as a workbook's name, however long:
// the temporary file's name does not grow with it. A name the file system
// refuses is a Chinese message.
TEST(SheetWriter, LongNamesWork) {
    ScratchFolder folder;
    std::string longName;
    for (int i = 0; i < 80; ++i) longName += "表";
    const fs::path file = folder / (longName + ".xls");  // 244 bytes
    ASSERT_TRUE(writeSheet(file, "新", {{text("x")}}));
    // The second write takes the other path, replacing a file whose name is already long.
    ASSERT_TRUE(writeSheet(file, "再", {{text("y")}}));
    EXPECT_EQ(folder.files(), std::vector<std::string>{longName + ".xls"});
    // Six more characters make 240 + 18 + 4 = 262 bytes, over the usual limit of 255 for a file
    // name.
    const Status tooLong =
        writeSheet(folder / (longName + "表表表表表表.xls"), "新", {{text("x")}});
    EXPECT_FALSE(tooLong);
    EXPECT_NE(tooLong.message().find("太长"), std::string::npos) << tooLong.message();
    EXPECT_EQ(folder.files(), std::vector<std::string>{longName + ".xls"});
}

}  // namespace
}  // namespace varnel::xls::test
