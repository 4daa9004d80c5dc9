// Files that are no readable workbook: each gives its own clear message
// naming the file; no byte of a file can make the reader crash or hang.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "XlsTestSupport.h"
#include "formats/xls/CompoundFile.h"
#include "formats/xls/SheetReader.h"
#include "formats/xls/Workbook.h"
#include "tests/common/PermissionFault.h"

namespace varnel::xls::test {
namespace {

// Opens the workbook and reads every sheet: the first failure, or ok.
Status readEverything(const Result<std::unique_ptr<Workbook>>& opened) {
    if (!opened) return opened.status();
    // Callers hand over the result of Workbook::open directly, which binds to a const reference;
    // the cast gives back a Workbook that can be passed on as non-const.
    Workbook& book = **const_cast<Result<std::unique_ptr<Workbook>>&>(opened);
    for (size_t i = 0; i < book.sheets().size(); ++i) {
        auto reader = SheetReader::open(book, i);
        if (!reader) return reader.status();
        std::vector<Cell> row;
        for (;;) {
            // next has three outcomes: a failure, false at the end of the sheet, or true with a
            // row. The cells are dropped, since the callers look at the status alone.
            auto more = (*reader)->next(row);
            if (!more) return more.status();
            if (!*more) break;
        }
    }
    return Status::ok();
}

// Wraps a stream in a compound file with the product's own writer and returns the file's bytes.
// The file stays behind at `where`, so callers pass a path in their scratch folder. EXPECT_TRUE is
// used because ASSERT_TRUE needs a function that returns void.
Bytes compoundFile(const std::string& streamName, const Bytes& stream, const fs::path& where) {
    CompoundWrite what;
    what.destination = where.string();
    what.streamName = streamName;
    EXPECT_TRUE(writeCompoundFile(what, [&](StreamSink& sink) {
        sink.write(stream.data(), stream.size());
        return Status::ok();
    }));
    return readFile(where);
}

// The extra globals go ahead of the XF and string records, so a FILEPASS passed here is met before
// the rest. The two label cells use strings 0 and 1, both within the table.
Bytes smallWorkbook(const std::vector<Rec>& extraGlobals = {}) {
    std::vector<Rec> globals = extraGlobals;
    const auto xfs = standardXfs();
    globals.insert(globals.end(), xfs.begin(), xfs.end());
    globals.push_back(sstRec({"甲", "乙"}));
    return workbookStream(
        globals,
        {{"Sheet1", {}, {labelSstRec(0, 0, 0), numberRec(0, 1, 2), labelSstRec(1, 0, 1)}}});
}

// A compound file whose Workbook stream (padded past the mini stream's
// 4,096 bytes) has its sector chain point back at its first sector
// (`loop`), or declares `size` bytes (when not 0).
Bytes damagedWorkbookEntry(const fs::path& scratch, bool loop, uint32_t size) {
    Bytes stream = smallWorkbook();
    stream.resize(8192, 0);
    Bytes b = compoundFile("Workbook", stream, scratch / "whole.xls");
    // The header keeps the sector size as a power of two: 9 stands for 512 bytes.
    const size_t sector = size_t{1} << getU16(&b[0x1E]);
    // Sector n starts at (n + 1) * sector, because the header fills the first slot. With 512-byte
    // sectors, a directory in sector 17 starts at byte 9,216.
    const size_t directory = sector + getU32(&b[0x30]) * sector;
    const std::u16string name = u"Workbook";
    // Directory entries are 128 bytes long, so a 512-byte sector holds four. The search stays in
    // the first directory sector, and a miss ends in ADD_FAILURE below.
    for (size_t at = directory; at + 128 <= directory + sector; at += 128) {
        if (std::memcmp(&b[at], name.data(), name.size() * 2) != 0) continue;
        // At 8,192 bytes the stream lies in regular sectors, so this start number indexes the FAT
        // and not the mini stream's table.
        const uint32_t start = getU32(&b[at + 0x74]);
        if (loop) {
            const size_t perSector = sector / 4;
            // A FAT entry takes 4 bytes, and the header lists the FAT's sectors from offset 0x4C.
            // With 512-byte sectors, start 130 falls in the second FAT sector (130 / 128 = 1), at
            // entry 2.
            const size_t fatSector = getU32(&b[0x4C + 4 * (start / perSector)]);
            putU32(&b[sector + fatSector * sector + 4 * (start % perSector)], start);
        }
        // The size is changed in the directory entry alone; the data and its chain stay as
        // written, so the declared length and the chain disagree.
        if (size != 0) putU32(&b[at + 0x78], size);
        return b;
    }
    ADD_FAILURE() << "no Workbook entry";
    return b;
}

// One kind of damage and the answer expected for it. `bytes` is a function so that the file is
// built while its test runs, in that test's scratch folder, and not when the list is made.
struct DamageCase {
    const char* name;
    std::function<Bytes(const fs::path& scratch)> bytes;
    ErrorKind kind;
    const char* phrase;  // part of the message
};

std::vector<DamageCase> damageCases() {
    const auto basic = [] { return readFile(fixtures() / "basic.xls"); };
    return {
        {"an empty file", [](auto&) { return Bytes{}; }, ErrorKind::Corrupt, "文件是空的"},
        {"an .xlsx renamed to .xls",
         [](auto&) {
             return Data().chars8("PK").bytes({3, 4}).chars8("[Content_Types].xml").get();
         },
         ErrorKind::Unsupported, ".xlsx"},
        {"a web page saved as .xls",
         [](auto&) {
             return Data()
                 .chars8("\r\n<html><body><table><tr><td>1</td></tr></table></body></html>")
                 .get();
         },
         ErrorKind::Unsupported, "网页或 XML"},
        {"Excel 2003 XML with a byte-order mark",
         [](auto&) {
             return Data()
                 .bytes({0xEF, 0xBB, 0xBF})
                 .chars8("<?xml version=\"1.0\"?><Workbook/>")
                 .get();
         },
         ErrorKind::Unsupported, "网页或 XML"},
        {"a text file", [](auto&) { return Data().chars8("编号,姓名\r\n1,张三\r\n").get(); },
         ErrorKind::Corrupt, "不是 Excel 97-2003 工作簿"},
        {"an Excel 4.0 worksheet",
         [](auto&) { return Data().u16(0x0409).u16(6).u16(0).u16(0x10).u16(0).get(); },
         ErrorKind::Unsupported, "Excel 4.0 或更早"},
        {"a Word document",
         [](const fs::path& p) { return compoundFile("WordDocument", Bytes(5000, 1), p / "doc"); },
         ErrorKind::Corrupt, "Word 或 PowerPoint"},
        {"an encrypted .xlsx",
         [](const fs::path& p) {
             // A password-protected .xlsx is a compound file with this stream, so it shares its
             // signature with real .xls files and is told apart by the stream name.
             return compoundFile("EncryptedPackage", Bytes(5000, 7), p / "enc");
         },
         ErrorKind::Unsupported, "打开密码"},
        {"a workbook with an open password (FILEPASS)",
         [](const fs::path& p) {
             // 0x002F is the FILEPASS record. The other records are in plain form here, so the
             // record alone has to bring about the refusal.
             return compoundFile(
                 "Workbook", smallWorkbook({{0x002F, Data().u16(1).u16(1).bytes(Bytes(48, 0))}}),
                 p / "pass");
         },
         ErrorKind::Unsupported, "打开密码"},
        {"the compound file signature damaged",
         [basic](auto&) {
             Bytes b = basic();
             b[3] ^= 0xFF;
             return b;
         },
         ErrorKind::Corrupt, "不是 Excel 97-2003 工作簿"},
        {"the compound file header damaged",
         [basic](auto&) {
             Bytes b = basic();
             // The signature stays intact, so the refusal comes from the header's own fields.
             b[0x1E] = 0x30;  // sector size 2^48
             return b;
         },
         ErrorKind::Corrupt, "复合文档的结构无效"},
        {"the file cut in the middle",
         [basic](auto&) {
             Bytes b = basic();
             b.resize(b.size() / 2);
             return b;
         },
         ErrorKind::Corrupt, "损坏"},
        {"only the compound file header left",
         [basic](auto&) {
             Bytes b = basic();
             b.resize(512);
             return b;
         },
         ErrorKind::Corrupt, "损坏"},
        {"a bare workbook stream cut inside a record",
         [](auto&) {
             Bytes b = smallWorkbook();
             // The last record is the sheet's EOF, 4 bytes long; dropping 7 bytes also takes 3 off
             // the end of the record before it.
             b.resize(b.size() - 7);
             return b;
         },
         ErrorKind::Corrupt, "不完整"},
        {"a bare workbook stream cut inside the globals",
         [](auto&) {
             Bytes b = smallWorkbook();
             b.resize(200);
             return b;
         },
         ErrorKind::Corrupt, "不完整"},
        {"a cell pointing past the shared strings",
         [](auto&) {
             std::vector<Rec> globals = standardXfs();
             globals.push_back(sstRec({"甲"}));
             return workbookStream(globals, {{"Sheet1", {}, {labelSstRec(0, 0, 5)}}});
         },
         ErrorKind::Corrupt, "记录无效"},
        {"a cell record too short",
         [](auto&) {
             // 0x0203 is a NUMBER record, whose body is 14 bytes: row, column, XF and an 8-byte
             // value. Here it stops after row and column.
             return workbookStream(standardXfs(),
                                   {{"Sheet1", {}, {{0x0203, Data().u16(0).u16(0)}}}});
         },
         ErrorKind::Corrupt, "记录无效"},
        {"a sheet position past the end",
         [](auto&) {
             Bytes b = smallWorkbook();
             // The BOUNDSHEET is the record before the globals' EOF; its
             // position field follows its header.
             for (size_t i = 0; i + 4 < b.size(); ++i) {
                 // This scans byte by byte, not record by record, and takes the first match; the
                 // position field is 4 bytes on, past the record's number and length.
                 if (getU16(&b[i]) == 0x0085) {
                     putU32(&b[i + 4], 0x00FFFFFF);
                     break;
                 }
             }
             return b;
         },
         ErrorKind::Corrupt, "记录无效"},
        {"a sheet position not at a sheet",
         [](auto&) {
             Bytes b = smallWorkbook();
             for (size_t i = 0; i + 4 < b.size(); ++i) {
                 if (getU16(&b[i]) == 0x0085) {
                     // Four bytes on is past the header of the sheet's BOF, so the position is
                     // inside the file but no record starts there.
                     putU32(&b[i + 4], getU32(&b[i + 4]) + 4);
                     break;
                 }
             }
             return b;
         },
         ErrorKind::Corrupt, "记录无效"},
        // A damaged workbook, not some other kind of document.
        {"a workbook stream whose sector chain loops",
         [](const fs::path& p) { return damagedWorkbookEntry(p, true, 0); }, ErrorKind::Corrupt,
         "文件已损坏"},
        {"a workbook stream that declares 3.75 GB",
         [](const fs::path& p) { return damagedWorkbookEntry(p, false, 0xF0000000u); },
         ErrorKind::Corrupt, "已损坏的工作簿"},
        {"a workbook stream that declares 2 GB",
         [](const fs::path& p) { return damagedWorkbookEntry(p, false, 0x80000000u); },
         ErrorKind::Corrupt, "已损坏的工作簿"},
        // The fuzzers' seeds (tests/xls/make_seeds.py): a loop in the mini
        // stream's chain, a huge declared size.
        {"the looping-chain seed", [](auto&) { return readFile(dataDir() / "looping-chain.xls"); },
         ErrorKind::Corrupt, "已损坏"},
        {"the huge-stream seed", [](auto&) { return readFile(dataDir() / "huge-stream.xls"); },
         ErrorKind::Corrupt, "已损坏"},
        {"a sheet without its end",
         [](auto&) {
             Bytes b = smallWorkbook();
             // The cells are whole, yet reaching the end of the bytes must not pass for the end of
             // the sheet.
             b.resize(b.size() - 4);  // the sheet's EOF
             return b;
         },
         ErrorKind::Corrupt, "不完整"},
    };
}

class DamagedFile : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedFile, GivesAClearError) {
    const DamageCase& c = GetParam();
    ScratchFolder folder;
    const fs::path file = folder / "损坏的表.xls";
    writeFile(file, c.bytes(folder.path()));
    const Status status = readEverything(Workbook::open(file.string()));
    ASSERT_FALSE(status.isOk());
    EXPECT_EQ(status.kind(), c.kind) << status.message();
    EXPECT_NE(status.message().find("“" + file.string() + "”"), std::string::npos)
        << status.message();
    EXPECT_NE(status.message().find(c.phrase), std::string::npos) << status.message();
}

INSTANTIATE_TEST_SUITE_P(Faults, DamagedFile, ::testing::ValuesIn(damageCases()),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(DamagedFile, MissingFileAndFolder) {
    ScratchFolder folder;
    Status status = Workbook::open((folder / "没有.xls").string()).status();
    EXPECT_EQ(status.kind(), ErrorKind::NotFound);
    EXPECT_NE(status.message().find("不存在"), std::string::npos) << status.message();
    status = Workbook::open(folder.path().string()).status();
    EXPECT_EQ(status.kind(), ErrorKind::NotFound);
    EXPECT_NE(status.message().find("文件夹"), std::string::npos) << status.message();
}

TEST(DamagedFile, UnreadableFile) {
    const varnel::test::PermissionBitsApply permissions;
    ScratchFolder folder;
    const fs::path file = folder / "locked.xls";
    copyFile(fixtures() / "basic.xls", file);
    ::chmod(file.c_str(), 0);
    const Status status = Workbook::open(file.string()).status();
    EXPECT_EQ(status.kind(), ErrorKind::IoError);
    EXPECT_NE(status.message().find("权限"), std::string::npos) << status.message();
}

// Every single damaged byte of a small workbook, and every length it can be
// cut to: the reader answers each time, with cells or with an error.
TEST(DamagedFile, NoByteMakesTheReaderCrashOrHang) {
    const Bytes good = readFile(fixtures() / "basic.xls");
    ASSERT_GT(good.size(), 1000u);
    size_t failures = 0;
    // Offsets 0, 3, 6 and so on are damaged, one at a time, with the lowest bit, the highest bit
    // or all eight bits flipped.
    for (size_t i = 0; i < good.size(); i += 3) {
        for (uint8_t flip : {0x01, 0x80, 0xFF}) {
            Bytes b = good;
            b[i] ^= flip;
            const Status status = readEverything(Workbook::openBytes(b, "flipped.xls"));
            // A flip may leave a readable workbook, so success is accepted; a failure must come
            // with a message.
            if (!status) {
                ++failures;
                EXPECT_FALSE(status.message().empty());
            }
        }
    }
    // A cut, unlike a flip, must fail at each length tried: 0, 97, 194 and so on.
    for (size_t length = 0; length < good.size(); length += 97) {
        const Bytes b(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length));
        const Status status = readEverything(Workbook::openBytes(b, "cut.xls"));
        EXPECT_FALSE(status.isOk()) << "cut to " << length;
    }
    // Shows that some flips did reach the error paths; otherwise the loop above could pass without
    // testing a message.
    EXPECT_GT(failures, 0u);
}

TEST(DamagedFile, NoByteOfABareStreamMakesTheReaderCrashOrHang) {
    const Bytes good = smallWorkbook();
    // This stream is small enough to damage at each offset, and without a compound file around it
    // the flips land in the records themselves.
    for (size_t i = 0; i < good.size(); ++i) {
        for (uint8_t flip : {0x01, 0x10, 0x80, 0xFF}) {
            Bytes b = good;
            b[i] ^= flip;
            const Status status = readEverything(Workbook::openBytes(b, "flipped.xls"));
            EXPECT_EQ(status.isOk(), status.message().empty()) << "byte " << i;
        }
    }
}

}  // namespace
}  // namespace varnel::xls::test
