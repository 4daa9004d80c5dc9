// varnel-cli: a thin command line over the libraries (see Subcommands.h).
#include <iostream>
#include <new>

#include "cli/Subcommands.h"

int main(int argc, char** argv) {
    std::vector<std::string> words(argv + 1, argv + argc);
    varnel::cli::registerDrivers();
    // Memory running out anywhere ends the command like any failed job: the
    // private work folder goes as the stack unwinds, and the exit code is 1.
    try {
        return varnel::cli::runCommandLine(words, std::cout, std::cerr);
    } catch (const std::bad_alloc&) {
        std::cerr << "varnel-cli: 内存不足，语句没有执行完。请关闭其他程序后重试。\n";
        return 1;
    }
}
