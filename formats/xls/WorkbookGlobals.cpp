/*
 * Builds single records of the globals as an id and a payload; Globals::bytes() later puts the id
 * and the payload size in front of each.
 */
#include "formats/xls/WorkbookGlobals.h"

#include "formats/xls/BiffString.h"

namespace varnel::xls {

RawRecord u16Record(uint16_t id, uint16_t value) {
    RawRecord r{id, {}};
    appendU16(r.data, value);
    return r;
}

RawRecord formatRecord(uint16_t id, const char* format) {
    RawRecord r{biff::kFormat, {}};
    appendU16(r.data, id);
    const Bytes text = biffString(format, 2);
    r.data.insert(r.data.end(), text.begin(), text.end());
    return r;
}

// The fields add up to 20 bytes, the fixed size of a BIFF8 XF, so none may change its width.
RawRecord xfRecord(uint16_t fontIndex, uint16_t formatId, bool style, uint8_t usedAttributes) {
    RawRecord r{biff::kXf, {}};
    appendU16(r.data, fontIndex);
    appendU16(r.data, formatId);
    // 0xFFF5 is parent 0xFFF (none) with style bit 4 and locked bit 1.
    appendU16(r.data, style ? 0xFFF5 : 0x0001);  // locked; style XFs have no parent
    appendU8(r.data, 0x20);                      // bottom-aligned
    appendU8(r.data, 0);
    appendU8(r.data, 0);
    appendU8(r.data, usedAttributes);
    appendU32(r.data, 0);
    appendU32(r.data, 0);
    appendU16(r.data, 0x20C0);  // automatic pattern colours
    return r;
}

RawRecord boundSheetRecord(const std::string& name) {
    RawRecord r{biff::kBoundSheet, {}};
    // Must stay the first field, because Globals::bytes() overwrites the four bytes at the start
    // of the payload.
    appendU32(r.data, 0);  // patched once positions are known
    appendU8(r.data, 0);   // visible
    appendU8(r.data, 0);   // worksheet
    const Bytes text = biffString(name, 1);
    r.data.insert(r.data.end(), text.begin(), text.end());
    return r;
}

}  // namespace varnel::xls
