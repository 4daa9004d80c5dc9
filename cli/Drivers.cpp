// The external-table drivers of varnel-cli, registered as the program does at
// start, and the subcommands the drivers bring.
#include "cli/Subcommands.h"
#include "engine/excel/ExcelDriver.h"
#include "engine/excel/SheetsCommand.h"
#include "engine/text/TextDriver.h"

namespace varnel::cli {

void registerDrivers() {
    engine::registerExcelDriver();
    engine::registerTextDriver();
}

int runSheets(const Args& args) {
    return engine::excel::runSheetsCommand(args.words, args.out, args.err);
}

}  // namespace varnel::cli
