// A job step's line on a terminal, and silence off one.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/TerminalProgress.h"

namespace varnel::cli {
namespace {

TEST(TerminalStep, RewritesItsLineWithTheCountAndEndsIt) {
    std::ostringstream err;
    {
        TerminalStep step(err, true, "正在读入表一：a.csv ……");
        EXPECT_EQ(err.str(), "正在读入表一：a.csv ……");
        reportProgress(ProgressPhase::Reading, 8192);
        // Within a fifth of a second the same kind of report is not drawn ...
        reportProgress(ProgressPhase::Reading, 16384);
        // ... a new kind of work is, at once ...
        reportProgress(ProgressPhase::Writing, 1234567);
        // ... but a statement's sign of life does not hide a fresh count.
        reportProgress(ProgressPhase::Working, -1);
    }
    EXPECT_EQ(err.str(),
              "正在读入表一：a.csv ……"
              "\r正在读入表一：a.csv ……  已读入 8,192 行\x1b[K"
              "\r正在读入表一：a.csv ……  已写出 1,234,567 行\x1b[K"
              "\n");
    // The step no longer listens once it has ended.
    reportProgress(ProgressPhase::Reading, 1);
    EXPECT_EQ(err.str().back(), '\n');
}

// The pacing may leave the last count undrawn (a report every 8,192 rows,
// at most five a second): the line ends on the final count the step is given.
TEST(TerminalStep, EndsOnTheFinalCount) {
    std::ostringstream err;
    {
        TerminalStep step(err, true, "正在读入表二：b.csv ……");
        reportProgress(ProgressPhase::Reading, 958464);
        reportProgress(ProgressPhase::Reading, 966656);  // within the fifth of a second
        step.finish(ProgressPhase::Reading, 1100000);
    }
    EXPECT_EQ(err.str(),
              "正在读入表二：b.csv ……"
              "\r正在读入表二：b.csv ……  已读入 958,464 行\x1b[K"
              "\r正在读入表二：b.csv ……  已读入 1,100,000 行\x1b[K"
              "\n");
}

TEST(TerminalStep, PrintsNothingOffATerminal) {
    std::ostringstream err;
    {
        TerminalStep step(err, false, "正在读入表一：a.csv ……");
        reportProgress(ProgressPhase::Reading, 8192);
    }
    EXPECT_EQ(err.str(), "");
}

}  // namespace
}  // namespace varnel::cli
