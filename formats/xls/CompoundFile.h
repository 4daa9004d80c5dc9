// The OLE2 container of an .xls file (formats/sheet/CompoundFile.h) and its
// workbook stream (formats/xls/WorkbookFile.h).
#pragma once

#include "formats/sheet/CompoundFile.h"
#include "formats/xls/ByteSource.h"
#include "formats/xls/WorkbookFile.h"

namespace varnel::xls {

using sheet::CompoundWrite;
using sheet::readAll;
using sheet::StreamProducer;
using sheet::StreamSink;
using sheet::writeCompoundFile;

}  // namespace varnel::xls
