// Dates in a workbook: day serial numbers and date formats
// (formats/sheet/DateSerial.h).
#pragma once

#include "formats/sheet/DateSerial.h"

namespace varnel::xls {

using sheet::dateTextToSerial;
using sheet::isBuiltInDateFormat;
using sheet::isDateFormatString;
using sheet::k1904Offset;
using sheet::serialToDateText;

}  // namespace varnel::xls
