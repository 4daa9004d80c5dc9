// Writes the "有差异" sheet of a reconciliation report with N rows through
// ReportWorkbook, as the reconciliation does: the key as text (leading
// zeros, some 18-digit ID numbers), both row numbers, names, amounts and
// dates of both tables side by side with the differing ones marked, and the
// list of changed fields. The cells come from the same generator as
// openpyxl_report.py's (report_rows.py), so both workbooks hold the same
// cells. Prints the time taken and the peak memory.
//   report-writer-bench N OUT.xlsx|OUT.xls
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "formats/report/ReportWorkbook.h"

using varnel::report::ReportCell;
using varnel::report::ReportWorkbook;
using varnel::xls::Cell;

namespace {

// The generator of report_rows.py: a 64-bit LCG, the top bits taken.
struct Random {
    // The fixed seed makes each run draw the same sequence, so runs with the same N produce the
    // same cells and their times can be compared.
    uint64_t state = 20261215;
    // Returns a value from 0 to bound - 1. The product wraps modulo 2^64, which unsigned
    // arithmetic defines, and the shift leaves 31 bits, so bound must be nonzero and no more than
    // 2^31 for every value to be reachable.
    uint64_t next(uint64_t bound) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return (state >> 33) % bound;
    }
};

const char* const kFamily[] = {"王", "李", "张", "刘", "陈", "杨", "黄", "赵", "吴", "周"};
const char* const kGiven[] = {"伟", "芳", "娜", "秀英", "敏", "静",
                              "丽", "强", "磊", "军",   "洋", "勇"};

// The sign is printed apart from the digits because whole units between -1 and 0 divide to zero
// and would lose it: -50 gives "-0.50".
std::string money(int64_t cents) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%s%lld.%02lld", cents < 0 ? "-" : "",
                  static_cast<long long>(std::llabs(cents) / 100),
                  static_cast<long long>(std::llabs(cents) % 100));
    return buffer;
}

// Counts in years that start in March, so a leap day falls at the end of its year. Serial 44000
// gives z = 737899, era 5, doe 7414, yoe 20, doy 109, mp 3, hence 2020-06-18. The divisions
// truncate, so z must not be negative.
std::string dateText(int serial) {
    // Days from 1899-12-30 (serials after 1900-02-28).
    int z = serial - 25569 + 719468;  // days since 0000-03-01 of 1970-01-01, shifted
    const int era = z / 146097;
    const int doe = z - era * 146097;
    const int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int mp = (5 * doy + 2) / 153;
    const int d = doy - (153 * mp + 2) / 5 + 1;
    const int m = mp < 10 ? mp + 3 : mp - 9;
    // January and February close the March-based year, so they belong to the next calendar year.
    const int y = yoe + era * 400 + (m <= 2);
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", y, m, d);
    return buffer;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: report-writer-bench N OUT.xlsx|OUT.xls\n");
        return 2;
    }
    // Text that is not a number gives 0, and the workbook then holds only its title row.
    const long rows = std::atol(argv[1]);
    const auto start = std::chrono::steady_clock::now();
    auto created = ReportWorkbook::create(argv[2]);
    if (!created) {
        std::fprintf(stderr, "%s\n", created.status().message().c_str());
        return 1;
    }
    ReportWorkbook& book = **created;
    varnel::Status status =
        book.beginSheet("有差异",
                        {"键", "表一行号", "表二行号", "姓名(表一)", "姓名(表二)", "金额(表一)",
                         "金额(表二)", "日期(表一)", "日期(表二)", "变更字段"},
                        {true});
    Random random;
    std::vector<ReportCell> row(10);
    // A failed write ends the loop, and its status is kept for the check after it.
    for (long i = 0; i < rows && status; ++i) {
        char key[32];
        if (random.next(10) == 0) {
            // Ten fixed digits, four random and four from the row index make 18, more than a
            // double can hold exactly, hence a text cell.
            std::snprintf(key, sizeof key, "1101011980%04llu%04lu",
                          static_cast<unsigned long long>(random.next(10000)), i % 10000);
        } else {
            std::snprintf(key, sizeof key, "%08ld", i + 1);
        }
        // The family name is drawn in its own statement so that the order of the two draws is
        // fixed. The bounds 10 and 12 must match the lengths of the name arrays.
        const auto pickName = [&random] {
            const char* family = kFamily[random.next(10)];
            return std::string(family) + kGiven[random.next(12)];
        };
        const std::string name = pickName();
        // Ranges from -1000.00 to 98999.99, so some amounts are negative.
        const int64_t cents = static_cast<int64_t>(random.next(10000000)) - 100000;
        const int day = 44000 + static_cast<int>(random.next(1500));
        // Every draw advances the one shared state, so moving, adding or dropping a draw changes
        // all cells after it.
        const bool nameChanged = random.next(5) == 0;
        const bool amountChanged = random.next(3) == 0;
        const bool dateChanged = random.next(7) == 0;
        const std::string name2 = nameChanged ? pickName() : name;
        // The added 1 guarantees that a changed amount really differs, even when the draw is 0;
        // the date below does the same.
        const int64_t cents2 =
            amountChanged ? cents + 1 + static_cast<int64_t>(random.next(5000)) : cents;
        const int day2 = dateChanged ? day + 1 + static_cast<int>(random.next(30)) : day;
        std::string changes;
        if (nameChanged) changes += "姓名：" + name + " → " + name2 + "；";
        if (amountChanged) changes += "金额：" + money(cents) + " → " + money(cents2) + "；";
        if (dateChanged) changes += "日期：" + dateText(day) + " → " + dateText(day2) + "；";
        row[0] = {Cell::ofText(key), false};
        row[1] = {Cell::ofNumber(static_cast<double>(i + 2)), false};
        // Data starts at sheet row 2, under the titles; table two's row lies 0 to 49 further down.
        const long otherRow = i + 2 + static_cast<long>(random.next(50));
        row[2] = {Cell::ofNumber(static_cast<double>(otherRow)), false};
        row[3] = {Cell::ofText(name), nameChanged};
        row[4] = {Cell::ofText(name2), nameChanged};
        row[5] = {Cell::ofNumber(static_cast<double>(cents) / 100), amountChanged};
        row[6] = {Cell::ofNumber(static_cast<double>(cents2) / 100), amountChanged};
        row[7] = {Cell::ofDate(day), dateChanged};
        row[8] = {Cell::ofDate(day2), dateChanged};
        row[9] = {Cell::ofText(changes), false};
        status = book.writeRow(row);
    }
    // The clock is read after this call, so the time includes finishing the workbook as well as
    // generating the rows.
    if (status) status = book.finish();
    if (!status) {
        std::fprintf(stderr, "%s\n", status.message().c_str());
        return 1;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    const std::string path = argv[2];
    const std::string kind = path.substr(path.find_last_of('.'));
    // Linux reports ru_maxrss in KiB, hence the division by 1024; it is the peak of the whole
    // process.
    std::printf("Varnel ReportWorkbook %-6s %ld rows  %.2f s  peak %.0f MiB\n", kind.c_str(), rows,
                seconds, usage.ru_maxrss / 1024.0);
    return 0;
}
