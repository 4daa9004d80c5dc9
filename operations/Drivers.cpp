/*
 * Makes the engine's workbook driver and text driver available by registering both with it.
 */
#include "operations/Drivers.h"

#include "engine/excel/ExcelDriver.h"
#include "engine/text/TextDriver.h"

namespace varnel::ops {

void registerDrivers() {
    engine::registerExcelDriver();
    engine::registerTextDriver();
}

}  // namespace varnel::ops
