// libFuzzer target for schema.ini: any bytes as the file, read into its
// sections, each section interpreted as a file's description, and this
// program's own section merged in (as an import does). Every input gives
// sections or an error that names the file: no crash, no hang, no sanitizer
// report; and the merged file reads back with the section it was given.
//
//   cmake --build build-fuzz --target schema_ini_fuzzer   (configured as for csv_reader_fuzzer)
//   build-fuzz/tests/csv/schema_ini_fuzzer -max_len=16384 -timeout=10 CORPUS_DIR
//   tests/csv/fuzz/schema-ini
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "formats/csv/SchemaIni.h"

namespace {

const std::string& folder() {
    static const std::string path = [] {
        std::string p = (std::filesystem::temp_directory_path() /
                         ("varnel-schema-fuzz-" + std::to_string(::getpid())))
                            .string() +
                        "/";
        std::filesystem::create_directories(p);
        return p;
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace varnel::csv;
    const std::string file = folder() + "schema.ini";
    if (FILE* f = std::fopen(file.c_str(), "wb")) {
        if (size && std::fwrite(data, 1, size, f) != size) __builtin_trap();
        std::fclose(f);
    } else {
        __builtin_trap();
    }
    auto sections = readSchemaIni(folder());
    if (!sections) {
        if (sections.status().message().find("schema.ini") == std::string::npos) __builtin_trap();
        return 0;
    }
    for (const SchemaIniSection& section : *sections)
        (void)describeTextFile(&section, section.name);
    if (!writeSchemaIniSection(folder(), "导入.csv", "3")) return 0;
    auto again = readSchemaIni(folder());
    if (!again) __builtin_trap();
    bool found = false;
    for (const SchemaIniSection& section : *again) {
        if (section.name != "导入.csv") continue;
        auto format = describeTextFile(&section, section.name);
        if (!format || format->columns.size() != 3) __builtin_trap();
        found = true;
    }
    if (!found) __builtin_trap();
    return 0;
}
