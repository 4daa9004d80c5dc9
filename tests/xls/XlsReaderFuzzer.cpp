// libFuzzer target for the .xls reader: any bytes, as a whole file (compound
// file or bare workbook stream), opened and read sheet by sheet, names and
// all. The reader must answer every input with cells or an error: no crash,
// no hang, no sanitizer report.
//
//   cmake -S . -B build-fuzz -DVARNEL_FUZZ=ON -DVARNEL_BUILD_GUI=OFF \
//         -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
//   cmake --build build-fuzz --target xls_reader_fuzzer
//   build-fuzz/tests/xls/xls_reader_fuzzer -max_len=65536 -timeout=10 CORPUS_DIR
#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/xls/SheetReader.h"
#include "formats/xls/Workbook.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace varnel::xls;
    auto book = Workbook::openBytes(std::vector<uint8_t>(data, data + size), "fuzz.xls");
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
        if (used && (used->firstRow > used->lastRow || used->firstColumn > used->lastColumn))
            __builtin_trap();
        std::vector<Cell> row;
        size_t rows = 0;
        for (;;) {
            auto more = (*reader)->next(row);
            if (!more || !*more) break;
            if (used && row.size() != used->columnCount()) __builtin_trap();
            ++rows;
        }
        if (used && rows > used->rowCount()) __builtin_trap();
    }
    return 0;
}
