// The workbook stream of an .xls file: in its OLE2 container
// (formats/sheet/CompoundFile.h) or, in a file that is no compound file, the
// whole file when it is a bare BIFF5/8 stream. Any other file is recognised
// for what it is (.xlsx, web page, Excel 2-4 workbook, empty ...) and
// refused with a message.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/Status.h"
#include "formats/sheet/CompoundFile.h"

namespace varnel::xls {

using sheet::WorkbookFile;

// Errors name `path`. The file stays open (through the stream) until the
// WorkbookFile is destroyed.
Result<WorkbookFile> openWorkbookFile(const std::string& path);
// The same for the bytes of a file (tests, the fuzzer); `displayName` goes
// into messages.
Result<WorkbookFile> openWorkbookBytes(std::vector<uint8_t> bytes, const std::string& displayName);

}  // namespace varnel::xls
