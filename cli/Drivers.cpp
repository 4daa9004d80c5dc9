// The external-table drivers of varnel-cli, registered as the program does at
// start, and the subcommands the drivers bring.
#include "cli/Subcommands.h"
#include "engine/excel/SheetsCommand.h"
#include "operations/Drivers.h"

namespace varnel::cli {

void registerDrivers() {
    ops::registerDrivers();
}

int runSheets(const Args& args) {
    return engine::excel::runSheetsCommand(args.words, args.out, args.err);
}

}  // namespace varnel::cli
