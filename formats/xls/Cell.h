// Cell and Area: the values and rectangles of a sheet (formats/sheet/Cell.h).
#pragma once

#include "formats/sheet/Cell.h"

namespace varnel::xls {

using sheet::Area;
using sheet::Cell;

}  // namespace varnel::xls
