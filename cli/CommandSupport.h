// What every subcommand shares: exit codes, the one-line usage error, the
// failure message, --help detection, and whether a person watches.
//
// Every message begins with "varnel-cli: "; a usage error is one line that
// names the fault and the help to read, and exits 2.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/Subcommands.h"
#include "common/Json.h"
#include "common/Progress.h"
#include "common/Status.h"

namespace varnel::cli {

// Exit codes of every subcommand.
constexpr int kOk = 0, kFailed = 1, kUsage = 2;

// "varnel-cli: <message>（用法见 varnel-cli <command> --help）", exit 2.
int usageError(const Args& args, const std::string& message, const std::string& command);

// "varnel-cli: <message>", exit 1.
int fail(const Args& args, const Status& status);

// A note for the user on standard error: "varnel-cli: <text>".
void note(const Args& args, const std::string& text);

// Prints `help` on standard output and exits 0 (1 when it cannot be written).
int printHelp(const Args& args, const char* help);

// True when the words ask for help (-h or --help before a "--").
bool wantsHelp(const std::vector<std::string>& words);

// The data went out: a failed write to standard output is a failed job.
int finish(const Args& args);

// True when a person watches standard error: steps and progress are shown.
bool watched(const Args& args);

// A progress listener that says nothing: it hears table two's reading on
// its thread while table one's line is on the terminal.
class QuietCount : public ProgressListener {
  public:
    void progress(ProgressPhase, long long) override {}
};

// True when a number given on the command line is a whole number >= 0.
bool isCount(const std::string& text);
// The delimiter an option names: one character, or "tab".
std::optional<char> delimiterOf(const std::string& text);

}  // namespace varnel::cli
