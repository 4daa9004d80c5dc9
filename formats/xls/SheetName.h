// The names Excel can take for a sheet.
#pragma once

#include <string>

#include "common/Status.h"

namespace varnel::xls {

// Ok when Excel can take `name` (UTF-8) as a sheet name: 1 to 31
// characters, none of : \ / ? * [ ], not starting or ending with ', not
// "History". Otherwise the message says what is wrong.
Status checkSheetName(const std::string& name);

}  // namespace varnel::xls
