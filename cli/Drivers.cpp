// The external-table drivers of varnel-cli, registered as the program does at
// start.
#include "cli/Subcommands.h"
#include "operations/Drivers.h"

namespace varnel::cli {

void registerDrivers() {
    ops::registerDrivers();
}

}  // namespace varnel::cli
