/*
 * Supplies the Chinese reasons that complete the errors shown when a workbook cannot be read.
 * Fixed reasons are constants, and the functions build in an entry name and figures taken from the
 * archive. None of the texts names the workbook file itself, because readError() puts its path in
 * front.
 */
#include "formats/xlsx/XlsxErrors.h"

namespace varnel::xlsx::problem {

const char* const kEmptyFile = "文件是空的（0 字节），不是 Excel 工作簿。";
const char* const kNotXlsx = "这个文件不是 Excel 工作簿（.xlsx）。";
const char* const kWebPage =
    "这是网页或 XML 格式的表格，只是扩展名为 .xlsx。"
    "请在 Excel 或 WPS 中把它另存为“Excel 工作簿 (*.xlsx)”后再试。";
const char* const kXlsContent =
    "这是 Excel 97-2003 工作簿（.xls 格式），只是扩展名为 .xlsx。请把扩展名改为 .xls 后再试。";
// Chosen for libzip's ZIP_ER_NOZIP, when no directory can be found at the end of the archive.
const char* const kTruncatedZip = "文件不完整（压缩包末尾的目录缺失），可能没有复制或下载完整。";
const char* const kBrokenZip = "文件已损坏（压缩包的结构无效），无法打开。";
const char* const kZipNotWorkbook =
    "这是 zip 压缩文件，但里面没有 Excel 工作簿（可能是 Word 或 PowerPoint 文档，或普通压缩包）。";
const char* const kEncryptedEntry = "压缩包中的部件设有密码（已加密），无法读取。";
const char* const kUnsupportedCompression =
    "压缩包使用了不支持的压缩方式。请在 Excel 中打开并重新保存后再试。";

std::string zipBomb(const std::string& entry, uint64_t size, uint64_t compressedSize) {
    return "文件中的“" + entry + "”解压后有 " + std::to_string(size) + " 字节（压缩后只有 " +
           std::to_string(compressedSize) +
           " 字节），超出了工作簿可能的大小，可能是恶意构造的压缩炸弹，已拒绝读取。";
}

std::string impossibleSize(const std::string& entry, uint64_t compressedSize, uint64_t fileSize) {
    return "文件已损坏（压缩包目录说“" + entry + "”压缩后有 " + std::to_string(compressedSize) +
           " 字节，整个文件却只有 " + std::to_string(fileSize) + " 字节），已拒绝读取。";
}

std::string brokenEntry(const std::string& entry) {
    return "文件已损坏（压缩包中的“" + entry + "”无法解压），可能没有复制或下载完整。";
}

// The numbers are printed as given, so callers pass a line and a column that both count from 1.
std::string badXml(const std::string& entry, uint64_t line, uint64_t column) {
    return "文件已损坏（“" + entry + "”第 " + std::to_string(line) + " 行第 " +
           std::to_string(column) + " 列的 XML 内容无效）。";
}

std::string missingPart(const std::string& entry) {
    return "文件已损坏（缺少工作簿的部件“" + entry + "”）。";
}

}  // namespace varnel::xlsx::problem
