// varnel-cli: a thin command line over the libraries (see Subcommands.h).
#include <iostream>

#include "cli/Subcommands.h"

int main(int argc, char** argv) {
    std::vector<std::string> words(argv + 1, argv + argc);
    varnel::cli::registerDrivers();
    return varnel::cli::runCommandLine(words, std::cout, std::cerr);
}
