// Helpers of the .xls tests: fixture folders, hand-built BIFF streams for the
// cases no independent writer produces, cells as comparable text, and
// python3-xlrd as the independent reader of what Varnel writes.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "formats/xls/ByteOrder.h"
#include "formats/xls/Cell.h"
#include "formats/xls/DateSerial.h"
#include "formats/xls/SheetReader.h"
#include "formats/xls/TextCodec.h"
#include "formats/xls/Workbook.h"

namespace varnel::xls::test {

namespace fs = std::filesystem;

// Single quotes stop the shell from expanding spaces, `$` or `*` in a path. The one character they
// cannot hold is the single quote itself, so that one is treated apart.
inline std::string quoteShell(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') {
            // Closes the quoting, adds an escaped quote and opens the quoting again: `it's`
            // becomes `'it'\''s'`, which the shell joins into one argument.
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

// Collects the command's standard output only. A caller that wants error messages too puts `2>&1`
// into the command, as fixtures() and xlrdDump() do. `ok` is set on every path and is true only
// for exit status 0.
inline std::string runCommand(const std::string& command, bool* ok) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        *ok = false;
        return out;
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    *ok = pclose(pipe) == 0;
    return out;
}

// Splits at newlines and keeps empty lines in the middle, but a final newline adds no empty entry:
// "a\n\nb\n" gives "a", "", "b".
inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a newline ends at the end of the text; `start` then moves past the
        // size and the loop stops.
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// The committed files (made by LibreOffice; see data/README.md).
inline fs::path dataDir() {
    return fs::path(VARNEL_XLS_TEST_DIR) / "data";
}

// The workbooks make_fixtures.py writes with xlwt, made once per process.
inline const fs::path& fixtures() {
    // A function-local static: the first caller runs the script, later callers in the process get
    // the same path. The process id keeps test processes running side by side out of each other's
    // folder.
    static const fs::path dir = [] {
        fs::path d =
            fs::temp_directory_path() / ("varnel-xls-fixtures-" + std::to_string(getpid()));
        bool ok = false;
        const std::string out =
            runCommand("/usr/bin/python3 " +
                           quoteShell(std::string(VARNEL_XLS_TEST_DIR) + "/make_fixtures.py") +
                           " " + quoteShell(d.string()) + " 2>&1",
                       &ok);
        // The failure is recorded but the path is still returned, so the script's output appears
        // in the test that asked first, while later tests fail on the files they miss.
        if (!ok) ADD_FAILURE() << "make_fixtures.py failed: " << out;
        // Static as well, so its destructor runs at process exit and not when the lambda returns;
        // the folder has to outlast every test that reads from it.
        static struct Cleanup {
            fs::path path;
            ~Cleanup() {
                // With an error_code, remove_all reports a failed deletion there instead of
                // throwing, and an exception leaving a destructor would end the process.
                std::error_code ignored;
                fs::remove_all(path, ignored);
            }
        } cleanup{d};
        return d;
    }();
    return dir;
}

// A fresh, empty folder for one test.
class ScratchFolder {
  public:
    ScratchFolder() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // current_test_info() is null outside a running test, hence the fallback name.
        std::string name = info ? std::string(info->test_suite_name()) + "-" + info->name() : "xls";
        for (char& c : name) {
            // Parameterised tests have slashes in their suite and test names (Files/Damaged); left
            // in, they would turn into nested folders.
            if (c == '/') c = '_';
        }
        path_ = fs::temp_directory_path() / ("varnel-xls-" + name + "-" + std::to_string(getpid()));
        // Clears what an earlier process with the same id may have left. The path depends only on
        // test and process, so a second ScratchFolder in the same test would empty the first one.
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }
    // Names of the files in the folder, sorted.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(path_))
            names.push_back(entry.path().filename().string());
        // directory_iterator gives no particular order; sorting lets a test compare against a
        // fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }

  private:
    fs::path path_;
};

// Binary mode keeps the bytes exactly as stored. A file that cannot be opened reads as no bytes,
// without an exception.
inline Bytes readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

inline void copyFile(const fs::path& from, const fs::path& to) {
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

// What python3-xlrd reads (see xlrd_dump.py for the format).
inline std::vector<std::string> xlrdDump(const fs::path& file, const std::string& sheet = {}) {
    bool ok = false;
    const std::string out = runCommand(
        "/usr/bin/python3 " + quoteShell(std::string(VARNEL_XLS_TEST_DIR) + "/xlrd_dump.py") + " " +
            quoteShell(file.string()) + (sheet.empty() ? "" : " " + quoteShell(sheet)) + " 2>&1",
        &ok);
    // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value. On
    // failure the returned lines hold the script's error text.
    EXPECT_TRUE(ok) << "xlrd could not read " << file << ":\n" << out;
    return lines(out);
}

// ----------------------------------------------------- cells as text

inline std::string numberText(double v) {
    if (v == static_cast<double>(static_cast<long long>(v)) && v < 1e15 && v > -1e15) {
        // Whole numbers lose their fraction and exponent, so 3.0 is "3" and -0.0 is "0".
        return std::to_string(static_cast<long long>(v));
    }
    // to_chars writes the shortest text that reads back as the same double: 0.1 gives "0.1", and
    // 1e15, just outside the whole-number range above, gives "1e+15".
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string(buffer, result.ptr);
}

// "" (empty), T:text, N:number, D:date, B:0/1, E:#N/A, as xlrd_dump.py writes.
inline std::string cellText(const Cell& cell) {
    switch (cell.kind) {
        case Cell::Kind::Empty:
            return "";
        case Cell::Kind::Text: {
            std::string out = "T:";
            // Escaping keeps the text unambiguous: `|` separates cells in rowText(), a newline
            // separates rows in lines(), and the backslash is doubled so that an escape cannot be
            // mistaken for content. The text `a|b` becomes `T:a\|b`.
            for (char c : cell.text) {
                if (c == '\\') {
                    out += "\\\\";
                } else if (c == '\t') {
                    out += "\\t";
                } else if (c == '\n') {
                    out += "\\n";
                } else if (c == '|') {
                    out += "\\|";
                } else {
                    out += c;
                }
            }
            return out;
        }
        case Cell::Kind::Number:
            return "N:" + numberText(cell.number);
        case Cell::Kind::Date:
            return "D:" + serialToDateText(cell.number);
        case Cell::Kind::Boolean:
            // Booleans share the `number` field with numbers and dates; anything but zero counts
            // as true.
            return cell.number != 0 ? "B:1" : "B:0";
        case Cell::Kind::Error:
            return "E:" + cell.text;
    }
    return "?";
}

// Separators stand between cells, so empty cells stay visible by position: empty, 3, empty gives
// "|N:3|".
inline std::string rowText(const std::vector<Cell>& row) {
    std::string out;
    for (size_t i = 0; i < row.size(); ++i) {
        if (i) out += "|";
        out += cellText(row[i]);
    }
    return out;
}

// Prints the bounds just as the Area holds them, both ends included and with no shift to 1-based
// numbers.
inline std::string areaText(const std::optional<Area>& area) {
    if (!area) return "none";
    return "rows " + std::to_string(area->firstRow) + "-" + std::to_string(area->lastRow) +
           " columns " + std::to_string(area->firstColumn) + "-" + std::to_string(area->lastColumn);
}

// The rows of a sheet as text, each prefixed with nothing; `range` gets the
// used range. A read error is returned as the single line "error: ...".
inline std::vector<std::string> readSheet(Workbook& book, size_t sheet,
                                          std::string* range = nullptr) {
    std::vector<std::string> rows;
    auto reader = SheetReader::open(book, sheet);
    if (!reader) return {"error: " + reader.status().message()};
    // Taken before the first row is read, so the caller has the range even when a later row fails.
    // If the sheet does not open, `range` is left untouched.
    if (range) *range = areaText((*reader)->usedRange());
    std::vector<Cell> row;
    for (;;) {
        auto more = (*reader)->next(row);
        if (!more) {
            // The rows read before the failure stay in the result and the error becomes the last
            // line, which shows a test how far the reader got.
            rows.push_back("error: " + more.status().message());
            break;
        }
        // A successful result holding false is the normal end of the sheet, unlike the failed
        // result above.
        if (!*more) break;
        rows.push_back(rowText(row));
    }
    return rows;
}

// ------------------------------------------------- hand-built streams

struct Rec {
    uint16_t id;
    // The payload alone; appendRecord() puts the id and length in front of it.
    Bytes data;
};

// Little-endian data, built field by field.
class Data {
  public:
    // Each append method returns the object, so a record can be written as one chain in the order
    // of its fields.
    Data& u8(uint8_t v) {
        appendU8(b_, v);
        return *this;
    }
    Data& u16(uint16_t v) {
        appendU16(b_, v);
        return *this;
    }
    Data& u32(uint32_t v) {
        appendU32(b_, v);
        return *this;
    }
    Data& f64(double v) {
        appendF64(b_, v);
        return *this;
    }
    Data& bytes(const Bytes& v) {
        b_.insert(b_.end(), v.begin(), v.end());
        return *this;
    }
    Data& bytes(std::initializer_list<uint8_t> v) {
        b_.insert(b_.end(), v.begin(), v.end());
        return *this;
    }
    // 8-bit characters (Latin-1 / code page bytes) of an ASCII or byte text.
    Data& chars8(const std::string& s) {
        b_.insert(b_.end(), s.begin(), s.end());
        return *this;
    }
    Data& chars16(const std::u16string& s) {
        for (char16_t c : s) appendU16(b_, c);
        return *this;
    }
    // A BIFF8 string with a 1- or 2-byte count: 16-bit when any character needs it.
    Data& string8(const std::string& utf8, int countSize = 2) {
        // The count written below is in UTF-16 units, so a character outside the basic plane
        // counts as two.
        const std::u16string units = utf8ToUtf16(utf8);
        bool wide = false;
        for (char16_t c : units) wide = wide || c > 0xFF;
        if (countSize == 1) {
            u8(static_cast<uint8_t>(units.size()));
        } else {
            u16(static_cast<uint16_t>(units.size()));
        }
        // The flag byte after the count says whether characters take one byte or two. With a
        // 2-byte count, "ab" becomes 02 00 00 61 62 and "表" (U+8868) becomes 01 00 01 68 88.
        u8(wide ? 1 : 0);
        for (char16_t c : units) {
            if (wide) {
                u16(c);
            } else {
                u8(static_cast<uint8_t>(c));
            }
        }
        return *this;
    }
    Bytes get() const { return b_; }
    // Lets a finished chain be passed straight in where Bytes are expected, as the Rec builders
    // below do.
    operator Bytes() const { return b_; }

  private:
    Bytes b_;
};

// Row, column and XF index open each cell record built here; `rest` is the part that differs by
// record type.
inline Rec cellRec(uint16_t id, uint16_t row, uint16_t column, uint16_t xf, const Bytes& rest) {
    return {id, Data().u16(row).u16(column).u16(xf).bytes(rest)};
}
// The default XF 15 is the general cell XF of standardXfs(), so the globals need that list, or one
// at least as long, for the index to exist.
inline Rec numberRec(uint16_t row, uint16_t column, double v, uint16_t xf = 15) {
    return cellRec(0x0203, row, column, xf, Data().f64(v));
}
// `index` is the zero-based position of the string in the list given to sstRec().
inline Rec labelSstRec(uint16_t row, uint16_t column, uint32_t index, uint16_t xf = 15) {
    return cellRec(0x00FD, row, column, xf, Data().u32(index));
}
// A BIFF8 XF: font 0, the given number format, a cell XF.
inline Rec xfRec(uint16_t format, bool style = false) {
    // The style argument changes one field: 0xFFF5 sets the style bit (0x0004) and has no parent,
    // 0x0001 leaves that bit clear and names XF 0 as parent.
    return {0x00E0, Data()
                        .u16(0)
                        .u16(format)
                        .u16(style ? 0xFFF5 : 0x0001)
                        .u8(0x20)
                        .u8(0)
                        .u8(0)
                        .u8(0)
                        .u32(0)
                        .u32(0)
                        .u16(0x20C0)};
}
// 16 XFs, 0-14 style XFs and 15 the general cell XF.
inline std::vector<Rec> standardXfs() {
    // Cells refer to an XF by its position, so the order is fixed. A test that appends its own XF
    // to this list gets index 16 for the first one.
    std::vector<Rec> xfs;
    for (int i = 0; i < 15; ++i) xfs.push_back(xfRec(0, true));
    xfs.push_back(xfRec(0));
    return xfs;
}
inline Rec sstRec(const std::vector<std::string>& strings) {
    Data d;
    // The total and the unique count are both the list's size; duplicates are not merged, so
    // positions in the list stay valid as indexes.
    d.u32(static_cast<uint32_t>(strings.size())).u32(static_cast<uint32_t>(strings.size()));
    for (const auto& s : strings) d.string8(s);
    return {0x00FC, d};
}

// One sheet for workbookStream(), whose `biff` argument decides which of the two names is written.
struct SheetSpec {
    std::string name;  // BIFF8: UTF-8
    Bytes biff5Name;   // BIFF5: the code page bytes of the name
    // The records between the sheet's BOF and EOF; workbookStream() adds those two itself.
    std::vector<Rec> records;
    uint8_t type = 0;  // BOUNDSHEET type: 0 worksheet, 2 chart
    uint8_t visibility = 0;
};

// A record is a 4-byte header, id then length, and its payload. The length has 16 bits and nothing
// is split into continuation records, so a payload must stay within 65535 bytes.
inline void appendRecord(Bytes& out, const Rec& r) {
    appendU16(out, r.id);
    appendU16(out, static_cast<uint16_t>(r.data.size()));
    out.insert(out.end(), r.data.begin(), r.data.end());
}

// A workbook stream: BOF, `globals`, one BOUNDSHEET per sheet, EOF, then
// each sheet's BOF, records and EOF. `biff`: 8 or 5.
inline Bytes workbookStream(const std::vector<Rec>& globals, const std::vector<SheetSpec>& sheets,
                            int biff = 8) {
    const uint16_t version = biff == 8 ? 0x0600 : 0x0500;
    // The type tells the parts of the stream apart: 0x0005 for the globals, 0x0010 for a
    // worksheet, 0x0020 for a chart.
    const auto bof = [&](uint16_t type) {
        return Rec{0x0809, Data().u16(version).u16(type).u16(0x0DBB).u16(0x07CC).u32(0).u32(6)};
    };
    std::vector<Rec> head{bof(0x0005)};
    head.insert(head.end(), globals.begin(), globals.end());
    std::vector<Rec> bounds;
    for (const auto& s : sheets) {
        Data d;
        // The leading zero holds the place of the sheet's offset, which is not known until the
        // globals have been measured. It has a fixed width, so filling it in later changes no
        // size.
        d.u32(0).u8(s.visibility).u8(s.type);
        if (biff == 8) {
            d.string8(s.name, 1);
        } else {
            d.u8(static_cast<uint8_t>(s.biff5Name.size())).bytes(s.biff5Name);
        }
        bounds.push_back({0x0085, d});
    }
    size_t globalsSize = 0;
    for (const auto& r : head) globalsSize += 4 + r.data.size();
    for (const auto& r : bounds) globalsSize += 4 + r.data.size();
    globalsSize += 4;  // EOF
    Bytes sheetBytes;
    std::vector<uint32_t> offsets;
    for (const auto& s : sheets) {
        // Counted from the start of the stream to the sheet's BOF. For BIFF8 with no globals and
        // one sheet "A": BOF 20 bytes, BOUNDSHEET 13, EOF 4, so the offset is 37.
        offsets.push_back(static_cast<uint32_t>(globalsSize + sheetBytes.size()));
        appendRecord(sheetBytes, bof(s.type == 2 ? 0x0020 : 0x0010));
        for (const auto& r : s.records) appendRecord(sheetBytes, r);
        appendRecord(sheetBytes, {0x000A, {}});
    }
    Bytes out;
    for (const auto& r : head) appendRecord(out, r);
    for (size_t i = 0; i < bounds.size(); ++i) {
        // Overwrites the four placeholder bytes at the start of the payload. `bounds` and
        // `offsets` were filled in the same sheet order, so one index serves both.
        putU32(bounds[i].data.data(), offsets[i]);
        appendRecord(out, bounds[i]);
    }
    appendRecord(out, {0x000A, {}});
    out.insert(out.end(), sheetBytes.begin(), sheetBytes.end());
    return out;
}

}  // namespace varnel::xls::test
