// xls_bench / xlsx_bench: how fast Varnel reads and writes .xls or .xlsx
// workbooks. One source, built once per format (VARNEL_BENCH_XLSX selects
// .xlsx).
//
//   xls_bench BOOK.xls [SHEET]       xlsx_bench BOOK.xlsx [SHEET]
//
// Reads the sheet (default: the first) into a work table through the engine,
// SELECT * INTO ... FROM [<driver>;HDR=YES;DATABASE=...].[SHEET$] (the first
// row names the columns, so that a full sheet's records and a title row fit a
// sheet again), then writes that table out as a new workbook, SELECT * INTO
// [<driver>;DATABASE=...].[...] FROM .... Also times the format library
// alone: every cell of the sheet read, and read while writing a copy. Each
// step runs in its own process; prints its seconds and peak resident memory,
// and the row count, cell count and sum of the numbers of the source and of
// the written workbook. bench/xls_bench.py compares the times with xlrd and
// xlwt, bench/xlsx_bench.py the times and counts with openpyxl.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "engine/Connection.h"
#include "engine/excel/ExcelDriver.h"
#ifdef VARNEL_BENCH_XLSX
#include "formats/xlsx/SheetReader.h"
#include "formats/xlsx/SheetWriter.h"
#include "formats/xlsx/Workbook.h"
namespace format = varnel::xlsx;
#define BENCH_NAME "xlsx_bench"
#define BENCH_EXTENSION ".xlsx"
#define BENCH_DRIVER "Excel 12.0 Xml"
#else
#include "formats/xls/SheetReader.h"
#include "formats/xls/SheetWriter.h"
#include "formats/xls/Workbook.h"
namespace format = varnel::xls;
#define BENCH_NAME "xls_bench"
#define BENCH_EXTENSION ".xls"
#define BENCH_DRIVER "Excel 8.0"
#endif
#include "workdb/WorkDatabase.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Peak resident memory of this process, in MB.
double peakMegabytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

struct Step {
    std::string name;
    double seconds;
    double peak;
};

// Runs `work` in a child process, so that each step's peak memory is its own.
template <typename F>
Step measure(const char* name, F&& work) {
    int fds[2];
    if (pipe(fds) != 0) std::exit(1);
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        const auto start = Clock::now();
        const bool ok = work();
        const double result[2] = {std::chrono::duration<double>(Clock::now() - start).count(),
                                  peakMegabytes()};
        if (ok && write(fds[1], result, sizeof result) != sizeof result) _exit(1);
        std::fflush(nullptr);
        _exit(ok ? 0 : 1);
    }
    close(fds[1]);
    double result[2] = {0, 0};
    const bool got = read(fds[0], result, sizeof result) == sizeof result;
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::cerr << BENCH_NAME ": " << name << " failed\n";
        std::exit(1);
    }
    return {name, result[0], result[1]};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: " BENCH_NAME " BOOK" BENCH_EXTENSION " [SHEET]\n";
        return 2;
    }
    const std::string book = fs::absolute(argv[1]).string();
    std::string sheet;
    {
        auto opened = format::Workbook::open(book);
        if (!opened) {
            std::cerr << opened.status().message() << "\n";
            return 1;
        }
        sheet = argc > 2 ? argv[2] : (*opened)->sheets().at(0).name;
    }
    varnel::engine::registerExcelDriver();
    const fs::path scratch =
        fs::temp_directory_path() / ("varnel-" BENCH_NAME "-" + std::to_string(getpid()));
    fs::create_directories(scratch);
    const std::string database = (scratch / "结果表.mdb").string();
    const std::string copy = (scratch / ("copy" BENCH_EXTENSION)).string();
    const std::string direct = (scratch / ("direct" BENCH_EXTENSION)).string();

    uint64_t cells = 0, rows = 0;
    double sum = 0;
    const auto readAll = [&](format::SheetWriter* writer, const std::string& from,
                             const std::string& name) {
        rows = cells = 0;
        sum = 0;
        auto opened = format::Workbook::open(from);
        if (!opened) return false;
        auto index = (*opened)->findSheet(name);
        if (!index) return false;
        auto reader = format::SheetReader::open(**opened, *index);
        if (!reader) return false;
        std::vector<format::Cell> row;
        for (;;) {
            auto more = (*reader)->next(row);
            if (!more) return false;
            if (!*more) break;
            ++rows;
            for (const auto& c : row) {
                cells += !c.isEmpty();
                if (c.kind == format::Cell::Kind::Number) sum += c.number;
            }
            if (writer && !writer->writeRow(row)) return false;
        }
        return true;
    };
    std::vector<Step> steps;
    steps.push_back(
        measure("format: read every cell", [&] { return readAll(nullptr, book, sheet); }));
    steps.push_back(measure("format: read and write a copy", [&] {
        auto writer = format::SheetWriter::create(direct, "copy");
        return writer && readAll(writer->get(), book, sheet) && (*writer)->finish();
    }));

    if (!varnel::workdb::createWhenMissing(database)) return 1;
    const auto execute = [&](const std::string& statement) {
        varnel::engine::Connection connection;
        if (!connection.open(varnel::workdb::shortConnectionString(database)) ||
            !connection.execute(statement)) {
            std::cerr << connection.lastError() << "\n";
            return false;
        }
        return true;
    };
    steps.push_back(measure("engine: read the sheet into a work table", [&] {
        return execute("SELECT * INTO 表一 FROM [" BENCH_DRIVER ";HDR=YES;DATABASE=" + book +
                       "].[" + sheet + "$] ");
    }));
    steps.push_back(measure("engine: write the work table as a new workbook", [&] {
        return execute("SELECT * INTO   [" BENCH_DRIVER ";DATABASE=" + copy + "].[表一] FROM 表一");
    }));

    // The counts, for the report: the source, and the workbook written by
    // the engine (its header row holds the field names, as the source's).
    readAll(nullptr, book, sheet);
    std::printf("%s, sheet %s: %llu rows, %llu cells with a value, numbers sum %.17g\n",
                book.c_str(), sheet.c_str(), static_cast<unsigned long long>(rows),
                static_cast<unsigned long long>(cells), sum);
    readAll(nullptr, copy, "表一");
    std::printf("written copy: %llu rows, %llu cells with a value, numbers sum %.17g\n",
                static_cast<unsigned long long>(rows), static_cast<unsigned long long>(cells), sum);
    for (const Step& s : steps)
        std::printf("%-50s %8.3f s  peak %7.1f MB\n", s.name.c_str(), s.seconds, s.peak);
    std::printf("written: %s (%.1f MB)\n", copy.c_str(),
                static_cast<double>(fs::file_size(copy)) / 1e6);
    if (!getenv("WORKBOOK_BENCH_KEEP")) fs::remove_all(scratch);
    return 0;
}
