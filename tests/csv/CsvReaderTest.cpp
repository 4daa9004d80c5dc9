// The reader against files as office programs save them: each case is the
// file's bytes and the records it must give.
#include <gtest/gtest.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "formats/csv/CsvReader.h"
#include "tests/csv/TestFiles.h"

namespace varnel::csv {
namespace {

using testing::ScratchFolder;
using testing::writeFile;
using Field = std::optional<std::string>;
using Rows = std::vector<std::vector<Field>>;

const Field kNull = std::nullopt;

struct ReadOutcome {
    Status status;
    Rows rows;
    TextEncoding encoding = TextEncoding::Utf8;
};

ReadOutcome readAll(const std::string& path, const CsvReadOptions& options = {}) {
    ReadOutcome outcome;
    auto reader = CsvReader::open(path, options);
    if (!reader) {
        outcome.status = reader.status();
        return outcome;
    }
    outcome.encoding = reader.value()->encoding();
    CsvRecord record;
    while (true) {
        Result<bool> more = reader.value()->next(record);
        if (!more) {
            outcome.status = more.status();
            return outcome;
        }
        if (!more.value()) return outcome;
        std::vector<Field> row;
        for (size_t i = 0; i < record.size(); ++i) {
            row.push_back(record.isNull(i) ? kNull : Field(std::string(record.field(i))));
        }
        outcome.rows.push_back(std::move(row));
    }
}

struct ReadCase {
    const char* name;
    std::string bytes;
    Rows expected;
    TextEncoding encoding = TextEncoding::Utf8;
    CsvReadOptions options = {};
};

void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

class CsvReaderCases : public ::testing::TestWithParam<ReadCase> {};

TEST_P(CsvReaderCases, GivesTheRecordsOfTheFile) {
    const ReadCase& c = GetParam();
    ScratchFolder folder;
    writeFile(folder.file("in.csv"), c.bytes);
    const ReadOutcome outcome = readAll(folder.file("in.csv"), c.options);
    ASSERT_TRUE(outcome.status.isOk()) << outcome.status.message();
    EXPECT_EQ(c.expected, outcome.rows);
    EXPECT_EQ(encodingName(c.encoding), std::string(encodingName(outcome.encoding)));
}

// GBK bytes of 中文 and 表一, written out so the fixtures do not depend on the
// converter under test.
const std::string kGbkChinese = "\xD6\xD0\xCE\xC4";
const std::string kGbkTableOne = "\xB1\xED\xD2\xBB";

INSTANTIATE_TEST_SUITE_P(
    Files, CsvReaderCases,
    ::testing::Values(
        ReadCase{"Utf8WithoutBom", "姓名,年龄\r\n张三,30\r\n", {{"姓名", "年龄"}, {"张三", "30"}}},
        ReadCase{"Utf8WithBom", "\xEF\xBB\xBF姓名,年龄\r\n", {{"姓名", "年龄"}}},
        ReadCase{"Utf16LittleEndianWithBom",
                 std::string("\xFF\xFE\xd3\x59\x0d\x54\x2c\x00\x74\x5e\x84\x9f\x0a\x00", 14),
                 {{"姓名", "年龄"}},
                 TextEncoding::Utf16LE},
        ReadCase{"Utf16BigEndianWithBom",
                 std::string("\xFE\xFF\x59\xd3\x54\x0d\x00\x2c\x5e\x74\x9f\x84", 12),
                 {{"姓名", "年龄"}},
                 TextEncoding::Utf16BE},
        ReadCase{"GbkWithoutBom",
                 kGbkChinese + "," + kGbkTableOne + "\r\nabc,1\r\n",
                 {{"中文", "表一"}, {"abc", "1"}},
                 TextEncoding::Gb18030},
        ReadCase{"Gb18030FourByteCharacters",
                 "\x95\x32\x82\x36,\x82\x35\x98\x32\r\n",
                 {{"𠀀", "鿿"}},
                 TextEncoding::Gb18030},
        ReadCase{"QuotedCommaQuoteAndLineBreaks",
                 "\"a,b\",\"say \"\"hi\"\"\",\"two\r\nlines\",\"lf\nonly\"\r\nnext,row\r\n",
                 {{"a,b", "say \"hi\"", "two\r\nlines", "lf\nonly"}, {"next", "row"}}},
        ReadCase{"LineEndsOfEveryKind",
                 "a,b\r\nc,d\ne,f\rg,h",
                 {{"a", "b"}, {"c", "d"}, {"e", "f"}, {"g", "h"}}},
        ReadCase{
            "EmptyFieldsAreNullQuotedOrNot", "a,,\"\",d,\r\n", {{"a", kNull, kNull, "d", kNull}}},
        ReadCase{"EmptyLinesAreRecordsOfOneNull",
                 "a,b\r\n\r\nc,d\r\n\r\n",
                 {{"a", "b"}, {kNull}, {"c", "d"}, {kNull}}},
        ReadCase{"RaggedLinesKeepTheirOwnWidth",
                 "title\r\na,b,c\r\nd\r\ne,f,g,h\r\n",
                 {{"title"}, {"a", "b", "c"}, {"d"}, {"e", "f", "g", "h"}}},
        ReadCase{"BlanksAreKept", " a , b \r\n", {{" a ", " b "}}},
        ReadCase{"QuoteInsideUnquotedFieldIsText", "5\" disk,x\r\n", {{"5\" disk", "x"}}},
        ReadCase{"TextAfterClosingQuoteIsKept", "\"ab\"cd,e\r\n", {{"abcd", "e"}}},
        ReadCase{"EmptyFileHasNoRecords", "", {}},
        ReadCase{"TabDelimited",
                 "a\tb,c\t\"d\te\"\r\n",
                 {{"a", "b,c", "d\te"}},
                 TextEncoding::Utf8,
                 CsvReadOptions{'\t', CharacterSet::Ansi}},
        ReadCase{"SemicolonDelimited",
                 "a;b,c\r\n",
                 {{"a", "b,c"}},
                 TextEncoding::Utf8,
                 CsvReadOptions{';', CharacterSet::Ansi}},
        ReadCase{"DeclaredUtf8StillHonoursUtf16Bom",
                 std::string("\xFF\xFE"
                             "a\0,\0b\0",
                             8),
                 {{"a", "b"}},
                 TextEncoding::Utf16LE,
                 CsvReadOptions{',', CharacterSet::Utf8}},
        ReadCase{"DeclaredUnicodeWithoutBomIsUtf16LittleEndian",
                 std::string("a\0,\0b\0", 6),
                 {{"a", "b"}},
                 TextEncoding::Utf16LE,
                 CsvReadOptions{',', CharacterSet::Unicode}},
        ReadCase{"AnsiDeclaredButUtf8BytesReadAsUtf8",
                 "中文\r\n",
                 {{"中文"}},
                 TextEncoding::Utf8,
                 CsvReadOptions{',', CharacterSet::Ansi}}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

struct ErrorCase {
    const char* name;
    std::string bytes;
    CharacterSet characterSet;
    ErrorKind kind;
    std::string messagePart;  // besides the file's path, which every message names
};

void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << c.name;
}

class CsvReaderErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(CsvReaderErrors, NameTheFileAndTheProblem) {
    const ErrorCase& c = GetParam();
    ScratchFolder folder;
    const std::string path = folder.file("坏.csv");
    writeFile(path, c.bytes);
    const ReadOutcome outcome = readAll(path, CsvReadOptions{',', c.characterSet});
    ASSERT_FALSE(outcome.status.isOk());
    EXPECT_EQ(c.kind, outcome.status.kind());
    EXPECT_NE(std::string::npos, outcome.status.message().find(path)) << outcome.status.message();
    EXPECT_NE(std::string::npos, outcome.status.message().find(c.messagePart))
        << outcome.status.message();
}

INSTANTIATE_TEST_SUITE_P(
    Files, CsvReaderErrors,
    ::testing::Values(
        ErrorCase{"QuoteNeverClosed", "a,b\r\nc,\"open\r\nmore\r\n", CharacterSet::Ansi,
                  ErrorKind::Corrupt, "第 2 行的引号没有配对"},
        ErrorCase{"NulByteInUtf8", std::string("a,b\r\nc\0d\r\n", 9), CharacterSet::Ansi,
                  ErrorKind::Corrupt, "第 2 行含有空字符"},
        ErrorCase{"BytesNeitherUtf8NorGb18030", "ok\r\nab\xFF\xFF\r\n", CharacterSet::Ansi,
                  ErrorKind::Corrupt, "第 2 行含有无法识别的字节"},
        ErrorCase{"Gb18030CutInTheMiddleOfACharacter", "ab\xD6", CharacterSet::Ansi,
                  ErrorKind::Corrupt, "不是 GB18030 文本"},
        ErrorCase{"Utf8BomFollowedByGbk",
                  "\xEF\xBB\xBF"
                  "a\r\nb\r\n\xD6\xD0\r\n",
                  CharacterSet::Ansi, ErrorKind::Corrupt, "第 3 行不是有效的 UTF-8"},
        // Two exports joined: UTF-8 lines and GBK lines in one file.
        ErrorCase{"Utf8LinesThenGbkLines", "姓名,备注\r\n张三,x\r\n\xC0\xEE\xCB\xC4,y\r\n",
                  CharacterSet::Ansi, ErrorKind::Corrupt, "第 1 行是 UTF-8 文字，第 3 行却是 GBK"},
        ErrorCase{"GbkLinesThenUtf8Lines", "a,b\r\n\xC0\xEE\xCB\xC4,y\r\n王五,z\r\n李四,w\r\n",
                  CharacterSet::Ansi, ErrorKind::Corrupt, "第 3 行是 UTF-8 文字，第 2 行却是 GBK"},
        ErrorCase{"DeclaredUtf8ButGbk", "a\r\n\xD6\xD0\xCE\xC4\r\n", CharacterSet::Utf8,
                  ErrorKind::Corrupt, "第 2 行不是有效的 UTF-8"},
        // Short ASCII lines: several line feeds among the eight bytes checked at once.
        ErrorCase{"DeclaredUtf8ButGbkAfterShortLines", "a\nb\nc\nd\ne\nf\r\ng\nh\n\xD6\xD0\n",
                  CharacterSet::Utf8, ErrorKind::Corrupt, "第 9 行不是有效的 UTF-8"},
        // ASCII bytes, then other ones within eight bytes, a line feed after them.
        ErrorCase{"DeclaredUtf8ButGbkWithinAWord", "ab\nc\n\xD6\xD0\nxxxxxxxx\n",
                  CharacterSet::Utf8, ErrorKind::Corrupt, "第 3 行不是有效的 UTF-8"},
        ErrorCase{"Utf16WithOddLength",
                  std::string("\xFF\xFE"
                              "a\0b",
                              5),
                  CharacterSet::Ansi, ErrorKind::Corrupt, "不是 UTF-16LE 文本"},
        // Empty fields cost memory though they hold no text: a line of
        // delimiters is refused by its count of fields, across chunks.
        ErrorCase{"LineOfCommas", "a,b\r\n" + std::string(3u << 20, ',') + "\r\nc,d\r\n",
                  CharacterSet::Ansi, ErrorKind::Corrupt,
                  "第 2 行有 " + std::to_string((3u << 20) + 1) + " 列"},
        ErrorCase{"LineOfQuotedEmptyFields",
                  "a\n" +
                      [] {
                          std::string line;
                          for (int i = 0; i < 500000; ++i) line += "\"\",";
                          return line;
                      }() +
                      "x",
                  CharacterSet::Ansi, ErrorKind::Corrupt, "第 2 行有 500001 列"},
        ErrorCase{"Utf16UnpairedSurrogate",
                  std::string("\xFF\xFE\x00\xD8"
                              "a\0",
                              6),
                  CharacterSet::Ansi, ErrorKind::Corrupt, "不是 UTF-16LE 文本"}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

// A record may have as many fields as a work table has columns, and not one
// more, whether its line ends or the file does.
TEST(CsvReaderFields, AtMostAsManyAsATableHasColumns) {
    ScratchFolder folder;
    const std::string widest = std::string(CsvReader::kMaxFields - 1, ',');
    for (const std::string& end : {std::string("\r\n"), std::string()}) {
        writeFile(folder.file("in.csv"), "a\r\n" + widest + end);
        const ReadOutcome fits = readAll(folder.file("in.csv"));
        ASSERT_TRUE(fits.status.isOk()) << fits.status.message();
        ASSERT_EQ(2u, fits.rows.size());
        EXPECT_EQ(std::vector<Field>(CsvReader::kMaxFields, kNull), fits.rows[1]);

        writeFile(folder.file("in.csv"), "a\r\n" + widest + ",x" + end);
        const ReadOutcome wider = readAll(folder.file("in.csv"));
        ASSERT_FALSE(wider.status.isOk());
        EXPECT_NE(std::string::npos, wider.status.message().find("第 2 行有 2001 列"))
            << wider.status.message();
    }
}

// A file cut, grown or rewritten by another program while it is read gives
// no torn last record: the read fails at the file's end, naming it.
TEST(CsvReaderFileChanges, AFileChangedWhileReadFailsAtItsEnd) {
    std::string lines;
    for (int i = 0; lines.size() < (3u << 20); ++i) lines += "r" + std::to_string(i) + ",值\r\n";
    const std::vector<std::pair<const char*, std::function<void(const std::string&)>>> changes = {
        {"cut", [](const std::string& path) { ASSERT_EQ(0, ::truncate(path.c_str(), 1000)); }},
        {"grown",
         [](const std::string& path) { std::ofstream(path, std::ios::app) << "r-extra,多\r\n"; }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        ScratchFolder folder;
        const std::string path = folder.file("大.csv");
        writeFile(path, lines);
        auto reader = CsvReader::open(path);
        ASSERT_TRUE(reader.isOk()) << reader.status().message();
        CsvRecord record;
        ASSERT_TRUE(reader.value()->next(record).isOk());
        change(path);
        Result<bool> more = true;
        std::string last;
        while (more.isOk() && more.value()) {
            more = reader.value()->next(record);
            if (more.isOk() && more.value()) last = std::string(record.field(0));
        }
        ASSERT_FALSE(more.isOk()) << "read to the end without noticing; last record " << last;
        EXPECT_NE(std::string::npos, more.status().message().find(path)) << more.status().message();
        EXPECT_NE(std::string::npos, more.status().message().find("读取期间"))
            << more.status().message();
    }
}

TEST(CsvReaderOpen, MissingFileAndFolderAreNamed) {
    ScratchFolder folder;
    const ReadOutcome missing = readAll(folder.file("没有.csv"));
    EXPECT_EQ(ErrorKind::NotFound, missing.status.kind());
    EXPECT_NE(std::string::npos, missing.status.message().find(folder.file("没有.csv")))
        << missing.status.message();

    const ReadOutcome directory = readAll(folder.path());
    EXPECT_FALSE(directory.status.isOk());
    EXPECT_NE(std::string::npos, directory.status.message().find("文件夹"))
        << directory.status.message();
}

// A device or a pipe is no text file: reading one would never end (/dev/zero)
// or wait for a writer forever (a FIFO).
TEST(CsvReaderOpen, DevicesAndPipesAreRefused) {
    ScratchFolder folder;
    const std::string fifo = folder.file("pipe.csv");
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    for (const std::string& path : {std::string("/dev/zero"), fifo}) {
        const ReadOutcome outcome = readAll(path);
        EXPECT_EQ(ErrorKind::Invalid, outcome.status.kind()) << outcome.status.message();
        EXPECT_NE(std::string::npos, outcome.status.message().find("不是普通文件"))
            << outcome.status.message();
        EXPECT_NE(std::string::npos, outcome.status.message().find(path))
            << outcome.status.message();
    }
}

// Converts with the system's iconv, independently of the reader's decoders.
std::string convert(const std::string& text, const char* to) {
    iconv_t cd = iconv_open(to, "UTF-8");
    std::string out(text.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char* o = out.data();
    size_t outLeft = out.size();
    iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

// Fields of every length up to well past sixteen bytes (the reader looks for
// the byte that ends a field many bytes at a time), each ended by each kind
// of stop: the delimiter, a quote, CRLF, LF and a lone CR. With a tab as the
// delimiter a comma is an ordinary byte.
TEST(CsvReaderFields, EndAtTheirStopWhateverTheirLength) {
    for (const char delimiter : {',', '\t'}) {
        SCOPED_TRACE(delimiter == ',' ? "comma" : "tab");
        const std::string d(1, delimiter);
        const std::string ordinary = delimiter == ',' ? "abc;d.x " : "abc,d.x ";
        std::string text;
        Rows expected;
        for (size_t length = 0; length <= 40; ++length) {
            std::string f;
            while (f.size() < length) f += ordinary;
            f.resize(length);
            const char* ends[] = {"\r\n", "\n", "\r"};
            text += f + d + "\"" + f + "\"\"" + f + "\"" + d + f + ends[length % 3];
            const Field field = f.empty() ? kNull : Field(f);
            expected.push_back({field, f + "\"" + f, field});
        }
        ScratchFolder folder;
        writeFile(folder.file("in.csv"), text);
        CsvReadOptions options;
        options.delimiter = delimiter;
        const ReadOutcome outcome = readAll(folder.file("in.csv"), options);
        ASSERT_TRUE(outcome.status.isOk()) << outcome.status.message();
        EXPECT_EQ(expected, outcome.rows);
    }
}

// Files larger than the reader's 1 MiB chunks put multi-byte characters,
// quoted line breaks and CRLF pairs across chunk boundaries at every offset.
TEST(CsvReaderLargeFiles, RecordsSurviveChunkBoundaries) {
    struct Encoded {
        const char* name;
        const char* iconvName;  // nullptr: UTF-8 as is
        std::string prefix;
        TextEncoding encoding;
    };
    const std::vector<Encoded> encodings = {
        {"UTF-8", nullptr, "", TextEncoding::Utf8},
        {"GB18030", "GB18030", "", TextEncoding::Gb18030},
        {"UTF-16LE", "UTF-16LE", "\xFF\xFE", TextEncoding::Utf16LE},
    };
    Rows expected;
    std::string text;
    for (int i = 0; text.size() < (3u << 20); ++i) {
        // Lengths vary with i, so the boundaries fall everywhere in a record.
        const std::string name = "客户" + std::to_string(i) + std::string(i % 7, 'x');
        const std::string note = "第一行\r\n第二行 \"" + std::to_string(i % 13) + "\"";
        text += name + ",\"" + "第一行\r\n第二行 \"\"" + std::to_string(i % 13) + "\"\"\"," +
                std::to_string(i * 0.5) + "\r\n";
        expected.push_back({name, note, std::to_string(i * 0.5)});
    }
    for (const Encoded& e : encodings) {
        SCOPED_TRACE(e.name);
        ScratchFolder folder;
        writeFile(folder.file("big.csv"),
                  e.prefix + (e.iconvName ? convert(text, e.iconvName) : text));
        const ReadOutcome outcome = readAll(folder.file("big.csv"));
        ASSERT_TRUE(outcome.status.isOk()) << outcome.status.message();
        EXPECT_EQ(encodingName(e.encoding), std::string(encodingName(outcome.encoding)));
        ASSERT_EQ(expected.size(), outcome.rows.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            ASSERT_EQ(expected[i], outcome.rows[i]) << "record " << i;
        }
    }
}

// Whether a file is UTF-8 is decided on the whole file: one GBK line near the
// end makes every line GB18030, instead of half the rows being read one way
// and half the other.
TEST(CsvReaderLargeFiles, OneGbkLineAfterMegabytesOfAsciiMakesTheFileGb18030) {
    ScratchFolder folder;
    std::string bytes;
    while (bytes.size() < (2u << 20)) bytes += "plain,ascii,line\r\n";
    bytes += kGbkChinese + ",end\r\n";
    writeFile(folder.file("late.csv"), bytes);
    const ReadOutcome outcome = readAll(folder.file("late.csv"));
    ASSERT_TRUE(outcome.status.isOk()) << outcome.status.message();
    EXPECT_EQ(std::string("GB18030"), encodingName(outcome.encoding));
    ASSERT_FALSE(outcome.rows.empty());
    EXPECT_EQ((std::vector<Field>{"中文", "end"}), outcome.rows.back());
}

// A GBK file is not mistaken for a mix of encodings because some of its
// lines are valid UTF-8 by chance: every pair of the 3,755 most common
// characters' GBK codes (rows B0-D7 of GB2312), one pair a line.
TEST(CsvReaderLargeFiles, GbkLinesThatHappenToBeValidUtf8AreStillGbk) {
    std::string bytes = "a\r\n";
    size_t validAsUtf8 = 0;
    for (int row = 0xB0; row <= 0xD7; ++row) {
        for (int cell = 0xA1; cell <= 0xFE; cell += 2) {
            if (row == 0xD7 && cell > 0xF9) break;
            const std::string line = {static_cast<char>(row), static_cast<char>(cell),
                                      static_cast<char>(0xB0 + (cell - 0xA1) % 40),
                                      static_cast<char>(cell + 1 > 0xFE ? 0xA1 : cell + 1)};
            validAsUtf8 += isValidUtf8(line);
            bytes += line + "\r\n";
        }
    }
    ASSERT_GT(validAsUtf8, 10u) << "the file must hold lines that are valid UTF-8";
    ScratchFolder folder;
    writeFile(folder.file("gbk.csv"), bytes);
    const ReadOutcome outcome = readAll(folder.file("gbk.csv"));
    ASSERT_TRUE(outcome.status.isOk()) << outcome.status.message();
    EXPECT_EQ(std::string("GB18030"), encodingName(outcome.encoding));
}

}  // namespace
}  // namespace varnel::csv
