#include "formats/xls/SharedStringsWriter.h"

#include <algorithm>

#include "formats/xls/BiffRecords.h"
#include "formats/xls/BiffString.h"

namespace varnel::xls {

namespace {

uint32_t hashBytes(const uint8_t* p, size_t n) {
    uint32_t h = 2166136261u;  // FNV-1a
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
    return h;
}

}  // namespace

void NewStrings::encode(std::string_view text) {
    scratch_.clear();
    appendBiffString(scratch_, text, 2, biff::kMaxCellChars, units_);
}

void NewStrings::grow() {
    const size_t size = slots_.empty() ? 1024 : slots_.size() * 2;
    std::vector<uint32_t> slots(size, 0);
    std::vector<uint32_t> hashes(size, 0);
    for (size_t i = 0; i < slots_.size(); ++i) {
        if (!slots_[i]) continue;
        size_t at = slotHashes_[i] & (size - 1);
        while (slots[at]) at = (at + 1) & (size - 1);
        slots[at] = slots_[i];
        hashes[at] = slotHashes_[i];
    }
    slots_.swap(slots);
    slotHashes_.swap(hashes);
}

uint32_t NewStrings::add(std::string_view text) {
    ++references_;
    encode(text);
    if ((starts_.size() + 1) * 2 > slots_.size()) grow();
    const uint32_t hash = hashBytes(scratch_.data(), scratch_.size());
    const size_t mask = slots_.size() - 1;
    size_t at = hash & mask;
    while (slots_[at]) {
        if (slotHashes_[at] == hash) {
            const uint32_t index = slots_[at] - 1;
            if (entrySize(index) == scratch_.size() &&
                std::equal(scratch_.begin(), scratch_.end(),
                           encoded_.begin() + static_cast<std::ptrdiff_t>(starts_[index]))) {
                return index;
            }
        }
        at = (at + 1) & mask;
    }
    const uint32_t index = static_cast<uint32_t>(starts_.size());
    starts_.push_back(encoded_.size());
    encoded_.insert(encoded_.end(), scratch_.begin(), scratch_.end());
    slots_[at] = index + 1;
    slotHashes_[at] = hash;
    return index;
}

SstLayout::SstLayout() {
    records_.emplace_back(8, 0);
}

SstLayout::SstLayout(const ContinuedData& existing, std::vector<StringPlacement> placements)
    : placements_(std::move(placements)) {
    for (size_t i = 0; i < existing.segmentEnds.size(); ++i) {
        const size_t start = existing.segmentStart(i);
        records_.emplace_back(existing.data.begin() + start,
                              existing.data.begin() + existing.segmentEnds[i]);
    }
    if (records_.empty()) records_.emplace_back(8, 0);
    if (records_[0].size() < 8) records_[0].resize(8, 0);
}

void SstLayout::newRecord() {
    records_.emplace_back();
}

void SstLayout::append(const uint8_t* entry, size_t size) {
    const bool wide = entry[2] & 0x01;
    const size_t width = wide ? 2 : 1;
    const size_t characters = size - 3;
    // The header and the first character always share a record.
    const size_t atom = 3 + std::min(characters, width);
    if (biff::kMaxRecordData - records_.back().size() < atom) newRecord();
    placements_.push_back({static_cast<uint32_t>(records_.size() - 1),
                           static_cast<uint32_t>(records_.back().size())});
    Bytes* record = &records_.back();
    record->insert(record->end(), entry, entry + 3);
    size_t done = 0;
    while (done < characters) {
        size_t room = biff::kMaxRecordData - record->size();
        room -= room % width;
        if (room == 0) {
            newRecord();
            record = &records_.back();
            record->push_back(wide ? 0x01 : 0x00);  // the characters go on: flags again
            continue;
        }
        const size_t here = std::min(room, characters - done);
        record->insert(record->end(), entry + 3 + done, entry + 3 + done + here);
        done += here;
    }
}

void SstLayout::setCounts(uint32_t total, uint32_t unique) {
    putU32(records_[0].data(), total);
    putU32(records_[0].data() + 4, unique);
}

uint16_t SstLayout::bucketSize() const {
    // At most 128 buckets of at least 8 strings, as Excel writes them.
    const size_t strings = placements_.size();
    return static_cast<uint16_t>(
        std::min<size_t>(std::max<size_t>(8, (strings + 127) / 128), 0xFFFF));
}

size_t SstLayout::extSstSize() const {
    const size_t strings = placements_.size();
    const size_t buckets = (strings + bucketSize() - 1) / bucketSize();
    return 2 + 8 * buckets;
}

Bytes SstLayout::extSst(const std::vector<uint64_t>& positions) const {
    Bytes data;
    const uint16_t step = bucketSize();
    appendU16(data, step);
    for (size_t i = 0; i < placements_.size(); i += step) {
        const StringPlacement& p = placements_[i];
        const uint64_t recordPosition = p.segment < positions.size() ? positions[p.segment] : 0;
        const uint32_t inRecord = static_cast<uint32_t>(biff::kRecordHeaderSize + p.offset);
        appendU32(data, static_cast<uint32_t>(recordPosition + inRecord));
        appendU16(data, static_cast<uint16_t>(inRecord));
        appendU16(data, 0);
    }
    return data;
}

}  // namespace varnel::xls
