// The names Excel can take for a sheet (formats/sheet/SheetName.h).
#pragma once

#include "formats/sheet/SheetName.h"

namespace varnel::xls {

using sheet::checkSheetName;

}  // namespace varnel::xls
