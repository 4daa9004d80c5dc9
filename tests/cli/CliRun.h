// What the command-line tests share: running varnel-cli in the test's own
// process with its streams caught, and shell commands for the tools that
// make or read fixture files (python3, iconv, localedef).
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cli/Subcommands.h"

namespace varnel::test {

struct Outcome {
    int code;
    std::string out, err;
};

// Runs a command line as varnel-cli would, with `input` as standard input.
inline Outcome run(std::vector<std::string> words, const std::string& input = "") {
    std::ostringstream out, err;
    std::istringstream in(input);
    const int code = cli::runCommandLine(words, out, err, &in);
    return {code, out.str(), err.str()};
}

inline std::string shellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs a shell command line; gives its standard output and its exit code
// (-1 when it did not exit by itself).
inline std::pair<std::string, int> shell(const std::string& line) {
    std::string out;
    int status = -1;
    if (FILE* pipe = popen(line.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        status = pclose(pipe);
    }
    return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// The standard output of a shell command line.
inline std::string command(const std::string& line) {
    return shell(line).first;
}

}  // namespace varnel::test
