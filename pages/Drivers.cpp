/*
 * Registers the Excel and text drivers with the engine in one call.
 */
#include "pages/Drivers.h"

#include "engine/excel/ExcelDriver.h"
#include "engine/text/TextDriver.h"

namespace varnel::pages {

void registerDrivers() {
    engine::registerExcelDriver();
    engine::registerTextDriver();
}

}  // namespace varnel::pages
