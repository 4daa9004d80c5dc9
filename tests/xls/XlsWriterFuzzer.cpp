// libFuzzer target for adding a sheet to a workbook: any bytes as the
// existing file. The writer must refuse what it cannot take and otherwise
// write a workbook that reads back with the new sheet last.
//
// Built like xls_reader_fuzzer (see XlsReaderFuzzer.cpp); it writes files
// under $TMPDIR, so give it a memory-backed one for speed.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "formats/xls/SheetReader.h"
#include "formats/xls/SheetWriter.h"
#include "formats/xls/Workbook.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace varnel::xls;
    static const std::string path = [] {
        const char* dir = std::getenv("TMPDIR");
        return std::string(dir ? dir : "/tmp") + "/varnel-xls-writer-fuzz-" +
               std::to_string(getpid()) + ".xls";
    }();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    auto writer = SheetWriter::create(path, "新表");
    if (writer) {
        (*writer)->writeRow({Cell::ofText("名称"), Cell::ofText("数量")});
        (*writer)->writeRow({Cell::ofText("苹果"), Cell::ofNumber(3)});
        (*writer)->writeRow({Cell::ofDate(45322), Cell::ofBoolean(true)});
        if ((*writer)->finish()) {
            auto book = Workbook::open(path);
            if (!book) __builtin_trap();
            const auto& sheets = (*book)->sheets();
            if (sheets.empty() || sheets.back().name != "新表") __builtin_trap();
            auto reader = SheetReader::open(**book, sheets.size() - 1);
            if (!reader) __builtin_trap();
            std::vector<Cell> row;
            size_t rows = 0;
            while (true) {
                auto more = (*reader)->next(row);
                if (!more) __builtin_trap();
                if (!*more) break;
                ++rows;
            }
            if (rows != 3) __builtin_trap();
        }
    }
    std::remove(path.c_str());
    return 0;
}
