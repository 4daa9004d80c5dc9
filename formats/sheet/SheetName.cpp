#include "formats/sheet/SheetName.h"

#include "formats/sheet/Utf16.h"

namespace varnel::sheet {

char16_t foldSheetNameChar(char16_t c) {
    if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 32);
    if (c < 0xE0) return c;
    if (c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 32);                  // Latin-1
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return static_cast<char16_t>(c - 32);  // Greek
    if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 32);                // Cyrillic
    if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 80);
    if (c >= 0xFF41 && c <= 0xFF5A) return static_cast<char16_t>(c - 32);  // full-width
    return c;
}

std::u16string foldSheetName(std::u16string_view name) {
    std::u16string out(name);
    for (auto& c : out) c = foldSheetNameChar(c);
    return out;
}

Status checkSheetName(const std::string& name) {
    const auto bad = [&](const std::string& why) {
        return Status::error(ErrorKind::Invalid, "工作表名“" + name + "”不能使用：" + why);
    };
    const std::u16string units = utf8ToUtf16(name);
    if (units.empty()) return Status::error(ErrorKind::Invalid, "工作表名不能为空。");
    if (units.size() > kMaxSheetNameChars) return bad("Excel 的工作表名最多 31 个字符。");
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

}  // namespace varnel::sheet
