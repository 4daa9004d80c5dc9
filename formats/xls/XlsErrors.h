// The messages the .xls reader and writer give the user
// (formats/sheet/WorkbookErrors.h).
#pragma once

#include "formats/sheet/WorkbookErrors.h"

namespace varnel::xls {

using sheet::readError;
using sheet::writeError;
namespace problem = sheet::problem;

}  // namespace varnel::xls
