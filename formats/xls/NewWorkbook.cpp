// The globals of a new workbook: the records Excel itself writes for an empty
// book (fonts, styles, the two date formats of written cells), one sheet.
#include "formats/xls/BiffString.h"
#include "formats/xls/WorkbookGlobals.h"

namespace varnel::xls {

Globals freshGlobals(const std::string& sheetName, const NewStrings& strings) {
    Globals g;
    auto& out = g.records;
    {
        RawRecord bof{biff::kBof, {}};
        appendU16(bof.data, biff::kVersionBiff8);
        appendU16(bof.data, biff::kSubstreamGlobals);
        appendU16(bof.data, 0x0DBB);
        appendU16(bof.data, 0x07CC);
        appendU32(bof.data, 0);
        appendU32(bof.data, 6);
        out.push_back(std::move(bof));
    }
    out.push_back(u16Record(biff::kInterfaceHdr, 0x04B0));
    out.push_back(u16Record(biff::kMms, 0));
    out.push_back({biff::kInterfaceEnd, {}});
    {
        RawRecord access{biff::kWriteAccess, biffString("Varnel", 2)};
        access.data.resize(112, ' ');
        out.push_back(std::move(access));
    }
    out.push_back(u16Record(biff::kCodePage, 1200));
    out.push_back(u16Record(biff::kDsf, 0));
    out.push_back(u16Record(biff::kTabId, 1));
    out.push_back(u16Record(biff::kFnGroupCount, 14));
    out.push_back(u16Record(biff::kWindowProtect, 0));
    out.push_back(u16Record(biff::kProtect, 0));
    out.push_back(u16Record(biff::kPassword, 0));
    out.push_back(u16Record(biff::kProt4Rev, 0));
    out.push_back(u16Record(biff::kProt4RevPass, 0));
    out.push_back(u16Record(biff::kBackup, 0));
    out.push_back(u16Record(biff::kHideObj, 0));
    {
        RawRecord window{biff::kWindow1, {}};
        for (uint16_t v : {0, 0, 0x3A5C, 0x23BE, 0x0038, 0, 0, 1, 0x0258})
            appendU16(window.data, v);
        out.push_back(std::move(window));
    }
    out.push_back(u16Record(biff::kDateMode, 0));
    out.push_back(u16Record(biff::kPrecision, 1));
    out.push_back(u16Record(biff::kRefreshAll, 0));
    out.push_back(u16Record(biff::kBookBool, 0));
    // Five fonts (readers skip index 4, so these are fonts 0-3 and 5): 宋体
    // 11 points, the default of Chinese Excel.
    for (int i = 0; i < 5; ++i) {
        RawRecord font{biff::kFont, {}};
        appendU16(font.data, 220);
        appendU16(font.data, 0);
        appendU16(font.data, 0x7FFF);
        appendU16(font.data, 400);
        appendU16(font.data, 0);
        appendU8(font.data, 0);
        appendU8(font.data, 2);     // family: roman
        appendU8(font.data, 0x86);  // character set: GB2312
        appendU8(font.data, 0);
        const Bytes name = biffString("宋体", 1);
        font.data.insert(font.data.end(), name.begin(), name.end());
        out.push_back(std::move(font));
    }
    out.push_back(formatRecord(biff::kFirstUserFormat, kDateFormat));
    out.push_back(formatRecord(biff::kFirstUserFormat + 1, kDateTimeFormat));
    // Style XFs 0-14 as Excel writes them, then the cell XFs 15-17.
    out.push_back(xfRecord(0, 0, true, 0x00));
    for (uint16_t i = 1; i < 15; ++i)
        out.push_back(xfRecord(i <= 2 ? 1 : i <= 4 ? 2 : 0, 0, true, 0xF4));
    out.push_back(xfRecord(0, 0, false, 0x00));
    out.push_back(xfRecord(0, biff::kFirstUserFormat, false, 0x04));
    out.push_back(xfRecord(0, biff::kFirstUserFormat + 1, false, 0x04));
    {
        RawRecord style{biff::kStyle, {}};
        appendU16(style.data, 0x8000);  // built-in style, XF 0
        appendU8(style.data, 0);        // Normal
        appendU8(style.data, 0xFF);
        out.push_back(std::move(style));
    }
    out.push_back(u16Record(biff::kUseSelfs, 1));
    g.newBoundSheet = out.size();
    out.push_back(boundSheetRecord(sheetName));
    {
        RawRecord country{biff::kCountry, {}};
        appendU16(country.data, 86);
        appendU16(country.data, 86);
        out.push_back(std::move(country));
    }
    for (uint32_t i = 0; i < strings.count(); ++i)
        g.sst.append(strings.entry(i), strings.entrySize(i));
    g.sst.setCounts(strings.references(), strings.count());
    g.addSst(g.sst);
    out.push_back({biff::kEof, {}});
    return g;
}

}  // namespace varnel::xls
