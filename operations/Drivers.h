// Registers the engine's drivers for workbooks ("Excel 8.0") and text files
// ("Text"). The program calls it once at start; calling it again is harmless.
#pragma once

namespace varnel::ops {

void registerDrivers();

}  // namespace varnel::ops
