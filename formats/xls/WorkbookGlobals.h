// The workbook globals substream as the writer builds it: its records held in
// memory, with the places whose stream positions are filled in last (the
// BOUNDSHEET offsets, EXTSST). Shared by the writing of a new workbook
// (NewWorkbook.cpp), the editing of an existing one (ExistingWorkbook.cpp)
// and the report workbooks of formats/report; not for use elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/xls/BiffRecords.h"
#include "formats/xls/ByteOrder.h"
#include "formats/xls/SharedStringsWriter.h"

namespace varnel::xls {

inline constexpr size_t kNone = static_cast<size_t>(-1);
inline constexpr const char* kDateFormat = "yyyy-mm-dd";
inline constexpr const char* kDateTimeFormat = "yyyy-mm-dd hh:mm:ss";

struct RawRecord {
    uint16_t id = 0;
    Bytes data;
};

RawRecord u16Record(uint16_t id, uint16_t value);
RawRecord formatRecord(uint16_t id, const char* format);
// A cell XF (or a style XF) with the workbook's first font and no borders.
RawRecord xfRecord(uint16_t fontIndex, uint16_t formatId, bool style, uint8_t usedAttributes);
// A BOUNDSHEET whose stream position is filled in by Globals::bytes().
RawRecord boundSheetRecord(const std::string& name);

struct Globals {
    std::vector<RawRecord> records;
    std::vector<size_t> oldBoundSheets;
    size_t newBoundSheet = kNone;
    size_t sstFirst = kNone;
    size_t extSst = kNone;
    SstLayout sst;

    void addSst(const SstLayout& layout) {
        sstFirst = records.size();
        for (size_t i = 0; i < layout.records().size(); ++i) {
            records.push_back({i == 0 ? biff::kSst : biff::kContinue, layout.records()[i]});
        }
        extSst = records.size();
        records.push_back({biff::kExtSst, Bytes(layout.extSstSize(), 0)});
    }

    uint64_t size() const {
        uint64_t total = 0;
        for (const auto& r : records) total += biff::kRecordHeaderSize + r.data.size();
        return total;
    }

    // Fills in the stream positions and returns the bytes.
    Bytes bytes(const std::vector<uint32_t>& oldOffsets, int64_t shift, uint64_t newSheetAt) {
        std::vector<uint64_t> positions;
        uint64_t at = 0;
        for (const auto& r : records) {
            positions.push_back(at);
            at += biff::kRecordHeaderSize + r.data.size();
        }
        for (size_t i = 0; i < oldBoundSheets.size() && i < oldOffsets.size(); ++i) {
            putU32(records[oldBoundSheets[i]].data.data(),
                   static_cast<uint32_t>(oldOffsets[i] + shift));
        }
        putU32(records[newBoundSheet].data.data(), static_cast<uint32_t>(newSheetAt));
        if (sstFirst != kNone) {
            std::vector<uint64_t> sstPositions(
                positions.begin() + static_cast<std::ptrdiff_t>(sstFirst),
                positions.begin() + static_cast<std::ptrdiff_t>(extSst));
            records[extSst].data = sst.extSst(sstPositions);
        }
        Bytes out;
        out.reserve(at);
        for (const auto& r : records) {
            appendU16(out, r.id);
            appendU16(out, static_cast<uint16_t>(r.data.size()));
            out.insert(out.end(), r.data.begin(), r.data.end());
        }
        return out;
    }
};

// The globals of a new workbook holding one sheet, `sheetName`, whose texts
// are `strings`.
Globals freshGlobals(const std::string& sheetName, const NewStrings& strings);

}  // namespace varnel::xls
