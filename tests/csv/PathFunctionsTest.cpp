/*
 * Checks three path functions against one table of paths and exact expected strings, edge cases
 * included.
 */
#include <gtest/gtest.h>

#include <vector>

#include "formats/csv/PathFunctions.h"

namespace varnel::csv {
namespace {

TEST(PathFunctions, SplitOnTheLastSlashAndTheLastDot) {
    struct Case {
        const char* path;
        const char* fileName;
        const char* directory;
        const char* extension;
    };
    // The directory keeps its closing slash, so directory plus file name rebuilds the path in
    // every row. With no dot the extension is the whole path, as for /data/noext; a trailing dot
    // leaves it empty.
    const std::vector<Case> cases = {
        {"/data/a.csv", "a.csv", "/data/", "csv"},
        {"/data/a.xls", "a.xls", "/data/", "xls"},
        {"/a.csv", "a.csv", "/", "csv"},
        // The last dot may lie in a folder name; the extension then holds a slash.
        {"/my.dir/file", "file", "/my.dir/", "dir/file"},
        {"/data/archive.tar.gz", "archive.tar.gz", "/data/", "gz"},
        {"/数据/表一.CSV", "表一.CSV", "/数据/", "CSV"},
        {"a.csv", "a.csv", "", "csv"},
        {"/data/noext", "noext", "/data/", "/data/noext"},
        {"/data/", "", "/data/", "/data/"},
        {"/data/trailing.", "trailing.", "/data/", ""},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // EXPECT lets the other parts and later rows still run after a mismatch.
        EXPECT_EQ(c.fileName, fileNameOfPath(c.path));
        EXPECT_EQ(c.directory, directoryOfPath(c.path));
        EXPECT_EQ(c.extension, extensionOfPath(c.path));
    }
}

}  // namespace
}  // namespace varnel::csv
