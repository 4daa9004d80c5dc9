// schema.ini as the import writes it and as the Text driver reads it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/csv/PathFunctions.h"
#include "formats/csv/SchemaIni.h"
#include "tests/csv/TestFiles.h"

namespace varnel::csv {
namespace {

using testing::ScratchFolder;

// The four lines these tests expect at the start of the section for a.csv, whatever the count.
// Column lines follow directly, so a test appends its "ColN=..." text to this string and compares
// the whole file byte for byte, line ends included.
const std::string kFixedLines =
    "[a.csv]\r\nColNameHeader=False\r\nCharacterSet=ANSI\r\nFormat=CSVDelimited\r\n";

TEST(SchemaIniWriter, SectionFollowsTheTypedColumnCount) {
    struct Case {
        const char* countText;
        std::string columnLines;
    };
    // The count is read as a leading number: blanks before it are skipped and text after it is
    // ignored, so " 2" and "2列" both give two columns. Empty text, "abc", zero and a negative
    // number give a section with no column lines. The count of 12 checks that numbering runs on in
    // numeric order past Col9.
    const std::vector<Case> cases = {
        {"3", "Col1=F1 text\r\nCol2=F2 text\r\nCol3=F3 text\r\n"},
        {"1", "Col1=F1 text\r\n"},
        {"0", ""},
        {"", ""},
        {"abc", ""},
        {"-2", ""},
        {" 2", "Col1=F1 text\r\nCol2=F2 text\r\n"},
        {"2列", "Col1=F1 text\r\nCol2=F2 text\r\n"},
        {"12",
         "Col1=F1 text\r\nCol2=F2 text\r\nCol3=F3 text\r\nCol4=F4 text\r\n"
         "Col5=F5 text\r\nCol6=F6 text\r\nCol7=F7 text\r\nCol8=F8 text\r\n"
         "Col9=F9 text\r\nCol10=F10 text\r\nCol11=F11 text\r\nCol12=F12 text\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("count text: ") + c.countText);
        ScratchFolder folder;
        const std::string textPath = folder.file("a.csv");
        // The full path is split the way a caller with one path would do it, so the two halves
        // have to fit together: schema.ini must land beside a.csv, under the section name a.csv.
        ASSERT_TRUE(
            writeSchemaIniSection(directoryOfPath(textPath), fileNameOfPath(textPath), c.countText)
                .isOk());
        EXPECT_EQ(kFixedLines + c.columnLines, testing::readFile(folder.file("schema.ini")));
        // Listing the folder shows that a.csv need not exist and is not created, and that the
        // writer leaves no helper file behind.
        EXPECT_EQ((std::vector<std::string>{"schema.ini"}), folder.entries());
    }
}

TEST(SchemaIniWriter, OtherFilesSectionsAreKeptInTheirOrder) {
    ScratchFolder folder;
    // The old file mixes LF and CRLF and has no line end after its last line. Its section for
    // a.csv sits in the middle and has two columns, so replacing it with a one-column section must
    // also drop Col2, while the hand-written comment and both neighbours stay where they are. The
    // result has CRLF throughout, after the last line too.
    testing::writeFile(folder.file("schema.ini"),
                       "; written by hand\n"
                       "[b.csv]\nColNameHeader=True\nFormat=TabDelimited\n"
                       "[a.csv]\nColNameHeader=True\nCol1=Old text\nCol2=Older text\n"
                       "[c.csv]\r\nCharacterSet=65001");
    ASSERT_TRUE(writeSchemaIniSection(folder.path(), "a.csv", "1").isOk());
    EXPECT_EQ(
        "; written by hand\r\n"
        "[b.csv]\r\nColNameHeader=True\r\nFormat=TabDelimited\r\n" +
            kFixedLines + "Col1=F1 text\r\n" + "[c.csv]\r\nCharacterSet=65001\r\n",
        testing::readFile(folder.file("schema.ini")));

    // A file new to the folder gets its section after the others.
    ASSERT_TRUE(writeSchemaIniSection(folder.path(), "d.csv", "0").isOk());
    const std::string text = testing::readFile(folder.file("schema.ini"));
    // Position 0, not just any match: the comment and the first section must still open the file
    // after the second write.
    EXPECT_EQ(0u, text.find("; written by hand\r\n[b.csv]"));
    const std::string added =
        "[d.csv]\r\nColNameHeader=False\r\nCharacterSet=ANSI\r\nFormat=CSVDelimited\r\n";
    // Guards the subtraction below. With a shorter text the unsigned difference would wrap around
    // and substr would throw instead of giving a readable failure.
    ASSERT_GE(text.size(), added.size());
    // Comparing the tail shows both that the section is complete and that nothing follows it.
    EXPECT_EQ(added, text.substr(text.size() - added.size()));
}

TEST(SchemaIniWriter, GbkFileIsMergedIntoUtf8WithoutGarbling) {
    ScratchFolder folder;
    // [表一.csv] and a column named 姓名, in GBK.
    testing::writeFile(folder.file("schema.ini"),
                       "[\xB1\xED\xD2\xBB.csv]\r\nCol1=\xD0\xD5\xC3\xFB text\r\n");
    // The new name is UTF-8 while the old file is GBK. Adding the new bytes as they are would
    // leave one file in two encodings, so the old text has to be converted as part of the merge.
    ASSERT_TRUE(writeSchemaIniSection(folder.path(), "新.csv", "0").isOk());
    auto sections = readSchemaIni(folder.path());
    ASSERT_TRUE(sections.isOk()) << sections.status().message();
    // Stops the test here on a wrong count, because the lines below index the sections directly.
    ASSERT_EQ(2u, sections->size());
    EXPECT_EQ("表一.csv", sections.value()[0].name);
    // The key is asked for as "col1" though the file spells it "Col1", so this also relies on
    // lookup ignoring case. The "(none)" fallback makes a lost key show up as a plain mismatch.
    EXPECT_EQ("姓名 text", sections.value()[0].value("col1").value_or("(none)"));
    EXPECT_EQ("新.csv", sections.value()[1].name);
}

TEST(SchemaIniWriter, FolderThatCannotBeWrittenGivesTheImportMessage) {
    ScratchFolder folder;
    testing::writeFile(folder.file("plain-file"), "x");
    // Two folders that fail for any user, root included: a regular file used as a folder, and a
    // path that does not exist. The second also shows that the writer does not create the folder
    // it is given.
    std::vector<std::string> directories = {folder.file("plain-file/"), folder.file("missing/")};
    const testing::UnwritableFolder locked = testing::findUnwritableFolder(folder);
    // Some machines offer no such folder. The test then runs with the first two alone and is not
    // skipped.
    if (!locked.path.empty()) directories.push_back(locked.path);
    for (const std::string& directory : directories) {
        SCOPED_TRACE(directory);
        const Status status = writeSchemaIniSection(directory, "a.csv", "3");
        EXPECT_EQ(ErrorKind::IoError, status.kind());
        // The three causes share one fixed message, so the text is compared whole and not searched
        // for a part.
        EXPECT_EQ(kSchemaIniWriteFailedMessage, status.message());
        EXPECT_FALSE(testing::fileExists(directory + "schema.ini"));
    }
}

TEST(SchemaIniWriter, RefusedWriteKeepsTheOldFileWhole) {
    ScratchFolder folder;
    const std::string old = "[b.csv]\r\nColNameHeader=True\r\n";
    testing::writeFile(folder.file("schema.ini"), old);
    // A count no table can hold, and an old file that is not text: both are
    // refused before anything on disk changes.
    EXPECT_EQ(ErrorKind::Invalid, writeSchemaIniSection(folder.path(), "a.csv", "99999").kind());
    // The whole old content is compared, since a writer that emptied the file before checking the
    // count would already have lost the section for b.csv.
    EXPECT_EQ(old, testing::readFile(folder.file("schema.ini")));

    // The length is given because the bytes contain a NUL. Built from the literal alone, the
    // string would end after the first two bytes.
    const std::string binary("\xFF\xFF\x00\x01", 4);
    testing::writeFile(folder.file("schema.ini"), binary);
    // Unlike the impossible count, an unreadable old file gives the same general message as a
    // folder that cannot be written.
    EXPECT_EQ(kSchemaIniWriteFailedMessage,
              writeSchemaIniSection(folder.path(), "a.csv", "2").message());
    EXPECT_EQ(binary, testing::readFile(folder.file("schema.ini")));
    // Neither refusal may leave a half-written helper file next to the old one.
    EXPECT_EQ(std::vector<std::string>{"schema.ini"}, folder.entries());
}

// A file name with a line break cannot name a section: it is refused with a
// message about the name, and no description is written.
TEST(SchemaIniWriter, ANameWithALineBreakIsRefusedByName) {
    // LF and CR are tried separately, because either one alone would split the section header over
    // two lines.
    for (const std::string name : {"两\n行.csv", "回车\r.csv"}) {
        ScratchFolder folder;
        const Status status = writeSchemaIniSection(folder.path(), name, "0", true);
        ASSERT_FALSE(status.isOk());
        EXPECT_NE(std::string::npos, status.message().find("换行符")) << status.message();
        // The name is looked for exactly as passed in, with its line break, so the message must
        // not shorten or escape it.
        EXPECT_NE(std::string::npos, status.message().find(name)) << status.message();
        EXPECT_EQ(std::vector<std::string>{}, folder.entries());
    }
}

TEST(SchemaIniReader, DescribesTheFileItsSectionNames) {
    struct Case {
        const char* name;
        std::string section;  // lines after "[t.csv]"
        TextFileFormat expected;
    };
    using T = DeclaredType;
    // Missing keys mean a header row, commas, ANSI and no declared columns. Keys match in any
    // case, and 936 gives the same character set as ANSI. In "Delimited(;)" the character in
    // brackets is the delimiter. Quotes let a column name contain a blank, and a width after the
    // type is accepted without changing it. When Col2 is missing, a text column F2 takes its
    // place, so that Col3 still describes the third field.
    const std::vector<Case> cases = {
        {"ImportSection",
         "ColNameHeader=False\nCharacterSet=ANSI\nFormat=CSVDelimited\nCol1=F1 text\nCol2=F2 "
         "text\n",
         {false, ',', CharacterSet::Ansi, {{"F1", T::Text}, {"F2", T::Text}}}},
        {"DefaultsWhenKeysAreMissing", "", {true, ',', CharacterSet::Ansi, {}}},
        {"TabAndUtf8",
         "format=TabDelimited\ncharacterset=65001\n",
         {true, '\t', CharacterSet::Utf8, {}}},
        {"OtherDelimiterAnd936",
         "Format=Delimited(;)\nCharacterSet=936\n",
         {true, ';', CharacterSet::Ansi, {}}},
        {"TypesQuotedNamesAndWidths",
         "Col1=\"Unit Price\" Float\nCol2=Qty Integer\nCol3=When DateTime\nCol4=Paid Bit\n"
         "Col5=Note Char Width 30\nCol6=Odd\n",
         {true,
          ',',
          CharacterSet::Ansi,
          {{"Unit Price", T::Number},
           {"Qty", T::Number},
           {"When", T::Date},
           {"Paid", T::Boolean},
           {"Note", T::Text},
           {"Odd", T::Text}}}},  // no type: text
        {"SkippedColumnKeepsItsPlace",
         "Col1=A text\nCol3=C Float\n",
         {true, ',', CharacterSet::Ansi, {{"A", T::Text}, {"F2", T::Text}, {"C", T::Number}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        // A section for another file comes first, with a different header setting and a number
        // column. If its keys leaked into t.csv, the case without keys would fail.
        testing::writeFile(folder.file("schema.ini"),
                           "[other.csv]\nColNameHeader=False\nCol1=X Float\n[t.csv]\n" + c.section);
        auto sections = readSchemaIni(folder.path());
        ASSERT_TRUE(sections.isOk()) << sections.status().message();
        // Points into the vector held by `sections`, so that result must stay alive and unchanged
        // until the description has been made.
        const SchemaIniSection* section = nullptr;
        for (const auto& s : sections.value()) {
            if (s.name == "t.csv") section = &s;
        }
        ASSERT_NE(nullptr, section);
        auto format = describeTextFile(section, "t.csv");
        ASSERT_TRUE(format.isOk()) << format.status().message();
        EXPECT_EQ(c.expected.headerRow, format->headerRow);
        EXPECT_EQ(c.expected.delimiter, format->delimiter);
        EXPECT_EQ(c.expected.characterSet, format->characterSet);
        // The loop below indexes the actual columns by the expected count, so a difference in size
        // has to end the test before it reads past the end.
        ASSERT_EQ(c.expected.columns.size(), format->columns.size());
        for (size_t i = 0; i < c.expected.columns.size(); ++i) {
            EXPECT_EQ(c.expected.columns[i].name, format->columns[i].name);
            EXPECT_EQ(c.expected.columns[i].type, format->columns[i].type) << i;
        }
    }
}

TEST(SchemaIniReader, UnknownSettingsAreNamedInTheError) {
    // Each key is known and only its value is not. "Delimited()" belongs here because there is no
    // character between the brackets to use as delimiter.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Format", "FixedLength"},
        {"Format", "Delimited()"},
        {"CharacterSet", "OEM"},
        {"ColNameHeader", "maybe"},
    };
    for (const auto& [key, value] : cases) {
        SCOPED_TRACE(key + "=" + value);
        // The section is built in memory, so no file is read and the error can come from
        // describeTextFile alone. The file name in the message is then the one given as its second
        // argument.
        SchemaIniSection section{"t.csv", {{key, value}}};
        auto format = describeTextFile(&section, "t.csv");
        ASSERT_FALSE(format.isOk());
        EXPECT_EQ(ErrorKind::Unsupported, format.status().kind());
        EXPECT_NE(std::string::npos, format.status().message().find("t.csv"))
            << format.status().message();
    }
}

// A description the reader cannot follow is named with its file and line,
// never taken as something else without a word.
TEST(SchemaIniReader, UnknownTypesAndBrokenHeadersAreNamedWithTheirLine) {
    struct Case {
        const char* name;
        std::string text;
        std::string messagePart;
    };
    const std::vector<Case> cases = {
        {"UnknownType", "[t.csv]\r\nColNameHeader=True\r\nCol1=F1 Text\r\nCol2=F2 Numbr\r\n",
         "第 4 行：文件“t.csv”的列“Col2=F2 Numbr”的类型“Numbr”无法识别"},
        {"BrokenHeader", "[other.csv]\r\nCol1=a Text\r\n[t.csv\r\nCol1=F1 Long\r\n",
         "第 3 行“[t.csv”不是正确的节标题"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        testing::writeFile(folder.file("schema.ini"), c.text);
        Result<std::vector<SchemaIniSection>> sections = readSchemaIni(folder.path());
        // The error may arise while reading the file or while describing the section. The status
        // starts as that of the read and is replaced only if the read worked and t.csv was found,
        // so the checks below hold for either stage.
        Status status = sections.status();
        if (sections) {
            for (const SchemaIniSection& section : *sections)
                if (section.name == "t.csv") status = describeTextFile(&section, "t.csv").status();
        }
        ASSERT_FALSE(status.isOk());
        // The full path is expected, not just "schema.ini", so that the user can tell which
        // folder's description is meant.
        EXPECT_NE(std::string::npos, status.message().find(folder.file("schema.ini")))
            << status.message();
        EXPECT_NE(std::string::npos, status.message().find(c.messagePart)) << status.message();
    }
}

TEST(SchemaIniReader, FolderWithoutSchemaIniHasNoSections) {
    ScratchFolder folder;
    auto sections = readSchemaIni(folder.path());
    // A missing schema.ini is an ordinary state, not a failure: text files without a description
    // are read with default settings.
    ASSERT_TRUE(sections.isOk());
    EXPECT_TRUE(sections->empty());
}

}  // namespace
}  // namespace varnel::csv
