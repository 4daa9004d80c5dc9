// RecordReader: BIFF records one after another from a ByteSource.
//
// Memory stays bounded by its buffer (a few hundred KB) whatever the stream's
// size. Every call advances by at least one record header, so a loop over
// next() always ends. The data pointer of a record stays valid until the next
// call of next() or seek().
#pragma once

#include <cstdint>
#include <vector>

#include "formats/xls/ByteSource.h"

namespace varnel::xls {

struct Record {
    uint16_t id = 0;
    uint16_t size = 0;
    const uint8_t* data = nullptr;
    uint64_t position = 0;  // stream position of the record header
};

enum class ReadOutcome {
    Record,     // `record` holds the next record
    End,        // fewer than a record header's bytes are left
    Truncated,  // the header announces more data than the stream holds
    IoError,    // the source could not be read
};

class RecordReader {
  public:
    explicit RecordReader(ByteSource& source, size_t bufferSize = 256 * 1024);

    void seek(uint64_t position);
    ReadOutcome next(Record& record);
    // The record last returned by next() is returned once more by the next
    // call. Only valid right after next() returned a record.
    void unread() { unread_ = true; }
    // Stream position of the record next() reads next.
    uint64_t position() const;
    uint64_t streamSize() const { return source_.size(); }

  private:
    bool fill(size_t needed);

    ByteSource& source_;
    std::vector<uint8_t> buffer_;
    uint64_t bufferStart_ = 0;  // stream position of buffer_[0]
    size_t cursor_ = 0;         // next unread byte in buffer_
    size_t filled_ = 0;         // bytes of buffer_ that hold data
    bool failed_ = false;
    bool unread_ = false;
    Record last_;
};

}  // namespace varnel::xls
