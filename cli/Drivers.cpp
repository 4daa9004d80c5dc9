// The external-table drivers of varnel-cli, registered as the program does at
// start.
#include "operations/Drivers.h"

#include "cli/Subcommands.h"

namespace varnel::cli {

void registerDrivers() {
    ops::registerDrivers();
}

}  // namespace varnel::cli
