// The statement texts the program sends: exactly the fixed texts with plain
// names, and every outside value escaped so that it stays one value.
#include <gtest/gtest.h>

#include "operations/Statements.h"

namespace varnel::ops {
namespace {

// A row holds a text already built by one of the statement functions and the whole text it must
// equal. The rows are filled in when kTexts is initialized, and the parameterized test then
// compares them character by character, so a changed space or bracket fails. The name becomes part
// of the test's name, so it must be unique and made of letters, digits or underscores.
struct TextCase {
    const char* name;
    std::string produced;
    std::string expected;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TextCase. A failure then shows the row's name instead of a dump of the struct's bytes.
void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.name;
}

// Must stay above kTexts, whose initializers read it: within one source file such objects are
// initialized in the order they are defined.
const ComparisonSpec kPlain{
    ComparisonKind::Intersection, {{Side::One, "F1"}, {Side::Two, "F3"}}, "F2", "F4"};

// The spec is taken by value, so changing the kind leaves kPlain as it was for the other rows.
ComparisonSpec as(ComparisonKind kind, ComparisonSpec spec) {
    spec.kind = kind;
    return spec;
}

// A closing bracket inside a name is doubled, so the key a]b is written [a]]b] and the name ends
// only at the last bracket. Text files are split into folder and file name: /data/a b.csv gives
// DATABASE=/data/ and [a b.csv]. The uneven runs of spaces belong to the expected texts. An export
// whose extension is not known gives an empty string.
const TextCase kTexts[] = {
    {"IntersectionOfPlainNames", comparisonStatement(kPlain),
     "select 表一.F1,表二.F3 into 表一表二共有数 from 表一,表二 where ([表一]![F2]=[表二]![F4])"},
    {"TableOneDifference", comparisonStatement(as(ComparisonKind::TableOneDifference, kPlain)),
     "select 表一.F1,表二.F3 into 表一中不含表二数 from 表一 where ([表一]![F2] not in ( select "
     "[表二]![F4] from 表二 where ([表一]![F2]=[表二]![F4])))"},
    {"TableTwoDifference", comparisonStatement(as(ComparisonKind::TableTwoDifference, kPlain)),
     "select 表一.F1,表二.F3 into 表二中不含表一数 from 表二 where ([表二]![F4] not in ( select "
     "[表一]![F2] from 表一 where ([表一]![F2]=[表二]![F4])))"},
    {"KeysWithClosingBracketsStayOneName",
     comparisonStatement({ComparisonKind::Intersection, {{Side::One, "F1"}}, "a]b", "c"}),
     "select 表一.F1 into 表一表二共有数 from 表一,表二 where ([表一]![a]]b]=[表二]![c])"},
    {"TitlesThatAreNotPlainNamesAreBracketed",
     columnListText({{Side::One, "单价 (元)"}, {Side::Two, "x]y,z"}, {Side::One, "F2"}}),
     "[表一].[单价 (元)],[表二].[x]]y,z],表一.F2"},
    {"KeyIndexBracketsTheKey", keyIndexStatement(Side::Two, "客户 编号"),
     "create index idx2 on 表二([客户 编号])"},
    {"SheetImport", sheetImportStatement("表一", "/data/a.xls", "Sheet1"),
     "SELECT * INTO 表一 FROM [Excel 8.0;HDR=NO;IMEX=1;DATABASE=/data/a.xls].[Sheet1$] "},
    {"SheetImportEscapesPathAndSheet", sheetImportStatement("表二", "/d/x];DATABASE=y.xls", "a]b"),
     "SELECT * INTO 表二 FROM [Excel 8.0;HDR=NO;IMEX=1;DATABASE=/d/x]];DATABASE=y.xls].[a]]b$] "},
    {"TextImport", textImportStatement("表一", "/data/a b.csv"),
     "SELECT * INTO 表一 FROM [Text;FMT=Delimited;DATABASE=/data/].[a b.csv]"},
    {"ExportToWorkbook", exportStatement("表一表二共有数", "/out/r.xls"),
     "SELECT * INTO   [Excel 8.0;DATABASE=/out/r.xls].[表一表二共有数] FROM 表一表二共有数"},
    {"ExportToTextFile", exportStatement("表一中不含表二数", "/out/r.CSV"),
     "SELECT * INTO [Text;DATABASE=/out/].[r.CSV] FROM  表一中不含表二数"},
    {"ExportToTextEscapesTheFolder", exportStatement("t", "/o]ut/r].txt"),
     "SELECT * INTO [Text;DATABASE=/o]]ut/].[r]].txt] FROM  t"},
    {"ExportWithUnknownExtensionIsNothing", exportStatement("t", "/out/r.xlsb"), ""},
    {"ExportWithDotOnlyInTheFolderIsNothing", exportStatement("t", "/a.b/result"), ""},
    {"ExactDedupToWorkbook", exactDedupStatement("/out/clean.Xls"),
     "select distinct * into [Excel 8.0;DATABASE=/out/clean.Xls].[去完全重复] from 去完全重复"},
    {"ChosenDedupGroupsByTheBracketedField", chosenDedupStatements("F2")[1],
     "select min(ID) as ID into 临时1 from 去所选重复 group by [F2]"},
};

class StatementText : public ::testing::TestWithParam<TextCase> {};

TEST_P(StatementText, IsExactlyTheProgramText) {
    EXPECT_EQ(GetParam().produced, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Statements, StatementText, ::testing::ValuesIn(kTexts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(QualifiedName, ReadsBackWhatThePageShows) {
    Result<ResultColumn> two = parseQualifiedName("表二.F12");
    ASSERT_TRUE(two);
    EXPECT_EQ(two->side, Side::Two);
    EXPECT_EQ(two->field, "F12");
    EXPECT_EQ(qualifiedName(*two), "表二.F12");
    // In turn: no side, a side that does not exist, a side without a field, and nothing at all.
    for (const char* bad : {"F1", "表三.F1", "表一.", ""})
        EXPECT_EQ(parseQualifiedName(bad).status().kind(), ErrorKind::Invalid) << bad;
}

TEST(FileKind, ExtensionDecidesWithoutRegardToCase) {
    EXPECT_EQ(fileKindOf("/a/r.xls"), FileKind::Workbook);
    EXPECT_EQ(fileKindOf("/a/r.XLS"), FileKind::Workbook);
    EXPECT_EQ(fileKindOf("/a/r.Csv"), FileKind::Text);
    EXPECT_EQ(fileKindOf("/a/r.TXT"), FileKind::Text);
    EXPECT_EQ(fileKindOf("/a/r"), FileKind::Unsupported);
    // The trailing space counts as part of the extension, so this is not a workbook.
    EXPECT_EQ(fileKindOf("/a/r.xls "), FileKind::Unsupported);
}

}  // namespace
}  // namespace varnel::ops
