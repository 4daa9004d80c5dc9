// Which kind of workbook a path holds, for the Excel driver and the
// catalogue.
//
// A file that exists is taken for what its first bytes say: a zip package
// (PK\3\4) is an .xlsx workbook, an OLE2 compound file an .xls workbook
// (an encrypted .xlsx is an OLE2 file too: the .xls reader names it as
// such), whatever the extension. A file that does not exist yet (an export
// target), is empty or is something else goes by its name: .xlsx or .xlsm
// (any case) is an .xlsx workbook, anything else .xls; the reader of that kind
// then says what is wrong with it.
#pragma once

#include <string>

namespace varnel::engine::excel {

enum class WorkbookFormat { Xls, Xlsx };

WorkbookFormat workbookFormatOf(const std::string& path);

}  // namespace varnel::engine::excel
