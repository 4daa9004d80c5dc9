// ByteSource: random access to the bytes of one workbook stream
// (formats/sheet/ByteSource.h).
#pragma once

#include "formats/sheet/ByteSource.h"

namespace varnel::xls {

using sheet::ByteSource;
using sheet::MemorySource;

}  // namespace varnel::xls
