#include "formats/xls/RecordReader.h"

#include <algorithm>
#include <cstring>

#include "formats/xls/BiffRecords.h"
#include "formats/xls/ByteOrder.h"

namespace varnel::xls {

RecordReader::RecordReader(ByteSource& source, size_t bufferSize)
    : source_(source),
      // One record (header + up to 65,535 bytes of data) must always fit.
      buffer_(std::max<size_t>(bufferSize, biff::kRecordHeaderSize + 0xFFFF)) {}

void RecordReader::seek(uint64_t position) {
    unread_ = false;
    failed_ = false;
    if (position >= bufferStart_ && position <= bufferStart_ + filled_) {
        cursor_ = static_cast<size_t>(position - bufferStart_);
        return;
    }
    bufferStart_ = position;
    cursor_ = 0;
    filled_ = 0;
}

uint64_t RecordReader::position() const {
    if (unread_) return last_.position;
    return bufferStart_ + cursor_;
}

bool RecordReader::fill(size_t needed) {
    if (filled_ - cursor_ >= needed) return true;
    if (cursor_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + cursor_, filled_ - cursor_);
        bufferStart_ += cursor_;
        filled_ -= cursor_;
        cursor_ = 0;
    }
    const uint64_t end = source_.size();
    const uint64_t next = bufferStart_ + filled_;
    if (next >= end) return filled_ >= needed;
    const size_t room = buffer_.size() - filled_;
    const size_t count = static_cast<size_t>(std::min<uint64_t>(room, end - next));
    if (!source_.read(next, count, buffer_.data() + filled_)) {
        failed_ = true;
        return false;
    }
    filled_ += count;
    return filled_ >= needed;
}

ReadOutcome RecordReader::next(Record& record) {
    if (unread_) {
        unread_ = false;
        record = last_;
        return ReadOutcome::Record;
    }
    const uint64_t here = bufferStart_ + cursor_;
    const uint64_t end = source_.size();
    if (here >= end || end - here < biff::kRecordHeaderSize) return ReadOutcome::End;
    if (!fill(biff::kRecordHeaderSize)) return failed_ ? ReadOutcome::IoError : ReadOutcome::End;
    const uint8_t* header = buffer_.data() + cursor_;
    const uint16_t id = getU16(header);
    const uint16_t size = getU16(header + 2);
    if (end - here - biff::kRecordHeaderSize < size) return ReadOutcome::Truncated;
    if (!fill(biff::kRecordHeaderSize + size)) {
        return failed_ ? ReadOutcome::IoError : ReadOutcome::Truncated;
    }
    record.id = id;
    record.size = size;
    record.data = buffer_.data() + cursor_ + biff::kRecordHeaderSize;
    record.position = here;
    cursor_ += biff::kRecordHeaderSize + size;
    last_ = record;
    return ReadOutcome::Record;
}

}  // namespace varnel::xls
