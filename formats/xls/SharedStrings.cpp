#include "formats/xls/SharedStrings.h"

#include <algorithm>

#include "formats/xls/TextCodec.h"

namespace varnel::xls {

namespace {

// Moves the cursor's segment forward to the one holding `position`.
void settle(const ContinuedData& data, ContinuedCursor& c) {
    while (c.segment + 1 < data.segmentEnds.size() && c.position > data.segmentEnds[c.segment]) {
        ++c.segment;
    }
}

bool skip(const ContinuedData& data, ContinuedCursor& c, size_t count) {
    if (count > data.data.size() - c.position) return false;
    c.position += count;
    settle(data, c);
    return true;
}

}  // namespace

bool readContinuedString(const ContinuedData& data, ContinuedCursor& c, std::string& out,
                         int countSize) {
    const Bytes& d = data.data;
    const size_t headerSize = static_cast<size_t>(countSize) + 1;
    if (c.position > d.size() || d.size() - c.position < headerSize) return false;
    size_t remaining = countSize == 2 ? getU16(&d[c.position]) : d[c.position];
    const uint8_t flags = d[c.position + countSize];
    if (!skip(data, c, headerSize)) return false;
    size_t runs = 0;
    size_t phonetic = 0;
    if (flags & 0x08) {
        if (d.size() - c.position < 2) return false;
        runs = getU16(&d[c.position]);
        skip(data, c, 2);
    }
    if (flags & 0x04) {
        if (d.size() - c.position < 4) return false;
        phonetic = getU32(&d[c.position]);
        skip(data, c, 4);
    }
    bool wide = flags & 0x01;
    while (remaining > 0) {
        size_t end = c.segment < data.segmentEnds.size() ? data.segmentEnds[c.segment] : d.size();
        if (c.position >= end) {
            // The characters go on in the next record, behind a new flags byte.
            if (c.segment + 1 >= data.segmentEnds.size() || c.position >= d.size()) return false;
            ++c.segment;
            end = data.segmentEnds[c.segment];
            wide = d[c.position] & 0x01;
            ++c.position;
            if (c.position >= end) return false;  // an empty continuation cannot make progress
        }
        const size_t width = wide ? 2 : 1;
        const size_t here = std::min(remaining, (end - c.position) / width);
        if (here == 0) return false;  // half a 16-bit character before the record's end
        if (wide) {
            appendUtf16leAsUtf8(out, &d[c.position], here);
        } else {
            appendLatin1AsUtf8(out, &d[c.position], here);
        }
        c.position += here * width;
        remaining -= here;
    }
    settle(data, c);
    if (!skip(data, c, runs * 4)) return false;
    if (!skip(data, c, phonetic)) return false;
    return true;
}

SharedStringTable parseSharedStrings(const ContinuedData& sst, bool wantPlacements) {
    SharedStringTable table;
    const Bytes& d = sst.data;
    table.starts.push_back(0);
    if (d.size() < 8) {
        table.complete = false;
        return table;
    }
    table.declaredTotal = getU32(&d[0]);
    table.declaredUnique = getU32(&d[4]);
    // Never trust a count for an allocation: each string takes 3 bytes at least.
    table.starts.reserve(std::min<size_t>(table.declaredUnique, d.size() / 3) + 1);
    table.text.reserve(d.size() + d.size() / 4);
    ContinuedCursor c;
    c.position = 8;
    table.end = 8;
    settle(sst, c);
    for (uint32_t i = 0; i < table.declaredUnique; ++i) {
        if (c.position >= d.size()) {
            table.complete = false;
            break;
        }
        if (wantPlacements) {
            // A string that starts right at a record's end starts in the next one.
            ContinuedCursor at = c;
            if (at.segment < sst.segmentEnds.size() && at.position >= sst.segmentEnds[at.segment] &&
                at.segment + 1 < sst.segmentEnds.size()) {
                ++at.segment;
            }
            table.placements.push_back(
                {static_cast<uint32_t>(at.segment),
                 static_cast<uint32_t>(at.position - sst.segmentStart(at.segment))});
        }
        const size_t before = table.text.size();
        if (!readContinuedString(sst, c, table.text, 2)) {
            table.text.resize(before);
            if (wantPlacements) table.placements.pop_back();
            table.complete = false;
            break;
        }
        table.starts.push_back(static_cast<uint32_t>(table.text.size()));
    }
    table.end = c.position;
    return table;
}

}  // namespace varnel::xls
