// varnel-cli: a thin command line over the libraries (see Subcommands.h).
// Here only what a process has once: the terminal's encoding, the clean-up
// on an interrupt, the sweep of run folders left by processes that died, and
// memory running out.
#include <sys/stat.h>

#include <iostream>
#include <memory>
#include <new>
#include <optional>

#include "cli/LocaleText.h"
#include "cli/RunFolder.h"
#include "cli/Subcommands.h"

namespace {

// Whether a word stays as its bytes: a file name that exists as given, or
// the output file's name (file names are bytes on disk, whatever the
// terminal's encoding).
bool keptAsBytes(const std::vector<std::string>& words, std::size_t i) {
    struct stat st {};
    if (::stat(words[i].c_str(), &st) == 0) return true;
    if (words[i].rfind("--output=", 0) == 0) return true;
    return i > 0 && (words[i - 1] == "-o" || words[i - 1] == "--output");
}

}  // namespace

int main(int argc, char** argv) {
    using namespace varnel::cli;
    cleanUpOnInterrupt();
    sweepStaleRunFolders(runFolderParent());
    std::vector<std::string> words(argv + 1, argv + argc);
    // A terminal in another encoding (GBK) gets its own: arguments in,
    // messages and output out.
    const std::string charset = terminalCharset();
    std::optional<CharsetBuffer> out, err;
    if (!charset.empty()) {
        for (std::size_t i = 0; i < words.size(); ++i)
            if (!keptAsBytes(words, i)) words[i] = toUtf8(words[i], charset);
        out.emplace(std::cout.rdbuf(), charset);
        err.emplace(std::cerr.rdbuf(), charset);
    }
    std::streambuf* const coutBuffer = std::cout.rdbuf();
    std::streambuf* const cerrBuffer = std::cerr.rdbuf();
    if (out) std::cout.rdbuf(&*out);
    if (err) std::cerr.rdbuf(&*err);
    registerDrivers();
    // Memory running out anywhere ends the command like any failed job: the
    // private work folder goes as the stack unwinds, and the exit code is 1.
    int code = 1;
    try {
        code = runCommandLine(words, std::cout, std::cerr);
    } catch (const std::bad_alloc&) {
        std::cerr << "varnel-cli: 内存不足，语句没有执行完。请关闭其他程序后重试。\n";
    }
    std::cout.flush();
    std::cerr.flush();
    std::cout.rdbuf(coutBuffer);
    std::cerr.rdbuf(cerrBuffer);
    return code;
}
