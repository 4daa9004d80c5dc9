// The reconciliation operation: switches by name, the compared columns it
// proposes, the preview a page shows (rows numbered as in the source files,
// near keys and their reasons) and the summary as JSON.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "TestSupport.h"
#include "formats/xlsx/Zip.h"
#include "operations/CompareJob.h"
#include "operations/Drivers.h"
#include "operations/Import.h"
#include "operations/ReconcileTables.h"
#include "operations/Statements.h"

namespace varnel::ops {
namespace {

TEST(ReconcileSwitches, ByNameAndBack) {
    const std::pair<const char*, unsigned> cases[] = {
        {"all", kCleanAll},
        {"width,id", kCleanWidth | kCleanIds},
        {" blanks , zeros", kCleanBlanks | kCleanZeros},
        {"numbers", kCleanNumbers},
        {"", 0},
    };
    for (const auto& [names, bits] : cases) {
        Result<unsigned> got = keyCleanupOfNames(names);
        ASSERT_TRUE(got) << names;
        EXPECT_EQ(got.value(), bits) << names;
    }
    const Result<unsigned> unknown = keyCleanupOfNames("width,case");
    EXPECT_EQ(unknown.status().kind(), ErrorKind::Invalid);
    EXPECT_NE(unknown.status().message().find("“case”"), std::string::npos);
    EXPECT_EQ(keyCleanupNames(kCleanAll), "width,blanks,zeros,numbers,id");
    EXPECT_EQ(keyCleanupNames(0), "");
    EXPECT_EQ(keyCleanupCaptions(kCleanBlanks | kCleanZeros), "空白与不可见字符、前导零");
    EXPECT_EQ(keyCleanupCaptions(0), "无");
}

class ReconcileTables : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { registerDrivers(); }

    void read(const std::string& one, const std::string& two, bool titles) {
        test::writeFile(dir.file("one.csv"), one);
        test::writeFile(dir.file("two.csv"), two);
        TableSource a, b;
        a.path = dir.file("one.csv");
        b.path = dir.file("two.csv");
        a.titleRow = b.titleRow = titles;
        const BothTablesRead done = readBothTables(run.path(), a, b);
        ASSERT_TRUE(done.one) << done.one.status().message();
        ASSERT_TRUE(done.two) << done.two.status().message();
        spec.one = {a.path, "", "", titles};
        spec.two = {b.path, "", "", titles};
    }

    test::ScratchDir dir, run;
    ReconcileSpec spec;
};

TEST_F(ReconcileTables, ComparedColumnsByTitle) {
    read("工号,姓名,实发,部门\r\nA1,张三,100,财务\r\n", "工号,部门,实发,备注\r\nA1,财务,100,无\r\n",
         true);
    spec.keyOne = spec.keyTwo = {"工号"};
    auto captions = [&] {
        std::string out;
        Result<std::vector<ComparedColumn>> c = proposeComparedColumns(run.path(), spec);
        EXPECT_TRUE(c) << c.status().message();
        for (const ComparedColumn& col : c.value_or({}))
            out += col.one + "=" + col.two + ":" + col.caption + " ";
        return out;
    };
    EXPECT_EQ(captions(), "实发=实发:实发 部门=部门:部门 ");
    spec.ignore = {"部门"};
    EXPECT_EQ(captions(), "实发=实发:实发 ");
}

TEST_F(ReconcileTables, ComparedColumnsWithoutTitlesFollowTheKey) {
    read("A1,张三,100\r\n", "x,A1,张三,100\r\n", false);
    spec.keyOne = {"F1"};
    spec.keyTwo = {"F2"};
    Result<std::vector<ComparedColumn>> c = proposeComparedColumns(run.path(), spec);
    ASSERT_TRUE(c);
    ASSERT_EQ(c->size(), 2u);
    EXPECT_EQ(c->at(0).caption, "F2/F1");
    EXPECT_EQ(c->at(1).caption, "F3");
}

TEST_F(ReconcileTables, ThePreviewNumbersRowsAsTheSourceFilesDo) {
    read("编号,金额\r\n001,10\r\n002,20\r\n003,30\r\n",
         "编号,金额\r\n2,20.00\r\n001,11\r\n004,40\r\n", true);
    spec.keyOne = spec.keyTwo = {"编号"};
    Result<ReconcileOutcome> done = reconcileTables(run.path(), spec, 10);
    ASSERT_TRUE(done) << done.status().message();
    const ReconcilePreview& p = done->preview;
    ASSERT_EQ(p.changed.size(), 1u);
    EXPECT_EQ(p.changed[0].key, std::vector<std::string>{"001"});
    EXPECT_EQ(p.changed[0].row1, 2);  // the title row is line 1
    EXPECT_EQ(p.changed[0].row2, 3);
    EXPECT_EQ(p.changed[0].cells1, std::vector<std::string>{"10"});
    EXPECT_EQ(p.changed[0].cells2, std::vector<std::string>{"11"});
    EXPECT_EQ(p.changed[0].differs, std::vector<bool>{true});
    ASSERT_EQ(p.only1.size(), 2u);
    EXPECT_EQ(p.only1[0].row1, 3);
    EXPECT_EQ(p.only1[0].nearKey, "2");
    EXPECT_EQ(p.only1[0].reason, "前导零");
    EXPECT_EQ(p.only1[1].nearKey, "");
    const ReconcileSummary& s = done->summary;
    EXPECT_EQ(s.matchedChanged, 1);
    EXPECT_EQ(s.nearMiss1, 1);
    EXPECT_EQ(s.changedCells, (std::vector<std::pair<std::string, long long>>{{"金额", 1}}));
    // With the switch the keys meet, and the amounts are equal as numbers.
    spec.cleanup = kCleanZeros;
    done = reconcileTables(run.path(), spec);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->summary.matchedEqual, 1);
    EXPECT_EQ(done->summary.only1, 1);
    EXPECT_TRUE(done->preview.only1.empty());  // no preview asked for
}

// What a report workbook holds: an .xls file's bytes; an .xlsx package's
// parts, inflated (the package's own dates left aside).
std::string reportContent(const std::string& path) {
    if (path.size() < 5 || path.compare(path.size() - 5, 5, ".xlsx") != 0)
        return test::readFile(path);
    auto zip = xlsx::ZipReader::open(path);
    if (!zip) return "";
    std::string out;
    for (std::size_t i = 0; i < (*zip)->entries().size(); ++i) {
        Result<std::string> part = (*zip)->readAll(i);
        if (!part) return "";
        out += (*zip)->entries()[i].name + "\n" + *part + "\n";
    }
    return out;
}

// The report drafts in a run folder.
std::vector<std::string> draftsIn(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("核对报告草稿-", 0) == 0) found.push_back(name);
    }
    return found;
}

// A kept reconciliation writes the report of the run that was shown: the
// same workbook as matching and writing at once, near keys, repeated and
// empty keys and the sheet of equal pairs included, and still so after table
// two is read again from other rows (the kept rows are not matched again;
// the .xlsx report, written ahead beside the reading, neither).
TEST_F(ReconcileTables, AKeptReconciliationWritesItsReportWithoutMatchingAgain) {
    read("编号,金额\r\n001,10\r\n002,20\r\n003,30\r\n005,50\r\n005,51\r\n,60\r\n",
         "编号,金额\r\n2,20.00\r\n001,11\r\n004,40\r\n005,50\r\n", true);
    spec.keyOne = spec.keyTwo = {"编号"};
    struct Case {
        const char* what;
        unsigned cleanup;
        bool withEqual;
        std::optional<double> tolerance;
        const char* extension;
    };
    const Case cases[] = {
        {"near keys", 0, false, std::nullopt, ".xls"},
        {"equal pairs, switches, tolerance", kCleanZeros, true, 1.0, ".xls"},
        {"near keys, .xlsx", 0, false, std::nullopt, ".xlsx"},
        {"equal pairs, switches, tolerance, .xlsx", kCleanZeros, true, 1.0, ".xlsx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        spec.cleanup = c.cleanup;
        spec.withEqual = c.withEqual;
        spec.tolerance = c.tolerance;
        const std::string direct = dir.file(std::string("direct") + c.extension),
                          fromKept = dir.file(std::string("kept") + c.extension);
        Result<ReconcileSummary> matchedAndWritten = writeReconcileReport(run.path(), spec, direct);
        ASSERT_TRUE(matchedAndWritten) << matchedAndWritten.status().message();
        Result<ReconcileOutcome> done = reconcileTables(run.path(), spec, 0, true);
        ASSERT_TRUE(done) << done.status().message();
        ASSERT_TRUE(done->kept);
        EXPECT_EQ(reconcileSummaryJson(done->summary),
                  reconcileSummaryJson(matchedAndWritten.value()));
        // Table two read again with other rows: the kept run is what is
        // written; matching again would write another report.
        TableSource other;
        other.path = dir.file("other.csv");
        other.titleRow = true;
        other.existing = Existing::Replace;
        test::writeFile(other.path, "编号,金额\r\n009,90\r\n");
        ASSERT_TRUE(readTable(run.path(), workdb::WorkDatabase::Result, kTableTwo, other));
        Result<ReconcileSummary> written = writeReconcileReport(*done->kept, fromKept);
        ASSERT_TRUE(written) << written.status().message();
        EXPECT_EQ(reconcileSummaryJson(written.value()), reconcileSummaryJson(done->summary));
        const std::string expected = reportContent(direct);
        EXPECT_FALSE(expected.empty());
        EXPECT_TRUE(expected == reportContent(fromKept)) << "the reports differ";
        const std::string again = dir.file(std::string("again") + c.extension);
        ASSERT_TRUE(writeReconcileReport(run.path(), spec, again));
        EXPECT_FALSE(expected == reportContent(again)) << "table two was not read again";
        // The kept run is never written over a source file.
        EXPECT_FALSE(writeReconcileReport(*done->kept, spec.two.file));
        // Table two as it was, for the next case.
        TableSource two;
        two.path = spec.two.file;
        two.titleRow = true;
        two.existing = Existing::Replace;
        ASSERT_TRUE(readTable(run.path(), workdb::WorkDatabase::Result, kTableTwo, two));
    }
}

// Thousands of listed rows are kept in several batches: near keys on both
// sides of a batch's end still go with their rows, in the report written
// ahead (.xlsx) and in the one written from the kept rows (.xls).
TEST_F(ReconcileTables, AKeptReconciliationOfThousandsOfRowsWritesTheSameReport) {
    std::string one = "编号,金额\r\n", two = "编号,金额\r\n";
    for (int i = 1; i <= 9000; ++i) {
        one += std::to_string(i) + "," + std::to_string(i) + "\r\n";
        // Every third key with a leading zero (a near key), the rest changed.
        if (i % 3 == 0)
            two += "0" + std::to_string(i) + "," + std::to_string(i) + "\r\n";
        else
            two += std::to_string(i) + "," + std::to_string(i + 1) + "\r\n";
    }
    read(one, two, true);
    spec.keyOne = spec.keyTwo = {"编号"};
    for (const char* extension : {".xlsx", ".xls"}) {
        SCOPED_TRACE(extension);
        const std::string direct = dir.file(std::string("direct") + extension),
                          fromKept = dir.file(std::string("kept") + extension);
        Result<ReconcileSummary> matched = writeReconcileReport(run.path(), spec, direct);
        ASSERT_TRUE(matched) << matched.status().message();
        EXPECT_EQ(matched->nearMiss1, 3000);
        Result<ReconcileOutcome> done = reconcileTables(run.path(), spec, 0, true);
        ASSERT_TRUE(done) << done.status().message();
        ASSERT_TRUE(done->kept);
        ASSERT_TRUE(writeReconcileReport(*done->kept, fromKept));
        const std::string expected = reportContent(direct);
        EXPECT_FALSE(expected.empty());
        EXPECT_TRUE(expected == reportContent(fromKept)) << "the reports differ";
    }
}

// The .xlsx report of a kept reconciliation is written ahead into the run
// folder and saving copies it; a draft gone missing is written from the
// kept rows instead; the draft goes with the kept reconciliation, and a
// draft another Varnel left behind goes when the next one begins.
TEST_F(ReconcileTables, TheReportWrittenAheadIsMovedAndGoesWithItsReconciliation) {
    read("编号,金额\r\n001,10\r\n002,20\r\n003,30\r\n", "编号,金额\r\n2,20.00\r\n001,11\r\n", true);
    spec.keyOne = spec.keyTwo = {"编号"};
    const std::string leftover =
        run.file("核对报告草稿-" + std::to_string(::getpid() + 1) + "-1.xlsx");
    test::writeFile(leftover, "left by another Varnel");
    const std::string direct = dir.file("direct.xlsx");
    ASSERT_TRUE(writeReconcileReport(run.path(), spec, direct));
    const std::string expected = reportContent(direct);
    ASSERT_FALSE(expected.empty());

    Result<ReconcileOutcome> done = reconcileTables(run.path(), spec, 0, true);
    ASSERT_TRUE(done) << done.status().message();
    EXPECT_FALSE(std::filesystem::exists(leftover));
    // Saved over an older report: the draft itself goes there (none stays in
    // the run folder), with the older file's permission bits.
    const std::string first = dir.file("first.xlsx");
    test::writeFile(first, "an older report");
    ASSERT_EQ(0, ::chmod(first.c_str(), 0640));
    ASSERT_TRUE(writeReconcileReport(*done->kept, first));
    EXPECT_EQ(reportContent(first), expected);
    struct stat info {};
    ASSERT_EQ(0, ::stat(first.c_str(), &info));
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_TRUE(draftsIn(run.path()).empty()) << "saving copied the draft instead of moving it";

    // A second save, the draft gone with the first: written from the rows.
    const std::string second = dir.file("second.xlsx");
    Result<ReconcileSummary> written = writeReconcileReport(*done->kept, second);
    ASSERT_TRUE(written) << written.status().message();
    EXPECT_EQ(reportContent(second), expected);
    EXPECT_EQ(reconcileSummaryJson(*written), reconcileSummaryJson(done->summary));

    // A new reconciliation kept, then both let go: no draft stays.
    Result<ReconcileOutcome> next = reconcileTables(run.path(), spec, 0, true);
    ASSERT_TRUE(next) << next.status().message();
    done->kept.reset();
    next->kept.reset();
    EXPECT_TRUE(draftsIn(run.path()).empty());
}

TEST(ReconcileSummaryJson, KeysInTheirOrder) {
    ReconcileSummary s;
    s.rows1 = 5;
    s.rows2 = 4;
    s.matchedEqual = 2;
    s.matchedChanged = 1;
    s.only1 = 1;
    s.repeatedKeys1 = 1;
    s.repeatedRows1 = 1;
    s.only2 = 1;
    s.nearMiss2 = 1;
    s.changedCells = {{"金额", 1}, {"说\"明", 0}};
    EXPECT_EQ(reconcileSummaryJson(s),
              "{\"rows1\":5,\"rows2\":4,\"matched_equal\":2,\"matched_changed\":1,\"only1\":1,"
              "\"only2\":1,\"repeated_keys1\":1,\"repeated_rows1\":1,\"repeated_keys2\":0,"
              "\"repeated_rows2\":0,\"empty_keys1\":0,\"empty_keys2\":0,\"near_miss1\":0,"
              "\"near_miss2\":1,\"changed_cells\":{\"金额\":1,\"说\\\"明\":0}}");
}

}  // namespace
}  // namespace varnel::ops
