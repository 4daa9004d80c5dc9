// ByteSource: random access to the bytes of one workbook stream.
//
// The .xls reader never needs a whole stream in memory: it reads records
// through a bounded buffer from a ByteSource. Implementations: a stream of a
// compound file (CompoundFile.h) and a block of memory (tests, the fuzzer,
// streams that were read whole for rewriting).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace varnel::sheet {

class ByteSource {
  public:
    virtual ~ByteSource() = default;
    virtual uint64_t size() const = 0;
    // Copies exactly `count` bytes at `position` to `out`. False when they
    // cannot be read (beyond the end, an unreadable sector of the file).
    virtual bool read(uint64_t position, size_t count, uint8_t* out) = 0;
};

class MemorySource final : public ByteSource {
  public:
    explicit MemorySource(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    uint64_t size() const override { return bytes_.size(); }
    bool read(uint64_t position, size_t count, uint8_t* out) override {
        if (position > bytes_.size() || count > bytes_.size() - position) return false;
        if (count > 0) std::memcpy(out, bytes_.data() + position, count);
        return true;
    }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

  private:
    std::vector<uint8_t> bytes_;
};

}  // namespace varnel::sheet
