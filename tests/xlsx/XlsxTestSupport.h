// Helpers of the .xlsx tests: the fixtures make_fixtures.py writes with
// python3-openpyxl (and by hand), scratch folders, python3-openpyxl as the
// independent reader of what Varnel writes, and a row-by-row text form of
// what Varnel's reader gives.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "formats/xls/DateSerial.h"
#include "formats/xlsx/SheetReader.h"
#include "formats/xlsx/Workbook.h"

namespace varnel::xlsx::test {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Wraps the text in single quotes, where the shell takes characters literally. A quote inside has
// to close the string, add an escaped quote and open it again: it's becomes 'it'\''s'. An empty
// text still gives '', so it stays an argument of its own.
inline std::string quoteShell(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Returns only what the command prints to standard output, so callers that want its error text add
// 2>&1 themselves. The output comes back even when *ok is false, which lets them quote it in a
// failure message.
inline std::string runCommand(const std::string& command, bool* ok) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        *ok = false;
        return out;
    }
    char buffer[4096];
    // Reads until fread gives 0, so the pipe is drained before pclose waits for the command. The
    // append by length keeps zero bytes.
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    *ok = pclose(pipe) == 0;
    return out;
}

// A newline ends a line rather than separating two, so "a\n\nb\n" gives "a", "" and "b", with no
// empty line after the last. Empty text gives no lines.
inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a newline runs to the end of the text; start then lands one past the
        // size and the loop stops.
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// The files committed beside the tests (saved by LibreOffice; see data/README.md).
inline fs::path dataDir() {
    return fs::path(VARNEL_XLSX_TEST_DIR) / "data";
}

// The workbooks make_fixtures.py writes, made once per process.
inline const fs::path& fixtures() {
    static const fs::path dir = [] {
        // The process id keeps test programs that run side by side out of each other's fixtures.
        fs::path d =
            fs::temp_directory_path() / ("varnel-xlsx-fixtures-" + std::to_string(getpid()));
        bool ok = false;
        const std::string out =
            runCommand("/usr/bin/python3 " +
                           quoteShell(std::string(VARNEL_XLSX_TEST_DIR) + "/make_fixtures.py") +
                           " " + quoteShell(d.string()) + " 2>&1",
                       &ok);
        // A value-returning function cannot use the ASSERT macros, so the failure is recorded in
        // whichever test asks first and the path is returned all the same.
        if (!ok) ADD_FAILURE() << "make_fixtures.py failed: " << out;
        // Being static, this object lives until the process exits and removes the folder then. The
        // error_code form is used because a destructor must not throw.
        static struct Cleanup {
            fs::path path;
            ~Cleanup() {
                std::error_code ignored;
                fs::remove_all(path, ignored);
            }
        } cleanup{d};
        return d;
    }();
    return dir;
}

// What python3-openpyxl reads from `book` (see openpyxl_dump.py), or one
// line "error: ..." when it cannot read it.
inline std::vector<std::string> openpyxlDump(const fs::path& book) {
    bool ok = false;
    const std::string out = runCommand(
        "/usr/bin/python3 " + quoteShell(std::string(VARNEL_XLSX_TEST_DIR) + "/openpyxl_dump.py") +
            " " + quoteShell(book.string()) + " 2>&1",
        &ok);
    if (!ok) return {"error: " + out};
    return lines(out);
}

// The lines of a dump that start with `prefix`.
inline std::vector<std::string> linesStarting(const std::vector<std::string>& all,
                                              const std::string& prefix) {
    std::vector<std::string> out;
    // A search with rfind from position 0 can match only at the start of the line.
    for (const auto& l : all)
        if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
}

// A fresh, empty folder for one test.
class ScratchFolder {
  public:
    // The folder is named after the running test. Two of these alive at once in the same test
    // would share one path, and the second would empty the first; one after another is fine.
    ScratchFolder() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name =
            info ? std::string(info->test_suite_name()) + "-" + info->name() : "xlsx";
        // Names of parameterized tests contain '/', which would otherwise turn into nested
        // folders.
        for (char& c : name)
            if (c == '/') c = '_';
        path_ =
            fs::temp_directory_path() / ("varnel-xlsx-" + name + "-" + std::to_string(getpid()));
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }
    // Sorted, because directory order is unspecified and tests compare the whole list. Subfolders
    // are listed too, but not entered.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(path_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

  private:
    fs::path path_;
};

inline Bytes readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// A cell as text: T:text, N:number, D:date, B:0/1, E:#code, empty "".
inline std::string cellText(const Cell& c) {
    char number[64];
    switch (c.kind) {
        case Cell::Kind::Empty:
            return "";
        case Cell::Kind::Text:
            return "T:" + c.text;
        case Cell::Kind::Number:
            // Fifteen digits hide binary rounding noise, so 0.1 gives N:0.1 and 1e300 gives
            // N:1e+300.
            std::snprintf(number, sizeof number, "%.15g", c.number);
            return std::string("N:") + number;
        case Cell::Kind::Date:
            return "D:" + xls::serialToDateText(c.number);
        case Cell::Kind::Boolean:
            return c.number != 0 ? "B:1" : "B:0";
        case Cell::Kind::Error:
            return "E:" + c.text;
    }
    return "?";
}

// "#used r1:c1-r2:c2" then each row's cells joined with '|'; "error: ..."
// on failure.
inline std::vector<std::string> readSheet(Workbook& book, size_t sheet) {
    auto reader = SheetReader::open(book, sheet);
    if (!reader) return {"error: " + reader.status().message()};
    std::vector<std::string> out;
    // Rows and columns count from 0 here: "#used 0:0-4:3" is five rows by four columns, A1 to D5.
    const auto& used = (*reader)->usedRange();
    out.push_back(used ? "#used " + std::to_string(used->firstRow) + ":" +
                             std::to_string(used->firstColumn) + "-" +
                             std::to_string(used->lastRow) + ":" + std::to_string(used->lastColumn)
                       : std::string("#used none"));
    std::vector<Cell> row;
    // Each call to next has three outcomes: a failure, whose message follows the rows already
    // read; false at the end of the sheet; or true with `row` filled.
    for (;;) {
        auto more = (*reader)->next(row);
        if (!more) {
            out.push_back("error: " + more.status().message());
            break;
        }
        if (!*more) break;
        std::string line;
        // Empty cells leave nothing between the bars, so "|N:0.1||E:#N/A" is a row of four cells.
        for (size_t i = 0; i < row.size(); ++i) line += (i ? "|" : "") + cellText(row[i]);
        out.push_back(line);
    }
    return out;
}

inline std::vector<std::string> readSheet(const fs::path& path, size_t sheet) {
    auto book = Workbook::open(path.string());
    if (!book) return {"error: " + book.status().message()};
    return readSheet(**book, sheet);
}

}  // namespace varnel::xlsx::test
