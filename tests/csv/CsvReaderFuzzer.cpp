// libFuzzer target for the text reader: any bytes as a text file, its
// encoding chosen as for a file with no description (or as the first byte
// asks: UTF-8 or Unicode declared, another delimiter), then every record
// read. The reader must answer with records or an error naming a line: no
// crash, no hang, no sanitizer report; and every field it gives is UTF-8.
//
//   cmake -S . -B build-fuzz -DVARNEL_FUZZ=ON -DVARNEL_BUILD_GUI=OFF \
//         -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
//   cmake --build build-fuzz --target csv_reader_fuzzer
//   build-fuzz/tests/csv/csv_reader_fuzzer -max_len=65536 -timeout=10 CORPUS_DIR tests/csv/fuzz/csv
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/csv/CsvReader.h"
#include "formats/csv/TextDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace varnel::csv;
    CsvReadOptions options;
    if (size > 0) {
        // The first byte chooses the description; the rest is the file.
        const uint8_t choice = data[0];
        options.characterSet = choice % 3 == 0   ? CharacterSet::Ansi
                               : choice % 3 == 1 ? CharacterSet::Utf8
                                                 : CharacterSet::Unicode;
        options.delimiter = (choice & 0x10) ? '\t' : (choice & 0x20) ? ';' : ',';
        ++data;
        --size;
    }
    // The reader opens files by path: an in-memory file gives it one.
    static const int fd = ::memfd_create("fuzz.csv", MFD_CLOEXEC);
    if (fd < 0) __builtin_trap();
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        __builtin_trap();
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    auto reader = CsvReader::open(path, options);
    if (!reader) return 0;
    CsvRecord record;
    for (;;) {
        auto more = (*reader)->next(record);
        if (!more) {
            if (more.status().message().empty()) __builtin_trap();
            break;
        }
        if (!*more) break;
        for (size_t i = 0; i < record.size(); ++i)
            if (!isValidUtf8(record.field(i))) __builtin_trap();
    }
    return 0;
}
