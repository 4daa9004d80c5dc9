// Reading strings that run over CONTINUE records, and the shared string
// table (SST) built from them.
//
// A record longer than 8,224 bytes goes on in CONTINUE records. When the
// characters of a string cross into a CONTINUE record, that record starts
// with a new flags byte whose bit 0 says whether the characters go on as
// 8-bit or 16-bit; the width may switch there. Everything else (string
// headers, rich-text runs, phonetic blocks) simply goes on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/xls/ByteOrder.h"

namespace varnel::xls {

// The data of a record followed by that of its CONTINUE records.
struct ContinuedData {
    Bytes data;
    std::vector<size_t> segmentEnds;  // where each record's data ends in `data`

    void append(const uint8_t* bytes, size_t count) {
        data.insert(data.end(), bytes, bytes + count);
        segmentEnds.push_back(data.size());
    }
    size_t segmentStart(size_t segment) const {
        return segment == 0 ? 0 : segmentEnds[segment - 1];
    }
};

// A cursor into ContinuedData.
struct ContinuedCursor {
    size_t position = 0;
    size_t segment = 0;  // the segment `position` lies in (or whose end it is at)
};

// Reads a BIFF8 unicode string at the cursor: a character count of
// `countSize` (1 or 2) bytes, flags, [run count] [phonetic size],
// characters, [runs] [phonetic block]. Appends the characters as UTF-8.
// False when the data ends before the string does.
bool readContinuedString(const ContinuedData& data, ContinuedCursor& cursor, std::string& out,
                         int countSize = 2);

// Where a string of the SST starts: the record (0 = SST, 1 = first CONTINUE,
// ...) and the offset in that record's data.
struct StringPlacement {
    uint32_t segment = 0;
    uint32_t offset = 0;
};

struct SharedStringTable {
    uint32_t declaredTotal = 0;               // cstTotal: references to the table in the workbook
    uint32_t declaredUnique = 0;              // cstUnique: strings the table says it holds
    std::string text;                         // every string, UTF-8, one after another
    std::vector<uint32_t> starts;             // string i is text[starts[i], starts[i + 1])
    bool complete = true;                     // false: the data ended before cstUnique strings
    size_t end = 0;                           // where the last string read ends in the data
    std::vector<StringPlacement> placements;  // filled only when asked for

    size_t count() const { return starts.empty() ? 0 : starts.size() - 1; }
};

// Parses SST data. Reads as many strings as the table declares and the data
// holds; a table that ends early keeps the strings read so far.
SharedStringTable parseSharedStrings(const ContinuedData& sst, bool wantPlacements);

}  // namespace varnel::xls
