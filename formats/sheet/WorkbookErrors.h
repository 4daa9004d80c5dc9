// The messages the workbook readers and writers give the user.
//
// Every failure names the file and says what is wrong with it, in Chinese,
// and, where the user can do something, what to do. The .xls library gives
// all of these problems; the .xlsx library begins its messages with the same
// readError / writeError and adds its own problems (formats/xlsx/XlsxErrors.h).
#pragma once

#include <cstdint>
#include <string>

#include "common/Status.h"

namespace varnel::sheet {

// "无法读取工作簿“<path>”：<problem>"
Status readError(const std::string& path, ErrorKind kind, const std::string& problem);
// "无法写入工作簿“<path>”：<problem>"
Status writeError(const std::string& path, ErrorKind kind, const std::string& problem);

// Problems shared by several places.
namespace problem {
extern const char* const kEmptyFile;
extern const char* const kNotRegular;
extern const char* const kNotWorkbook;
extern const char* const kXlsx;
extern const char* const kWebPage;
extern const char* const kOtherOfficeDocument;
extern const char* const kEncrypted;
extern const char* const kTooOld;
extern const char* const kBrokenContainer;
extern const char* const kBrokenWorkbookStream;
std::string truncatedAt(uint64_t position);
std::string damagedAt(uint64_t position);
std::string unreadableAt(uint64_t position);
// From errno of a failed open/read/write.
std::string fromErrno(int error);
}  // namespace problem

}  // namespace varnel::sheet
