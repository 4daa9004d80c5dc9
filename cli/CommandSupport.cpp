/*
 * Turns the outcome of a subcommand into messages and an exit code, and checks small option
 * values. Messages go to args.err and help to args.out, which keeps standard output for data. The
 * functions hold no state; printHelp and finish return kOk once outputReached confirms the output.
 */
#include "cli/CommandSupport.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <ostream>

namespace varnel::cli {

int usageError(const Args& args, const std::string& message, const std::string& command) {
    args.err << "varnel-cli: " << message << "（用法见 varnel-cli "
             << (command.empty() ? "" : command + " ") << "--help）\n";
    return kUsage;
}

int fail(const Args& args, const Status& status) {
    args.err << "varnel-cli: " << status.message() << "\n";
    return kFailed;
}

void note(const Args& args, const std::string& text) {
    args.err << "varnel-cli: " << text << "\n";
}

int printHelp(const Args& args, const char* help) {
    args.out << help;
    return outputReached(args) ? kOk : kFailed;
}

bool wantsHelp(const std::vector<std::string>& words) {
    for (const std::string& w : words) {
        if (w == "--") return false;
        if (w == "--help" || w == "-h") return true;
    }
    return false;
}

int finish(const Args& args) {
    return outputReached(args) ? kOk : kFailed;
}

bool watched(const Args& args) {
    // Any stream other than std::cerr counts as unwatched, even when descriptor 2 is a terminal.
    return &args.err == &std::cerr && ::isatty(STDERR_FILENO);
}

bool isCount(const std::string& text) {
    // At most six digits, so 999999 passes and 1000000 does not.
    if (text.empty() || text.size() > 6) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

std::optional<char> delimiterOf(const std::string& text) {
    if (text == "tab" || text == "TAB" || text == "\\t" || text == "\t") return '\t';
    if (text.size() != 1) return std::nullopt;
    const char c = text[0];
    // Refuses spaces, control characters, quotes, parentheses and non-ASCII bytes.
    if (c <= ' ' || c > '~' || c == '"' || c == ')' || c == '(') return std::nullopt;
    return c;
}

}  // namespace varnel::cli
