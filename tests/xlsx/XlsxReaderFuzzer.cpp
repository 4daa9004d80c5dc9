// libFuzzer target for the .xlsx reader: any bytes, as a whole file, opened
// and read sheet by sheet, names and all. The reader must answer every input
// with cells or an error: no crash, no hang, no sanitizer report.
//
//   cmake -S . -B build-fuzz -DVARNEL_FUZZ=ON -DVARNEL_BUILD_GUI=OFF \
//         -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
//   cmake --build build-fuzz --target xlsx_reader_fuzzer
//   mkdir -p corpus && cp tests/xlsx/data/*.xlsx corpus/
//   build-fuzz/tests/xlsx/xlsx_reader_fuzzer -max_len=262144 -timeout=10 -rss_limit_mb=2048 corpus
//
// Zip entries are inflated for real, so the seeds should be small packages
// (the committed ones, or make_fixtures.py's small ones).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/xlsx/SheetReader.h"
#include "formats/xlsx/Workbook.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace varnel::xlsx;
    auto book = Workbook::openBytes(std::vector<uint8_t>(data, data + size), "fuzz.xlsx");
    if (!book) return 0;
    Workbook& b = **book;
    for (const auto& name : b.names()) {
        if (name.target && name.target->sheet >= b.sheets().size()) __builtin_trap();
    }
    for (size_t i = 0; i < b.sheets().size(); ++i) {
        (void)b.findSheet(b.sheets()[i].name);
        auto reader = SheetReader::open(b, i);
        if (!reader) continue;
        const auto& used = (*reader)->usedRange();
        if (used && (used->firstRow > used->lastRow || used->firstColumn > used->lastColumn ||
                     used->lastRow >= kMaxRows || used->lastColumn >= kMaxColumns))
            __builtin_trap();
        // A huge used range of blank rows is valid but slow to walk; a few
        // thousand rows cover the reader's paths.
        std::vector<Cell> row;
        size_t rows = 0;
        for (; rows < 5000; ++rows) {
            auto more = (*reader)->next(row);
            if (!more || !*more) break;
            if (used && row.size() != used->columnCount()) __builtin_trap();
        }
        if (used && rows > used->rowCount()) __builtin_trap();
    }
    return 0;
}
