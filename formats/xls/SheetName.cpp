#include "formats/xls/SheetName.h"

#include "formats/xls/BiffRecords.h"
#include "formats/xls/TextCodec.h"

namespace varnel::xls {

Status checkSheetName(const std::string& name) {
    const auto bad = [&](const std::string& why) {
        return Status::error(ErrorKind::Invalid, "工作表名“" + name + "”不能使用：" + why);
    };
    const std::u16string units = utf8ToUtf16(name);
    if (units.empty()) return Status::error(ErrorKind::Invalid, "工作表名不能为空。");
    if (units.size() > biff::kMaxSheetNameChars) return bad("Excel 的工作表名最多 31 个字符。");
    for (char16_t c : units) {
        if (c < 0x20) return bad("含有控制字符。");
        if (c == u':' || c == u'\\' || c == u'/' || c == u'?' || c == u'*' || c == u'[' ||
            c == u']') {
            return bad("工作表名不能含有 : \\ / ? * [ ] 这些字符。");
        }
        if (c == 0xFFFD) return bad("含有无效的字符。");
    }
    if (units.front() == u'\'' || units.back() == u'\'')
        return bad("工作表名不能以单引号开头或结尾。");
    if (foldSheetName(units) == u"HISTORY") return bad("“History”是 Excel 保留的名称。");
    return Status::ok();
}

}  // namespace varnel::xls
