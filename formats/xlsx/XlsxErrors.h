// The messages the .xlsx reader and writer give the user.
//
// They begin as the .xls library's do ("无法读取工作簿“<path>”：", "无法写入工作簿
// “<path>”："), so a user sees one wording whatever the kind of workbook.
#pragma once

#include <cstdint>
#include <string>

#include "common/Status.h"
#include "formats/sheet/WorkbookErrors.h"

namespace varnel::xlsx {

using sheet::readError;
using sheet::writeError;

namespace problem {
using sheet::problem::fromErrno;
extern const char* const kEmptyFile;
extern const char* const kNotXlsx;
extern const char* const kWebPage;
extern const char* const kXlsContent;
extern const char* const kTruncatedZip;
extern const char* const kBrokenZip;
extern const char* const kZipNotWorkbook;
extern const char* const kEncryptedEntry;
extern const char* const kUnsupportedCompression;
// An entry that would inflate past the limits.
std::string zipBomb(const std::string& entry, uint64_t size, uint64_t compressedSize);
// An entry whose directory record says it is larger than the whole file.
std::string impossibleSize(const std::string& entry, uint64_t compressedSize, uint64_t fileSize);
// An entry whose compressed data cannot be inflated (or fails its CRC).
std::string brokenEntry(const std::string& entry);
// A part whose XML is not well-formed.
std::string badXml(const std::string& entry, uint64_t line, uint64_t column);
// A part that is missing.
std::string missingPart(const std::string& entry);
}  // namespace problem

}  // namespace varnel::xlsx
