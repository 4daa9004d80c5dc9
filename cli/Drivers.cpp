// The external-table drivers of varnel-cli. The Excel 8.0 and Text drivers
// register here once they exist, exactly as the program does at start:
//   engine::DriverRegistry::instance().add("Excel 8.0", std::make_shared<...>());
#include "cli/Subcommands.h"
#include "engine/Driver.h"

namespace varnel::cli {

void registerDrivers() {}

}  // namespace varnel::cli
