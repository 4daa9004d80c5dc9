// Damaged and foreign files given to the .xlsx reader: each is refused with
// a Chinese message that names the file and says what is wrong; none makes
// the reader crash or hang. The same bytes read from memory (as the fuzzer
// reads them) give the same answer.
#include <gtest/gtest.h>

#include <functional>

#include "XlsxTestSupport.h"
#include "formats/xls/CompoundFile.h"
#include "formats/xlsx/Zip.h"

namespace varnel::xlsx {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::fixtures;
using test::readFile;
using test::ScratchFolder;

// Builds the file with the project's own compound file writer, which calls the lambda for the
// stream's contents, then reads the result back so that a case can alter the bytes or hand them
// over as they are.
Bytes compoundFile(const std::string& streamName, const Bytes& stream, const fs::path& where) {
    xls::CompoundWrite what;
    what.destination = where.string();
    what.streamName = streamName;
    EXPECT_TRUE(xls::writeCompoundFile(what, [&](xls::StreamSink& sink) {
        sink.write(stream.data(), stream.size());
        return Status::ok();
    }));
    return readFile(where);
}

Bytes zipOf(const std::vector<std::pair<std::string, std::string>>& parts, const fs::path& where) {
    auto zip = ZipWriter::create(where.string());
    EXPECT_TRUE(zip);
    for (const auto& [name, data] : parts) EXPECT_TRUE((*zip)->addEntry(name, data));
    // The package is read back only after the commit, once all entries have been added.
    EXPECT_TRUE((*zip)->commit());
    return readFile(where);
}

// A byte of the stored data of `entry` flipped, half-way through it.
Bytes damageEntry(Bytes bytes, const std::string& entry) {
    const std::string name = entry;
    // Looks for the entry's local header: 30 fixed bytes followed by the name. The loop bound
    // keeps the header and name inside the buffer.
    for (size_t i = 0; i + 30 + name.size() < bytes.size(); ++i) {
        // The signature PK 3 4 marks a local header. The central directory repeats the name under
        // another signature, so it is not matched by mistake.
        if (bytes[i] == 'P' && bytes[i + 1] == 'K' && bytes[i + 2] == 3 && bytes[i + 3] == 4 &&
            std::string(bytes.begin() + i + 30, bytes.begin() + i + 30 + name.size()) == name) {
            // Sizes are little-endian. The three low bytes are read, so the entry must be under 16
            // MiB and have its compressed size in the local header.
            const size_t compressed = bytes[i + 18] | bytes[i + 19] << 8 | bytes[i + 20] << 16;
            const size_t extra = bytes[i + 28] | bytes[i + 29] << 8;
            // The data follows the fixed part, the name and the extra field. For
            // xl/worksheets/sheet1.xml (24 bytes) with no extra field it starts 54 bytes after the
            // signature.
            const size_t data = i + 30 + name.size() + extra;
            // Changes eight bytes starting a third of the way in, bytes 1000 to 1007 of 3000. XOR
            // with a nonzero value alters each of them, while headers and directory stay intact,
            // so the reader gets as far as the sheet's data.
            for (size_t k = data + compressed / 3; k < data + compressed / 3 + 8; ++k)
                bytes[k] ^= 0x5A;
            return bytes;
        }
    }
    // Reached when no local header has that name; the test is marked failed instead of quietly
    // running on undamaged bytes.
    ADD_FAILURE() << "no entry " << entry;
    return bytes;
}

// A workbook of one sheet, 表, whose <sheetData> holds `rows`; without the
// workbook's relationships part when `relationships` is false.
std::function<Bytes(const fs::path&)> oneSheet(const std::string& rows, bool relationships = true) {
    // Returns a function because the scratch folder exists only once the test runs. The arguments
    // are captured by value, since the case outlives this call.
    return [rows, relationships](const fs::path& scratch) {
        const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
        const std::string rel =
            "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
        // The smallest chain the reader can follow: _rels/.rels leads to the workbook, its sheet
        // entry names rId1, and the workbook's relationships map rId1 to the sheet part.
        std::vector<std::pair<std::string, std::string>> parts = {
            {"[Content_Types].xml",
             "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"},
            {"_rels/.rels", "<Relationships><Relationship Id=\"rId1\" Type=\"" + rel +
                                "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
            {"xl/workbook.xml", "<workbook xmlns=\"" + main + "\" xmlns:r=\"" + rel +
                                    "\"><sheets><sheet name=\"表\" sheetId=\"1\" "
                                    "r:id=\"rId1\"/></sheets></workbook>"},
            {"xl/worksheets/sheet1.xml",
             "<worksheet xmlns=\"" + main + "\"><sheetData>" + rows + "</sheetData></worksheet>"},
        };
        // Without this part the sheet is still in the package, but rId1 leads nowhere; the reader
        // has to report the missing part and not an empty workbook.
        if (relationships) {
            parts.push_back(
                {"xl/_rels/workbook.xml.rels",
                 "<Relationships><Relationship Id=\"rId1\" Type=\"" + rel +
                     "/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"});
        }
        return zipOf(parts, scratch / "one.zip");
    };
}

struct DamageCase {
    // Also becomes the test's name, with everything but ASCII letters and digits replaced by `_`,
    // so names must still differ after that.
    const char* name;
    // Called inside the test body, so a failure while making the input belongs to that test.
    std::function<Bytes(const fs::path& scratch)> bytes;
    ErrorKind kind;
    // A part of the expected message, specific enough to show that the file was refused for the
    // intended reason.
    const char* phrase;
};

// Evaluated while the tests are registered, before any of them runs. The entries therefore hold
// functions, not bytes, and the list itself reads no file.
std::vector<DamageCase> damageCases() {
    // The inner lambda calls fixtures(), which puts off running the fixture script until a test
    // needs it. Keeping the bare pointer works because the names passed are string literals.
    const auto fixture = [](const char* name) {
        return [name](const fs::path&) { return readFile(fixtures() / name); };
    };
    // Copies the string into the returned function, since the argument is gone by the time the
    // test runs.
    const auto text = [](const std::string& s) {
        return [s](const fs::path&) { return Bytes(s.begin(), s.end()); };
    };
    return {
        {"an empty file", text(""), ErrorKind::Corrupt, "空的"},
        {"a text file", text("名称,数量\n苹果,1\n"), ErrorKind::Corrupt,
         "不是 Excel 工作簿（.xlsx）"},
        {"a web page", text("\xEF\xBB\xBF  <html><table><tr><td>1</td></tr></table></html>"),
         ErrorKind::Unsupported, "网页"},
        {"a package cut in half",
         [](const fs::path&) {
             // Cutting the end off a zip removes its central directory while the opening signature
             // stays, so the file must be reported as incomplete and not as something other than a
             // package.
             Bytes b = readFile(fixtures() / "types.xlsx");
             b.resize(b.size() / 2);
             return b;
         },
         ErrorKind::Corrupt, "不完整"},
        {"only the first bytes of a package",
         [](const fs::path&) {
             Bytes b = readFile(fixtures() / "types.xlsx");
             // Forty bytes hold the first entry's 30-byte fixed header and little more, so the
             // file can be recognised as a zip but not read.
             b.resize(40);
             return b;
         },
         ErrorKind::Corrupt, "不完整"},
        {"a zip of other files", fixture("notworkbook.xlsx"), ErrorKind::Corrupt,
         "没有 Excel 工作簿"},
        {"a word processing package",
         [](const fs::path& p) {
             // A well-formed package whose main document is not a workbook: the refusal must come
             // from where the relationship leads, not from a broken zip.
             return zipOf(
                 {{"[Content_Types].xml", "<Types/>"},
                  {"_rels/.rels",
                   "<Relationships><Relationship Id=\"rId1\" Type=\"http://x/relationships/"
                   "officeDocument\" Target=\"word/document.xml\"/></Relationships>"},
                  {"word/document.xml", "<w:document xmlns:w=\"urn:w\"/>"}},
                 p / "doc.zip");
         },
         ErrorKind::Corrupt, "没有 Excel 工作簿"},
        {"an encrypted workbook (OLE2 EncryptedPackage)",
         [](const fs::path& p) {
             // The stream's name marks the file as encrypted; its contents are filler.
             return compoundFile("EncryptedPackage", Bytes(5000, 7), p / "enc");
         },
         ErrorKind::Unsupported, "打开密码"},
        {"an .xls workbook named .xlsx",
         [](const fs::path& p) { return compoundFile("Workbook", Bytes(5000, 0), p / "xls"); },
         ErrorKind::Unsupported, ".xls 格式"},
        {"a Word document (OLE2 without a workbook)",
         [](const fs::path& p) { return compoundFile("WordDocument", Bytes(5000, 1), p / "doc"); },
         ErrorKind::Corrupt, "Word 或 PowerPoint"},
        {"an OLE2 file whose header is damaged",
         [](const fs::path& p) {
             // The same file as in the encrypted case, so the different answer comes from the one
             // changed header byte: the structure is judged before the stream names.
             Bytes b = compoundFile("EncryptedPackage", Bytes(5000, 7), p / "enc");
             b[0x1E] = 0x30;  // sector size 2^48
             return b;
         },
         ErrorKind::Corrupt, "复合文档的结构无效"},
        {"a zip bomb", fixture("bomb.xlsx"), ErrorKind::Corrupt, "压缩炸弹"},
        // The fuzzers' seed made by tests/xls/make_seeds.py: the directory
        // says the sheet's data is 50 times the file's size.
        {"a zip directory that lies about sizes",
         [](const fs::path&) { return readFile(test::dataDir() / "size-lying.xlsx"); },
         ErrorKind::Corrupt, "整个文件却只有"},
        {"a sheet that is not well-formed", fixture("badxml.xlsx"), ErrorKind::Corrupt,
         "XML 内容无效"},
        {"a document type declaration", fixture("doctype.xlsx"), ErrorKind::Corrupt,
         "XML 内容无效"},
        {"a shared string that is not there", fixture("badindex.xlsx"), ErrorKind::Corrupt,
         "不存在的共享字符串 99"},
        {"a sheet part that is missing", fixture("nosheet.xlsx"), ErrorKind::Corrupt, "缺少"},
        // Cells the sheet cannot have: refused, naming them, not dropped.
        {"a row numbered 0", oneSheet("<row r=\"0\"><c><v>1</v></c></row>"), ErrorKind::Corrupt,
         "“表”中的第 0 行超出了"},
        {"a cell in row 0", oneSheet("<row><c r=\"B0\"><v>1</v></c></row>"), ErrorKind::Corrupt,
         "单元格“B0”超出了"},
        {"a cell past the last row",
         oneSheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
                  "<row r=\"1048577\"><c r=\"A1048577\"><v>2</v></c></row>"),
         ErrorKind::Corrupt, "第 1048577 行超出了"},
        {"a cell past column XFD", oneSheet("<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row>"),
         ErrorKind::Corrupt, "单元格“XFE1”超出了"},
        {"a column of 22 letters",
         oneSheet("<row r=\"1\"><c r=\"ABCDEFGHIJKLMNOPQRSTUV1\"><v>1</v></c></row>"),
         ErrorKind::Corrupt, "单元格“ABCDEFGHIJKLMNOPQRSTUV1”超出了"},
        {"the workbook's relationships missing",
         oneSheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>", false), ErrorKind::Corrupt,
         "缺少工作簿的部件“xl/_rels/workbook.xml.rels”"},
        {"compressed sheet data damaged",
         [](const fs::path&) {
             // Uses a real fixture, so the entry is found by name and everything around the
             // damaged bytes is still valid.
             return damageEntry(readFile(fixtures() / "big.xlsx"), "xl/worksheets/sheet1.xml");
         },
         ErrorKind::Corrupt, "文件已损坏"},
    };
}

// Opens the workbook and reads every sheet; the first failure.
Status readEverything(Result<std::unique_ptr<Workbook>> book) {
    // Some damage shows when the workbook is opened, other damage only when a sheet or row is
    // read, so all three stages are tried and the first failure is returned.
    if (!book) return book.status();
    // `book` was taken by value, so the workbook stays alive for as long as the readers that refer
    // to it.
    for (size_t i = 0; i < (*book)->sheets().size(); ++i) {
        auto reader = SheetReader::open(**book, i);
        if (!reader) return reader.status();
        std::vector<Cell> row;
        for (;;) {
            auto more = (*reader)->next(row);
            if (!more) return more.status();
            // False without an error is the end of this sheet; the outer loop goes on to the next.
            if (!*more) break;
        }
    }
    return Status::ok();
}

// Adds nothing to the base class; it only ties the test below to its DamageCase parameter.
class Damaged : public ::testing::TestWithParam<DamageCase> {};

// Puts the same bytes through the reader twice, from disk and from memory, and expects the same
// kind and phrase both times. Only the disk run also checks the start of the message, with the
// full path.
TEST_P(Damaged, IsRefusedWithAMessageNamingTheFile) {
    const DamageCase& c = GetParam();
    ScratchFolder folder;
    const Bytes bytes = c.bytes(folder.path());
    // The name mixes Chinese, a space and ASCII, so opening the file and quoting its path in the
    // message are tested with all three.
    const fs::path file = folder / "坏的 book.xlsx";
    test::writeFile(file, bytes);

    const Status fromFile = readEverything(Workbook::open(file.string()));
    // ASSERT, because a success has no error kind or message for the checks below to examine.
    ASSERT_FALSE(fromFile);
    EXPECT_EQ(fromFile.kind(), c.kind) << fromFile.message();
    EXPECT_NE(fromFile.message().find(c.phrase), std::string::npos) << fromFile.message();
    // rfind with position 0 can match only at the very start, so this tests that the message
    // begins with the sentence naming the file.
    EXPECT_EQ(fromFile.message().rfind("无法读取工作簿“" + file.string() + "”：", 0), 0u)
        << fromFile.message();

    // The name given here is only a label; no such file is on disk.
    const Status fromMemory = readEverything(Workbook::openBytes(bytes, "内存.xlsx"));
    ASSERT_FALSE(fromMemory);
    EXPECT_EQ(fromMemory.kind(), c.kind) << fromMemory.message();
    EXPECT_NE(fromMemory.message().find(c.phrase), std::string::npos) << fromMemory.message();
}

INSTANTIATE_TEST_SUITE_P(Files, Damaged, ::testing::ValuesIn(damageCases()),
                         [](const ::testing::TestParamInfo<DamageCase>& info) {
                             std::string name;
                             // GoogleTest wants parameter names made of letters, digits and
                             // underscores: "a zip bomb" becomes "a_zip_bomb". The cast is needed
                             // because isalnum is undefined for negative char values.
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// Kept out of the table because a missing file has no bytes to read from memory. The kind must be
// NotFound, so that a wrong path is not reported as a damaged workbook.
TEST(Damaged, AMissingFile) {
    ScratchFolder folder;
    // The folder was just created empty, so this path cannot exist.
    const fs::path file = folder / "没有.xlsx";
    auto book = Workbook::open(file.string());
    ASSERT_FALSE(book);
    EXPECT_EQ(book.status().kind(), ErrorKind::NotFound);
    EXPECT_NE(book.status().message().find(file.string()), std::string::npos);
}

}  // namespace
}  // namespace varnel::xlsx
