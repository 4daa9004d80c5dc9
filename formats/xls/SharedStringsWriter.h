// Writing the shared string table: collecting the texts of new cells, and
// laying the table out over SST and CONTINUE records.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/xls/ByteOrder.h"
#include "formats/xls/SharedStrings.h"

namespace varnel::xls {

// The distinct texts of the cells being written, each encoded once as a
// BIFF8 string (count, flags, characters: one byte a character when every
// character fits, two otherwise). Texts longer than a cell can hold are cut
// at 32,767 characters.
class NewStrings {
  public:
    // The index of `text` among the new strings (its SST index is that plus
    // the number of strings already in the table).
    uint32_t add(std::string_view text);
    uint32_t count() const { return static_cast<uint32_t>(starts_.size()); }
    uint32_t references() const { return references_; }
    const uint8_t* entry(uint32_t index) const { return encoded_.data() + starts_[index]; }
    size_t entrySize(uint32_t index) const {
        const size_t end = index + 1 < starts_.size() ? starts_[index + 1] : encoded_.size();
        return end - starts_[index];
    }

  private:
    void encode(std::string_view text);
    void grow();

    Bytes encoded_;               // every entry, one after another
    std::vector<size_t> starts_;  // where each entry starts in encoded_
    // Open addressing over the encoded entries: slot = index + 1, 0 = free.
    std::vector<uint32_t> slots_;
    std::vector<uint32_t> slotHashes_;
    Bytes scratch_;
    std::u16string units_;
    uint32_t references_ = 0;
};

// The SST record and its CONTINUE records, as data blocks of at most 8,224
// bytes, with where each string starts (for EXTSST).
class SstLayout {
  public:
    // An empty table.
    SstLayout();
    // The table read from a workbook, kept byte for byte; `placements` come
    // from parsing it.
    SstLayout(const ContinuedData& existing, std::vector<StringPlacement> placements);

    // Appends a string entry (count, flags, characters; no runs).
    void append(const uint8_t* entry, size_t size);
    void setCounts(uint32_t total, uint32_t unique);

    const std::vector<Bytes>& records() const { return records_; }  // [0] = SST data
    const std::vector<StringPlacement>& placements() const { return placements_; }

    // The EXTSST record's data, given the stream position of each record of
    // records() (the position of its header).
    Bytes extSst(const std::vector<uint64_t>& recordPositions) const;
    // Size of extSst()'s data, known before positions are.
    size_t extSstSize() const;

  private:
    uint16_t bucketSize() const;
    void newRecord();

    std::vector<Bytes> records_;
    std::vector<StringPlacement> placements_;
};

}  // namespace varnel::xls
