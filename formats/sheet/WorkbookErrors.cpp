#include "formats/sheet/WorkbookErrors.h"

#include <cerrno>
#include <cstring>

#include "common/SystemErrors.h"

namespace varnel::sheet {

Status readError(const std::string& path, ErrorKind kind, const std::string& text) {
    return Status::error(kind, "无法读取工作簿“" + path + "”：" + text);
}

Status writeError(const std::string& path, ErrorKind kind, const std::string& text) {
    return Status::error(kind, "无法写入工作簿“" + path + "”：" + text);
}

namespace problem {

const char* const kEmptyFile = "文件是空的（0 字节），不是 Excel 工作簿。";
const char* const kNotRegular =
    "这不是普通文件（是设备、管道或套接字），不能作为工作簿。请选择一个 .xls 文件。";
const char* const kNotWorkbook = "这个文件不是 Excel 97-2003 工作簿（.xls）。";
const char* const kXlsx =
    "这是 Excel 2007 或更新版本的工作簿（.xlsx 格式），只是扩展名为 .xls。"
    "请在 Excel 或 WPS 中把它另存为“Excel 97-2003 工作簿 (*.xls)”后再试。";
const char* const kWebPage =
    "这是网页或 XML 格式的表格，只是扩展名为 .xls。"
    "请在 Excel 或 WPS 中把它另存为“Excel 97-2003 工作簿 (*.xls)”后再试。";
const char* const kOtherOfficeDocument =
    "这是 Office 文档，但里面没有 Excel 工作簿（可能是 Word 或 PowerPoint 文件）。";
const char* const kEncrypted =
    "工作簿设有打开密码（已加密），无法读取。请在 Excel 中打开它，去掉密码后保存，再试一次。";
const char* const kTooOld =
    "这是 Excel 4.0 或更早版本的工作簿，不能读取。"
    "请在 Excel 中把它另存为“Excel 97-2003 工作簿 (*.xls)”后再试。";
const char* const kBrokenContainer = "文件已损坏（复合文档的结构无效），无法打开。";
const char* const kBrokenWorkbookStream =
    "这是一个已损坏的工作簿：工作簿数据的存放位置记录有误（扇区链循环或长度不可能），无法打开。";

std::string truncatedAt(uint64_t position) {
    return "文件不完整（工作簿数据在第 " + std::to_string(position) +
           " 字节处中断），可能没有复制或下载完整。";
}

std::string damagedAt(uint64_t position) {
    return "文件已损坏（工作簿数据第 " + std::to_string(position) + " 字节处的记录无效）。";
}

std::string unreadableAt(uint64_t position) {
    return "文件已损坏（工作簿数据第 " + std::to_string(position) + " 字节处无法读出）。";
}

std::string fromErrno(int error) {
    switch (error) {
        case ENOENT:
            return "文件或文件夹不存在。";
        case EACCES:
        case EPERM:
            return "没有访问这个文件的权限。";
        case EISDIR:
            return "这是一个文件夹，不是文件。";
        case ENOSPC:
            return "磁盘空间不足。";
        case EROFS:
            return "磁盘是只读的。";
        case EDQUOT:
            return "磁盘配额已用完。";
        default:
            break;
    }
    return systemErrorText(error) + "。";
}

}  // namespace problem

}  // namespace varnel::sheet
