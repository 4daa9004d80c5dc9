// CsvReader: reads the records of a delimited text file one at a time.
//
// The file's encoding is chosen first (see TextDecoder.h), then the file is
// read in fixed-size chunks, so memory stays bounded by the chunk size and the
// longest record, whatever the file's size. Fields follow the common quoting
// rule: a field that starts with '"' runs to the next lone '"', with "" standing
// for one quote, and may hold delimiters and line breaks. A quote inside an
// unquoted field is an ordinary character. Lines end with CRLF, LF or a lone
// CR; the last line needs no line end. Every line is a record, an empty line
// being one NULL field, so a file of N lines gives N records.
//
// A file that changes while it is read (cut, grown, rewritten: its size or
// modification time at the end differs from the start) is an error at its
// end, before its last record is given.
//
// Errors (a file that cannot be opened or is not text, a quote that is never
// closed, a NUL byte, a record beyond kMaxRecordBytes or kMaxFields) are failed
// Results with a Chinese message naming the file and the line. The reader owns
// its file descriptor and closes it when destroyed.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/PendingFile.h"
#include "common/Status.h"
#include "formats/csv/CsvRecord.h"
#include "formats/csv/TextDecoder.h"

namespace varnel::csv {

struct CsvReadOptions {
    char delimiter = ',';
    CharacterSet characterSet = CharacterSet::Ansi;
};

class CsvReader {
  public:
    // A record longer than this is taken for a runaway quote rather than data;
    // it stops the read instead of swallowing the rest of the file into memory.
    // The limit counts the record's bytes in the file, delimiters and quotes
    // included, so a line of nothing but delimiters is limited too.
    static constexpr size_t kMaxRecordBytes = size_t{64} << 20;
    // The most fields a record may have: a work table has at most this many
    // columns. Fields past it are counted, not kept, so the message can say
    // how many there are while memory stays bounded.
    static constexpr size_t kMaxFields = 2000;

    static Result<std::unique_ptr<CsvReader>> open(const std::string& path,
                                                   const CsvReadOptions& options = {});
    ~CsvReader();
    CsvReader(const CsvReader&) = delete;
    CsvReader& operator=(const CsvReader&) = delete;

    // Reads the next record into `record`: true with a record, false at the end.
    Result<bool> next(CsvRecord& record);

    TextEncoding encoding() const { return decoder_->encoding(); }
    // The 1-based line on which the last record returned by next() began.
    uint64_t recordLine() const { return recordLine_; }
    const std::string& path() const { return path_; }

  private:
    CsvReader(std::string path, int fd, char delimiter, std::unique_ptr<TextDecoder> decoder);
    Status fill();
    Status parseError(const std::string& what) const;
    Status changedWhileRead() const;
    void closeField(CsvRecord& record);

    enum class State { FieldStart, Unquoted, Quoted, QuoteInQuoted };

    // Bytes that end a run of ordinary characters, outside and inside quotes.
    std::array<bool, 256> stopsUnquoted_{};
    std::array<bool, 256> stopsQuoted_{};

    std::string path_;
    int fd_;
    char delimiter_;
    std::unique_ptr<TextDecoder> decoder_;
    std::vector<char> raw_;  // bytes read from the file
    std::string decoded_;    // UTF-8 text not yet parsed (unused for UTF-8 files)
    std::string_view pending_;
    bool endOfFile_ = false;
    bool skipLineFeed_ = false;  // the last record ended with CR; a following LF belongs to it
    uint64_t line_ = 1;          // line of the next byte to parse
    uint64_t recordLine_ = 0;
    size_t extraFields_ = 0;  // fields of the current record past kMaxFields
    FileStamp opened_;        // the file before it was first read; checked again at its end
};

}  // namespace varnel::csv
