// The subcommands of varnel-cli. Each is a function from its arguments (the
// words after its name) and the standard streams to an exit code:
//   0 success, 1 the work failed (message on stderr), 2 usage error.
//
// To add one: write cli/<Name>Command.cpp with `int run<Name>(const Args&)`,
// declare it below, add a row to kSubcommands in Subcommands.cpp and the
// file to cli/CMakeLists.txt.
#pragma once

#include <iosfwd>
#include <istream>
#include <string>
#include <vector>

namespace varnel::cli {

struct Args {
    std::vector<std::string> words;  // after the subcommand's name
    std::ostream& out;
    std::ostream& err;
    std::istream* in = nullptr;  // standard input ("-" as an input file); nullptr: std::cin
};

struct Subcommand {
    const char* name;
    const char* usage;    // one line: "sql 数据库 语句..."
    const char* summary;  // one line, what it does
    const char* help;     // the whole --help text
    int (*run)(const Args& args);
};

// Runs the command line (argv without the program name). `in` is standard
// input (nullptr: std::cin).
int runCommandLine(const std::vector<std::string>& words, std::ostream& out, std::ostream& err,
                   std::istream* in = nullptr);

// The --help texts of the subcommands.
extern const char* const kSqlHelp;
extern const char* const kSheetsHelp;
extern const char* const kCompareHelp;
extern const char* const kDedupHelp;
extern const char* const kReconcileHelp;

// Flushes the output stream and says whether everything written reached it.
// On a failure (a full disk, a closed pipe) the message goes to the error
// stream and the result is false: the command then exits 1, never 0.
bool outputReached(const Args& args);

int runSql(const Args& args);
int runSheets(const Args& args);
int runCompare(const Args& args);
int runDedup(const Args& args);
int runReconcile(const Args& args);

// Registers the external-table drivers the program has (Excel, Text).
void registerDrivers();

}  // namespace varnel::cli
