// CsvRecord: the fields of one record of a delimited text file.
//
// The fields are views into one buffer that the record owns, so reading a
// record allocates nothing once the buffer has grown to the longest record.
// An empty field, quoted or not, is NULL: isNull() is true and field() is
// empty. Views stay valid until the record is read into again.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::csv {

class CsvRecord {
  public:
    size_t size() const { return ends_.size(); }
    std::string_view field(size_t index) const {
        const size_t begin = index == 0 ? 0 : ends_[index - 1];
        return std::string_view(text_).substr(begin, ends_[index] - begin);
    }
    bool isNull(size_t index) const { return field(index).empty(); }

    void clear() {
        text_.clear();
        ends_.clear();
    }
    // The reader appends a field's bytes to text_, then closes it.
    std::string& text() { return text_; }
    void closeField() { ends_.push_back(text_.size()); }
    // Drops the bytes appended after the last closed field.
    void dropOpenField() { text_.resize(ends_.empty() ? 0 : ends_.back()); }

  private:
    std::string text_;          // all fields, back to back
    std::vector<size_t> ends_;  // end offset of each field in text_
};

}  // namespace varnel::csv
