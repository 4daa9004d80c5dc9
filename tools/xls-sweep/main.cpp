// xls-sweep: attacks the workbook reader and writer with damaged copies of a
// seed workbook, the way a user's broken files would.
//
//   xls-sweep SEED.xls [COUNT [RANDOM_SEED [SECONDS]]]
//
// Each of COUNT mutations of SEED.xls (bit flips, overwritten runs, cuts, and
// record-aware changes to the workbook stream: a record's length or id, a
// byte of its data, a record repeated or dropped) is written to a scratch
// file, then, in a child process limited to SECONDS (default 10):
//   1. read whole: every sheet, every cell;
//   2. given a new sheet through the writer.
// It reports each crash (a signal), each hang (past the time limit) and each
// change to a file that should not change: reading must leave the file as
// it was, a refused new sheet must leave it as it was, and an added sheet
// must leave every sheet that read before reading the same, with the new
// sheet last. The run exits 1 when any of these happened.
//
//   cmake --build build --target xls-sweep
//   build/tools/xls-sweep tests/xls/data/names.xls 2800 1
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "formats/xls/CompoundFile.h"
#include "formats/xls/SheetReader.h"
#include "formats/xls/SheetWriter.h"
#include "formats/xls/Workbook.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using namespace varnel::xls;
using varnel::Status;

namespace {

// Exit codes of the child.
enum Outcome : int {
    kFine = 0,
    kReadChangedFile = 10,
    kRefusedWriteChangedFile = 11,
    kAddedSheetChangedOthers = 12,
    kAddedSheetMissing = 13,
};

Bytes readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

std::string show(const Cell& c) {
    switch (c.kind) {
        case Cell::Kind::Empty:
            return "";
        case Cell::Kind::Text:
        case Cell::Kind::Error:
            return "T" + c.text;
        default:
            return "N" + std::to_string(c.number);
    }
}

// Every sheet's cells as text, one entry a sheet ("" for a sheet that fails
// to read); empty when the workbook does not open.
std::vector<std::string> dump(const fs::path& path, bool& opened) {
    std::vector<std::string> sheets;
    auto book = Workbook::open(path.string());
    opened = book.isOk();
    if (!book) return sheets;
    for (size_t i = 0; i < (*book)->sheets().size(); ++i) {
        std::string text = (*book)->sheets()[i].name + "\n";
        auto reader = SheetReader::open(**book, i);
        if (!reader) {
            sheets.push_back("");
            continue;
        }
        std::vector<Cell> row;
        bool ok = true;
        for (;;) {
            auto more = (*reader)->next(row);
            if (!more) {
                ok = false;
                break;
            }
            if (!*more) break;
            for (const Cell& c : row) text += show(c) + "|";
            text += "\n";
        }
        sheets.push_back(ok ? text : "");
    }
    return sheets;
}

int attack(const fs::path& file) {
    const Bytes before = readFile(file);
    bool opened = false;
    const std::vector<std::string> sheets = dump(file, opened);
    if (readFile(file) != before) return kReadChangedFile;

    Status added;
    {
        auto writer = SheetWriter::create(file.string(), "新表");
        if (!writer) {
            added = writer.status();
        } else {
            for (int r = 0; r < 3 && added; ++r)
                added = (*writer)->writeRow(
                    {Cell::ofText("行" + std::to_string(r)), Cell::ofNumber(r)});
            if (added) added = (*writer)->finish();
        }
    }
    if (!added) return readFile(file) == before ? kFine : kRefusedWriteChangedFile;
    bool reopened = false;
    const std::vector<std::string> after = dump(file, reopened);
    if (!reopened || after.size() != sheets.size() + 1 || after.back().rfind("新表\n", 0) != 0)
        return kAddedSheetMissing;
    for (size_t i = 0; i < sheets.size(); ++i)
        if (!sheets[i].empty() && sheets[i] != after[i]) return kAddedSheetChangedOthers;
    return kFine;
}

// The records of a bare workbook stream: offsets of their headers.
std::vector<size_t> records(const Bytes& stream) {
    std::vector<size_t> at;
    for (size_t p = 0; p + 4 <= stream.size();) {
        at.push_back(p);
        p += 4 + (stream[p + 2] | (stream[p + 3] << 8));
    }
    return at;
}

Bytes mutate(const Bytes& file, const Bytes& stream, std::mt19937_64& random) {
    auto pick = [&](size_t n) { return n ? static_cast<size_t>(random() % n) : 0; };
    Bytes b = file;
    switch (random() % 4) {
        case 0:  // a few bit flips
            for (size_t k = 1 + pick(8); k > 0 && !b.empty(); --k)
                b[pick(b.size())] ^= 1u << pick(8);
            break;
        case 1: {  // a run overwritten with one value
            if (b.empty()) break;
            const size_t at = pick(b.size());
            const size_t len = std::min(b.size() - at, 1 + pick(64));
            const uint8_t value = static_cast<uint8_t>(random());
            for (size_t i = 0; i < len; ++i) b[at + i] = value;
            break;
        }
        case 2:  // cut
            b.resize(pick(b.size()));
            break;
        default: {  // record-aware, on the bare workbook stream
            b = stream;
            const std::vector<size_t> at = records(b);
            if (at.empty()) break;
            const size_t r = at[pick(at.size())];
            const size_t size = b[r + 2] | (b[r + 3] << 8);
            switch (random() % 5) {
                case 0:  // length
                    b[r + 2] = static_cast<uint8_t>(random());
                    break;
                case 1:  // id
                    b[r] = static_cast<uint8_t>(random());
                    break;
                case 2:  // a byte of the data
                    if (size && r + 4 + size <= b.size())
                        b[r + 4 + pick(size)] = static_cast<uint8_t>(random());
                    break;
                case 3:  // repeated
                    if (r + 4 + size <= b.size())
                        b.insert(b.begin() + static_cast<std::ptrdiff_t>(r),
                                 b.begin() + static_cast<std::ptrdiff_t>(r),
                                 b.begin() + static_cast<std::ptrdiff_t>(r + 4 + size));
                    break;
                default:  // dropped
                    if (r + 4 + size <= b.size())
                        b.erase(b.begin() + static_cast<std::ptrdiff_t>(r),
                                b.begin() + static_cast<std::ptrdiff_t>(r + 4 + size));
                    break;
            }
        }
    }
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: xls-sweep SEED.xls [COUNT [RANDOM_SEED [SECONDS]]]\n");
        return 2;
    }
    const fs::path seedPath = argv[1];
    const long count = argc > 2 ? std::atol(argv[2]) : 1000;
    std::mt19937_64 random(argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1);
    const unsigned seconds = argc > 4 ? static_cast<unsigned>(std::atoi(argv[4])) : 10;

    const Bytes seed = readFile(seedPath);
    Bytes stream;
    if (auto file = openWorkbookFile(seedPath.string()); file && file->stream)
        readAll(*file->stream, stream);
    if (seed.empty() || stream.empty()) {
        std::fprintf(stderr, "xls-sweep: %s is no readable workbook\n", seedPath.c_str());
        return 2;
    }
    const fs::path scratch =
        fs::temp_directory_path() / ("xls-sweep-" + std::to_string(::getpid()));
    fs::create_directories(scratch);

    long crashes = 0, hangs = 0, changes = 0, fine = 0;
    for (long i = 0; i < count; ++i) {
        const fs::path file = scratch / "m.xls";
        const Bytes mutant = mutate(seed, stream, random);
        writeFile(file, mutant);
        const pid_t child = ::fork();
        if (child < 0) return 2;
        if (child == 0) {
            ::alarm(seconds);
            std::_Exit(attack(file));
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        std::string what;
        if (WIFSIGNALED(status)) {
            if (WTERMSIG(status) == SIGALRM) {
                ++hangs;
                what = "hang";
            } else {
                ++crashes;
                what = "crash (signal " + std::to_string(WTERMSIG(status)) + ")";
            }
        } else if (WEXITSTATUS(status) != kFine) {
            ++changes;
            what = "file changed or sheet lost (code " + std::to_string(WEXITSTATUS(status)) + ")";
        } else {
            ++fine;
        }
        if (!what.empty()) {
            const fs::path kept =
                scratch.parent_path() / ("xls-sweep-case-" + std::to_string(i) + ".xls");
            writeFile(kept, mutant);
            std::printf("mutation %ld: %s; input kept as %s\n", i, what.c_str(), kept.c_str());
        }
        fs::remove_all(scratch);
        fs::create_directories(scratch);
    }
    fs::remove_all(scratch);
    std::printf(
        "xls-sweep: %ld mutations of %s: %ld fine, %ld crashes, %ld hangs, %ld changed files\n",
        count, seedPath.c_str(), fine, crashes, hangs, changes);
    return crashes || hangs || changes ? 1 : 0;
}
