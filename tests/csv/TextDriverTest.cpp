// The Text driver: text files as the engine's sources and targets, alone and
// through the import and export statements the pages run.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/Connection.h"
#include "engine/WorkDatabaseFile.h"
#include "engine/text/TextDriver.h"
#include "formats/csv/PathFunctions.h"
#include "formats/csv/SchemaIni.h"
#include "tests/csv/TestFiles.h"

namespace varnel::engine {
namespace {

using csv::testing::ScratchFolder;
using csv::testing::writeFile;

// A value as one short text, so whole rows compare and print at once:
// NULL, T:text, N:number, D:date, B:0/1.
std::string show(const Value& value) {
    switch (value.kind) {
        case Value::Kind::Null:
            return "NULL";
        case Value::Kind::Text:
            return "T:" + value.text;
        case Value::Kind::Number: {
            char buffer[64];
            // Seventeen significant digits tell any two doubles apart. Values such as 1.5 and
            // -2000 still print short, but 0.1 would show as 0.10000000000000001, so expected rows
            // should use numbers that are exact in binary.
            std::snprintf(buffer, sizeof(buffer), "N:%.17g", value.number);
            return buffer;
        }
        case Value::Kind::Date:
            return "D:" + value.text;
        case Value::Kind::Boolean:
            return value.number != 0 ? "B:1" : "B:0";
    }
    // Reached only by a kind outside the enumeration. There is no default label, so the compiler
    // can warn when a new kind is not handled.
    return "?";
}

std::string show(const Column& column) {
    // Indexed by the numeric value of the column type, so the names must stay in the order of that
    // enumeration. A type added there without a name here would read past the end of the array.
    static const char* const kTypes[] = {"text", "number", "date", "boolean", "integer"};
    return column.name + " " + kTypes[static_cast<int>(column.type)];
}

using Rows = std::vector<std::vector<std::string>>;

ExternalTable textTable(const std::string& folder, const std::string& name,
                        const std::string& fmt = "Delimited") {
    ExternalTable where;
    where.driver = "Text";
    // An empty `fmt` leaves the option out altogether, as the export statements in these tests do.
    // The default is what the import statements pass.
    if (!fmt.empty()) where.options["FMT"] = fmt;
    where.options["DATABASE"] = folder;
    where.table = name;
    return where;
}

// What one read produced. `status` stays OK if the end of the file was reached. After a failure
// partway, the columns and the rows read before it are still here.
struct SourceOutcome {
    Status status;
    std::vector<std::string> columns;
    Rows rows;
};

// Drives the driver by hand, without a database: open the source, take its columns, then ask for
// rows until there are none. A failure to open and a failure while reading end up in the same
// status, so callers need not know at which stage a bad file is noticed.
SourceOutcome readSource(const ExternalTable& where) {
    SourceOutcome outcome;
    TextDriver driver;
    auto source = driver.openSource(where);
    if (!source) {
        outcome.status = source.status();
        return outcome;
    }
    for (const Column& column : source.value()->columns()) outcome.columns.push_back(show(column));
    // One vector serves all calls, so the driver has to replace the previous row completely. A
    // value left over from a longer line would show up in a shorter one.
    std::vector<Value> row;
    while (true) {
        // There are three outcomes: an error, true with a row filled in, or false at the end with
        // no row to use.
        Result<bool> more = source.value()->next(row);
        if (!more) {
            outcome.status = more.status();
            return outcome;
        }
        if (!more.value()) return outcome;
        // Rows have the width of the declared columns whatever the line holds. Short lines are
        // filled up and long ones are cut.
        EXPECT_EQ(source.value()->columns().size(), row.size());
        std::vector<std::string> shown;
        for (const Value& value : row) shown.push_back(show(value));
        outcome.rows.push_back(shown);
    }
}

// One file with its description and the expected result. The two ways to describe it can be
// combined: `schemaIni` is written first, then the import's writer merges in a section for
// `countText`.
struct SourceCase {
    const char* name;
    std::string schemaIni;  // "" for a folder without one
    const char* countText;  // written by the import's schema.ini writer; nullptr: not written
    std::string fileBytes;
    std::vector<std::string> columns;
    Rows rows;
    std::string fmt = "Delimited";
};

// Lets a failing case be reported by its name. Without it the test library would fall back to
// dumping the bytes of the struct.
void PrintTo(const SourceCase& c, std::ostream* os) {
    *os << c.name;
}

class TextDriverSources : public ::testing::TestWithParam<SourceCase> {};

TEST_P(TextDriverSources, ReadTheFileAsItsDescriptionSays) {
    const SourceCase& c = GetParam();
    ScratchFolder folder;
    // Has to come before the writer below, which would otherwise be overwritten instead of merging
    // its section into this file.
    if (!c.schemaIni.empty()) writeFile(folder.file("schema.ini"), c.schemaIni);
    if (c.countText) {
        ASSERT_TRUE(csv::writeSchemaIniSection(folder.path(), "a.csv", c.countText));
    }
    writeFile(folder.file("a.csv"), c.fileBytes);

    const SourceOutcome outcome = readSource(textTable(folder.path(), "a.csv", c.fmt));
    ASSERT_TRUE(outcome.status.isOk()) << outcome.status.message();
    EXPECT_EQ(c.columns, outcome.columns);
    EXPECT_EQ(c.rows, outcome.rows);
}

// A section for a different file in the same folder. If it were applied to a.csv by mistake, the
// columns would come out as one number column called X, so cases that include it check the lookup
// by name.
const std::string kOtherSection = "[b.csv]\r\nColNameHeader=False\r\nCol1=X Float\r\n";

// With three columns declared, "a,b,c,d" loses its last field, "e" is filled up with NULLs, and an
// empty line is a row of NULLs. With a count of zero the first line sets the width and is still
// data. Without a section, the first line gives the names: a byte order mark is dropped and an
// empty name becomes F2. The statement's own format supplies the delimiter when there is no
// schema.ini. A value that does not fit its type stays text, so " 1.50" is a number but 30
// February is not a date.
INSTANTIATE_TEST_SUITE_P(
    Files, TextDriverSources,
    ::testing::Values(
        SourceCase{"ImportWithCountThreeReadsTitleRaggedAndExtraFields",
                   "",
                   "3",
                   "销售报表\r\na,b,c,d\r\ne\r\n\r\n",
                   {"F1 text", "F2 text", "F3 text"},
                   {{"T:销售报表", "NULL", "NULL"},
                    {"T:a", "T:b", "T:c"},
                    {"T:e", "NULL", "NULL"},
                    {"NULL", "NULL", "NULL"}}},
        SourceCase{"ImportWithCountZeroTakesTheWidthOfTheFirstLine",
                   "",
                   "0",
                   "a,b\r\nc,d,e\r\n",
                   {"F1 text", "F2 text"},
                   {{"T:a", "T:b"}, {"T:c", "T:d"}}},
        SourceCase{"ImportWithNonNumericCountIsLikeZero",
                   "",
                   "abc",
                   "\"x,y\",z\r\n",
                   {"F1 text", "F2 text"},
                   {{"T:x,y", "T:z"}}},
        SourceCase{"ImportOfAGbkFile",
                   kOtherSection,
                   "2",
                   "\xD0\xD5\xC3\xFB,\xC4\xEA\xC1\xE4\r\n\xD5\xC5\xC8\xFD,30\r\n",
                   {"F1 text", "F2 text"},
                   {{"T:姓名", "T:年龄"}, {"T:张三", "T:30"}}},
        SourceCase{"NoSectionTakesHeaderNamesAndText",
                   kOtherSection,
                   nullptr,
                   "\xEF\xBB\xBF姓名,,年龄\r\n张三,x,30\r\n李四\r\n",
                   {"姓名 text", "F2 text", "年龄 text"},
                   {{"T:张三", "T:x", "T:30"}, {"T:李四", "NULL", "NULL"}}},
        SourceCase{"NoSchemaIniWithSemicolonFormat",
                   "",
                   nullptr,
                   "a;b\r\n1;2,5\r\n",
                   {"a text", "b text"},
                   {{"T:1", "T:2,5"}},
                   "Delimited(;)"},
        SourceCase{"DeclaredTypesKeepValuesThatDoNotFitAsText",
                   "[a.csv]\r\nColNameHeader=True\r\nFormat=TabDelimited\r\nCol1=Name Text\r\n"
                   "Col2=Price Float\r\nCol3=When DateTime\r\nCol4=Paid Bit\r\n",
                   nullptr,
                   "n\tp\tw\tb\r\na\t 1.50\t2024/3/5\tTrue\r\nb\tn/a\t2024-02-30\tmaybe\r\n"
                   "c\t-2e3\t2024-03-05 8:05:09\t0\r\n",
                   {"Name text", "Price number", "When date", "Paid boolean"},
                   {{"T:a", "N:1.5", "D:2024-03-05", "B:1"},
                    {"T:b", "T:n/a", "T:2024-02-30", "T:maybe"},
                    {"T:c", "N:-2000", "D:2024-03-05 08:05:09", "B:0"}}},
        SourceCase{"Utf8CharacterSetDeclared",
                   "[a.csv]\r\nColNameHeader=False\r\nCharacterSet=65001\r\nCol1=F1 text\r\n",
                   nullptr,
                   "中文,多余\r\n",
                   {"F1 text"},
                   {{"T:中文"}}}),
    [](const ::testing::TestParamInfo<SourceCase>& info) { return std::string(info.param.name); });

TEST(TextDriverSourceErrors, NameTheFile) {
    struct Case {
        const char* name;
        std::string schemaIni;
        const char* fileBytes;  // nullptr: no file
        std::string messagePart;
    };
    // An empty file is an error here because no columns are declared and there is no first line to
    // count them from. The unsupported format stands in schema.ini, yet the message is expected to
    // name a.csv, the file that cannot be read because of it.
    const std::vector<Case> cases = {
        {"MissingFile", "", nullptr, "找不到文件"},
        {"EmptyFileWithoutColumns", "", "", "是空的"},
        {"UnsupportedFormat", "[a.csv]\r\nFormat=FixedLength\r\n", "x\r\n", "FixedLength"},
        {"NotText", "", "\x81\x30\xFF\xFF", "无法识别的字节"},
        {"SchemaIniIsAPipe", "fifo", "x\r\n", "schema.ini”不是普通文件"},
        {"FileIsAPipe", "", "fifo", "不是普通文件"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        // "fifo": a named pipe in the file's place, which nothing writes to.
        const auto make = [](const std::string& path, const std::string& bytes) {
            // An ordinary open for reading on a pipe waits until something opens it for writing. A
            // driver that opened first and checked the kind of file afterwards would hang here
            // rather than fail.
            if (bytes == "fifo")
                ASSERT_EQ(0, ::mkfifo(path.c_str(), 0600));
            else
                writeFile(path, bytes);
        };
        if (!c.schemaIni.empty()) make(folder.file("schema.ini"), c.schemaIni);
        // A null pointer means no file at all, while an empty string makes an empty file. Two of
        // the cases differ in just this.
        if (c.fileBytes) make(folder.file("a.csv"), c.fileBytes);
        const SourceOutcome outcome = readSource(textTable(folder.path(), "a.csv"));
        ASSERT_FALSE(outcome.status.isOk());
        // The message has to name the file at fault, which is schema.ini only where the pipe
        // stands in its place.
        EXPECT_NE(std::string::npos,
                  outcome.status.message().find(c.schemaIni == "fifo" ? "schema.ini" : "a.csv"))
            << outcome.status.message();
        EXPECT_NE(std::string::npos, outcome.status.message().find(c.messagePart))
            << outcome.status.message();
    }
}

// Memory running out while a file is read is a failed read with the engine's
// message, not the end of the program. The read runs in a child process whose
// address space is capped a little above what it uses; the sanitizers' shadow
// memory cannot live under such a cap, so their builds skip it.
TEST(TextDriverSourceErrors, MemoryRunningOutIsAFailureNotACrash) {
#if defined(__SANITIZE_ADDRESS__)
    // GCC announces the sanitizer with a macro, Clang through __has_feature. The second test is
    // nested because a compiler without __has_feature could not parse it in a combined condition.
    GTEST_SKIP() << "the address sanitizer needs more address space than the cap";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "the address sanitizer needs more address space than the cap";
#endif
#endif
    ScratchFolder folder;
    // One record of 48 MB: within the record limit, beyond the memory left.
    writeFile(folder.file("big.csv"), "F1\r\n" + std::string(48u << 20, 'x') + "\r\n");
    // The limit cannot simply be set in this process, as it would stay in force for the tests that
    // follow. In a child it ends with the child.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child must leave through _exit on every path. Returning would run the scratch folder's
    // destructor under the parent and carry on with the remaining tests a second time.
    if (child == 0) {
        std::ifstream status("/proc/self/status");
        long usedKb = 0;
        // The line looks like "VmSize:   100000 kB". Skipping the seven characters of the label
        // leaves blanks, which stol ignores, and the number in kilobytes.
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmSize:", 0) == 0) usedKb = std::stol(line.substr(7));
        // With 100000 kB in use the cap is (100000 + 40960) * 1024 = 144343040 bytes. That leaves
        // 40 MB for ordinary work, too little to hold the 48 MB record even once.
        const rlim_t cap = static_cast<rlim_t>(usedKb + 40 * 1024) * 1024;
        const struct rlimit limit { cap, cap };
        // Exit code 3 means the cap could not be set up, which keeps a faulty set-up apart from a
        // wrong result, code 2.
        if (usedKb == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
        const SourceOutcome outcome = readSource(textTable(folder.path(), "big.csv"));
        const bool told = !outcome.status.isOk() &&
                          outcome.status.message().find("内存不足") != std::string::npos;
        ::_exit(told ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    // An exception nobody catches would abort the child, and that shows up here as an end by
    // signal and not as an exit code.
    ASSERT_TRUE(WIFEXITED(status)) << "the reading process ended by signal " << WTERMSIG(status);
    EXPECT_EQ(0, WEXITSTATUS(status)) << "2: read without the out-of-memory message";
}

TEST(TextDriverTarget, WritesEveryKindOfValueAsOtherProgramsReadIt) {
    ScratchFolder folder;
    TextDriver driver;
    const std::vector<Column> columns = {{"名称", ColumnType::Text},
                                         {"数", ColumnType::Number},
                                         {"日期", ColumnType::Date},
                                         {"是否", ColumnType::Boolean}};
    auto target = driver.createTarget(textTable(folder.path(), "结果.csv", ""), columns);
    ASSERT_TRUE(target.isOk()) << target.status().message();
    // The rows cover what is easily damaged: a comma and quotes in one field, a line break inside
    // a field, dates with and without a time, a number too large for plain integer types, and NULL
    // in a text, a date and a boolean column.
    const std::vector<std::vector<Value>> rows = {
        {Value::ofText("a,\"b\""), Value::ofNumber(0.1), Value::ofDate("2024-03-05"),
         Value::ofBoolean(true)},
        {Value::ofText("第一行\n第二行"), Value::ofNumber(1234567.891),
         Value::ofDate("2024-03-05 08:05:09"), Value::ofBoolean(false)},
        {Value::null(), Value::ofNumber(1e21), Value::null(), Value::null()},
    };
    for (const auto& row : rows) ASSERT_TRUE(target.value()->write(row).isOk());
    // Nothing may appear under the final name before finish, so that nobody can open a
    // half-written export.
    EXPECT_FALSE(csv::testing::fileExists(folder.file("结果.csv")));
    ASSERT_TRUE(target.value()->finish().isOk());

    bool ok = false;
    // An independent reader decides whether the file is well formed. newline='' leaves line breaks
    // inside quotes to the csv module, utf-8-sig removes the byte order mark, and repr makes line
    // breaks and empty fields visible in the output.
    const std::string printed = csv::testing::runPython(
        "import csv\n"
        "with open('" +
            folder.file("结果.csv") +
            "', newline='', encoding='utf-8-sig') as f:\n"
            "    for row in csv.reader(f): print('|'.join(repr(x) for x in row))\n",
        ok);
    ASSERT_TRUE(ok) << printed;
    // Numbers are written in short decimal form without an exponent: 0.1 stays "0.1", and 1e21
    // becomes a 1 with 21 zeros. NULL becomes an empty field, whatever the column's type.
    EXPECT_EQ(
        "'名称'|'数'|'日期'|'是否'\n"
        "'a,\"b\"'|'0.1'|'2024-03-05'|'TRUE'\n"
        "'第一行\\n第二行'|'1234567.891'|'2024-03-05 08:05:09'|'FALSE'\n"
        "''|'1000000000000000000000'|''|''\n",
        printed);
}

TEST(TextDriverTarget, AbortedWriteLeavesTheOldFile) {
    ScratchFolder folder;
    writeFile(folder.file("out.csv"), "old");
    TextDriver driver;
    {
        // Lives in its own block so that the target is destroyed before the folder is checked.
        // Whatever its destructor does is then part of the test.
        auto target = driver.createTarget(textTable(folder.path(), "out.csv", ""),
                                          {{"F1", ColumnType::Text}});
        ASSERT_TRUE(target.isOk());
        ASSERT_TRUE(target.value()->write({Value::ofText("new")}).isOk());
        target.value()->abort();
    }
    EXPECT_EQ("old", csv::testing::readFile(folder.file("out.csv")));
    // The rows written before the abort must not remain in some other file either.
    EXPECT_EQ(std::vector<std::string>{"out.csv"}, folder.entries());
}

// The whole road through the engine: schema.ini written by the import, the
// import statement, then the export statement in both of its forms.
class TextRoad : public ::testing::Test {
  protected:
    void SetUp() override {
        // Done before any statement runs, as the statements find the driver by the name "Text" in
        // their brackets.
        registerTextDriver();
        database_ = folder_.file("结果表.mdb");
        sqlite3* db = nullptr;
        ASSERT_EQ(SQLITE_OK, sqlite3_open(database_.c_str(), &db));
        // SQLite keeps this id as a signed 32-bit number in the file header, hence the cast before
        // it is turned into text. Setting it also makes SQLite really write the file, since
        // opening a new database alone does not.
        const std::string pragma =
            "PRAGMA application_id=" + std::to_string(static_cast<int32_t>(kVarnelApplicationId));
        ASSERT_EQ(SQLITE_OK, sqlite3_exec(db, pragma.c_str(), nullptr, nullptr, nullptr));
        // Closed before the engine's own connection opens the same file, so no second handle stays
        // on it during the tests.
        sqlite3_close(db);
        ASSERT_TRUE(connection_.open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + database_))
            << connection_.lastError();
    }

    // Reports a failure together with the statement and the engine's message, then returns the
    // result so that a test can stop with ASSERT_TRUE when later steps depend on it.
    bool run(const std::string& statement) {
        const bool ok = connection_.execute(statement).isOk();
        EXPECT_TRUE(ok) << statement << "\n" << connection_.lastError();
        return ok;
    }

    // Declared first so that it is destroyed last: the connection must be gone before the folder
    // that holds its database is deleted.
    ScratchFolder folder_;
    std::string database_;
    Connection connection_;
};

TEST_F(TextRoad, ImportThenExportKeepsEveryField) {
    // The input has a folder of its own, so its schema.ini is kept apart from the exports, which
    // go one level up.
    const std::string input = folder_.file("data/a.csv");
    ASSERT_EQ(0, ::mkdir(folder_.file("data").c_str(), 0755));
    writeFile(input,
              "\xD0\xD5\xC3\xFB,\xB1\xB8\xD7\xA2\r\n"      // 姓名,备注 in GBK
              "\xD5\xC5\xC8\xFD,\"a,\"\"b\"\"\r\nc\"\r\n"  // 张三,"a,""b""<CRLF>c"
              "\xC0\xEE\xCB\xC4\r\n");                     // 李四
    const std::string directory = csv::directoryOfPath(input);
    const std::string name = csv::fileNameOfPath(input);
    ASSERT_TRUE(csv::writeSchemaIniSection(directory, name, "2"));
    ASSERT_TRUE(run("SELECT * INTO 表一 FROM [Text;FMT=Delimited;DATABASE=" + directory + "].[" +
                    name + "]"));

    // The export is UTF-8 with a byte order mark, though the input was GBK. The input's first line
    // is data, because the import's section says there is no header, so it follows the generated
    // names F1 and F2. The missing second field of the last line comes out as an empty one after
    // the comma.
    const std::string expected =
        "\xEF\xBB\xBF"
        "F1,F2\r\n姓名,备注\r\n张三,\"a,\"\"b\"\"\r\nc\"\r\n李四,\r\n";
    // This target name needs its brackets because of the blank in it. The second form below has a
    // bare name and two blanks after FROM, and must produce the same bytes.
    ASSERT_TRUE(run("SELECT * INTO [Text;DATABASE=" + folder_.path() + "].[out 1.csv] FROM 表一"));
    EXPECT_EQ(expected, csv::testing::readFile(folder_.file("out 1.csv")));
    ASSERT_TRUE(run("SELECT * INTO [Text;DATABASE=" + folder_.path() + "].out2.txt FROM  表一"));
    EXPECT_EQ(expected, csv::testing::readFile(folder_.file("out2.txt")));
}

// Read in and written out again, in a database of one's own (every row
// stored at once) and in one of the program's scratch databases (the rows
// held in memory as the file's records were read): the same fields either
// way, short and long lines, empty lines and empty quoted fields included.
class TextRoadStoredOrHeld : public TextRoad, public ::testing::WithParamInterface<bool> {
  protected:
    // Called for both parameter values. It runs while the connection is still open, because the
    // fixture's members are destroyed only after TearDown.
    void TearDown() override { Connection::fileRemoved(database_); }
};

TEST_P(TextRoadStoredOrHeld, EveryLineKeepsItsFields) {
    // The connection has been open since SetUp, but no statement has run yet, so both imports
    // below take place with the mark set.
    if (GetParam()) Connection::markScratch(database_);
    ASSERT_EQ(0, ::mkdir(folder_.file("data").c_str(), 0755));
    const std::string directory = csv::directoryOfPath(folder_.file("data/a.csv"));
    // Each line is a separate case: exactly three fields, too few, two too many, an empty quoted
    // field, nothing at all, and a last line without a line end.
    writeFile(folder_.file("data/a.csv"),
              "a,b,c\r\nshort\r\nx,,z,extra,more\r\n,\"\",\"q\"\r\n\r\n末,行,尾");
    ASSERT_TRUE(csv::writeSchemaIniSection(directory, "a.csv", "3"));
    // No column count: the first line, read to count the columns, is a row too.
    writeFile(folder_.file("data/b.csv"), "p,q\nr\n");
    // Adds a second section to the schema.ini that already describes a.csv, so both imports read
    // the same description file.
    ASSERT_TRUE(csv::writeSchemaIniSection(directory, "b.csv", "0"));
    ASSERT_TRUE(
        run("SELECT * INTO 表一 FROM [Text;FMT=Delimited;DATABASE=" + directory + "].[a.csv]"));
    ASSERT_TRUE(
        run("SELECT * INTO 表二 FROM [Text;FMT=Delimited;DATABASE=" + directory + "].[b.csv]"));
    // The export has the same name as its source but goes to the folder above, so it does not
    // replace a file the statement reads.
    ASSERT_TRUE(run("SELECT * INTO [Text;DATABASE=" + folder_.path() + "].[a.csv] FROM 表一"));
    ASSERT_TRUE(run("SELECT * INTO [Text;DATABASE=" + folder_.path() + "].[b.csv] FROM 表二"));
    // Missing, empty and quoted empty fields all come out as nothing between commas, so an empty
    // line becomes ",,". The quotes around q are gone, as its content does not need them. What
    // matters most is that both parameter values give these same bytes.
    EXPECT_EQ(
        "\xEF\xBB\xBF"
        "F1,F2,F3\r\na,b,c\r\nshort,,\r\nx,,z\r\n,,q\r\n,,\r\n末,行,尾\r\n",
        csv::testing::readFile(folder_.file("a.csv")));
    EXPECT_EQ(
        "\xEF\xBB\xBF"
        "F1,F2\r\np,q\r\nr,\r\n",
        csv::testing::readFile(folder_.file("b.csv")));
}

INSTANTIATE_TEST_SUITE_P(TextRoads, TextRoadStoredOrHeld, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // Becomes the suffix of the test's name, so it may contain only
                             // letters, digits and underscores.
                             return info.param ? "HeldInMemory" : "Stored";
                         });

// A file wider than a work table can be is named in the message, and no table
// is made.
TEST_F(TextRoad, AFileWithMoreThan2000ColumnsIsNamed) {
    std::string header, row;
    // One column more than the limit of 2000. The first pass adds "c1" and the second ",c2", so
    // there is no comma at either end that would add an empty column.
    for (int i = 1; i <= 2001; ++i) {
        header += (i > 1 ? ",c" : "c") + std::to_string(i);
        row += (i > 1 ? ",v" : "v") + std::to_string(i);
    }
    writeFile(folder_.file("wide.csv"), header + "\r\n" + row + "\r\n");
    // The second statement asks for a single column, so its result would be narrow enough. It must
    // be refused all the same, since it is the width of the source that counts.
    for (const std::string& statement :
         {"SELECT * INTO 宽表 FROM [Text;DATABASE=" + folder_.path() + "].[wide.csv]",
          "SELECT w.c1 INTO 宽表 FROM [Text;DATABASE=" + folder_.path() + "].[wide.csv] AS w"}) {
        SCOPED_TRACE(statement);
        EXPECT_FALSE(connection_.execute(statement));
        EXPECT_NE(std::string::npos, connection_.lastError().find(folder_.file("wide.csv")))
            << connection_.lastError();
        EXPECT_NE(std::string::npos, connection_.lastError().find("2001 列"))
            << connection_.lastError();
    }
}

// An export whose target is one of the statement's own files is refused by
// the engine, whatever the caller asked: the source stays as it was.
TEST_F(TextRoad, ExportOverItsOwnSourceIsRefused) {
    const std::string source = folder_.file("a.csv");
    writeFile(source, "F1,F2\r\nx,1\r\n");
    // Must succeed first, because two of the refused statements read from this table.
    ASSERT_TRUE(run("SELECT * INTO 表一 FROM [Text;DATABASE=" + folder_.path() + "].[a.csv]"));
    // The second statement spells the folder with "./" at its end and lists the file only as the
    // second of two sources. Comparing path texts, or looking at the first source alone, would let
    // it through.
    const std::vector<std::string> refused = {
        // the source itself, as written and through another spelling of its folder
        "SELECT * INTO [Text;DATABASE=" + folder_.path() +
            "].[a.csv] FROM [Text;DATABASE=" + folder_.path() + "].[a.csv]",
        "SELECT t.F1 INTO [Text;DATABASE=" + folder_.path() +
            "./].[a.csv] FROM 表一, [Text;DATABASE=" + folder_.path() + "].[a.csv] AS t",
        // the work database
        "SELECT * INTO [Text;DATABASE=" + folder_.path() + "].[结果表.mdb] FROM 表一",
    };
    // Taken after the import, so that only the refused statements lie between this copy and the
    // comparison at the end.
    const std::string databaseBefore = csv::testing::readFile(database_);
    for (const std::string& statement : refused) {
        SCOPED_TRACE(statement);
        EXPECT_FALSE(connection_.execute(statement));
        // The kind matters as well as the text: the statement is rejected as such, which differs
        // from a write that was tried and failed.
        EXPECT_EQ(ErrorKind::Invalid, connection_.lastStatus().kind()) << connection_.lastError();
        EXPECT_NE(std::string::npos, connection_.lastError().find("正在读取这个文件"))
            << connection_.lastError();
    }
    // A target opened before the check would already have emptied the source, so the refusal alone
    // is not enough and the bytes are compared too.
    EXPECT_EQ("F1,F2\r\nx,1\r\n", csv::testing::readFile(source));
    EXPECT_EQ(databaseBefore, csv::testing::readFile(database_));
    // another file in the same folder is fine
    EXPECT_TRUE(run("SELECT * INTO [Text;DATABASE=" + folder_.path() +
                    "].[b.csv] FROM [Text;DATABASE=" + folder_.path() + "].[a.csv]"));
}

}  // namespace
}  // namespace varnel::engine
