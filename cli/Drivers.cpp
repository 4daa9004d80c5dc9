// The external-table drivers of varnel-cli, registered as the program does at
// start.
#include "cli/Subcommands.h"
#include "engine/excel/ExcelDriver.h"
#include "engine/text/TextDriver.h"

namespace varnel::cli {

void registerDrivers() {
    engine::registerExcelDriver();
    engine::registerTextDriver();
}

}  // namespace varnel::cli
