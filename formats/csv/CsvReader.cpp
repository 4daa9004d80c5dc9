/*
 * Turns a delimited text file into records by running its bytes through a small state machine.
 * open() settles the encoding and hands the descriptor to the reader; next() then parses from
 * pending_, a view that fill() points at the raw chunk or at its decoded text, and calls fill()
 * whenever the view runs empty. Parse state within a record lives in locals of next(), while the
 * line count, the unparsed rest of the chunk and a CR waiting for its LF carry over between calls.
 */
#include "formats/csv/CsvReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "formats/csv/FileErrors.h"
#include "formats/csv/ReadableFile.h"

namespace varnel::csv {

namespace {

constexpr size_t kChunkBytes = 1 << 20;

// Moves from `j` past the bytes of `p` (up to `n`) that `stops` does not
// hold, to the first it does (or `n`). The stops are at most four bytes:
// `a` .. `d` (repeated when fewer). Sixteen bytes are looked at a step where
// the processor allows, so a field of ordinary text takes one step.
size_t skipOrdinary(const unsigned char* p, size_t j, size_t n, const std::array<bool, 256>& stops,
                    char a, char b, char c, char d) {
#if defined(__SSE2__)
    const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b), vc = _mm_set1_epi8(c),
                  vd = _mm_set1_epi8(d);
    // A step needs sixteen bytes before n, so the load never reads past the text. From j = 0 with
    // n = 20, one step covers bytes 0 to 15 and the table loop below looks at the last four.
    for (; j + 16 <= n; j += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j));
        const __m128i hit =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb)),
                         _mm_or_si128(_mm_cmpeq_epi8(v, vc), _mm_cmpeq_epi8(v, vd)));
        // Bit k is set when byte k matches, so the lowest set bit is the first stop: matches at
        // bytes 3 and 9 give 0x208, which has three trailing zeros, and j + 3 is returned.
        if (const int mask = _mm_movemask_epi8(hit))
            return j + static_cast<size_t>(__builtin_ctz(mask));
    }
#else
    (void)a, (void)b, (void)c, (void)d;
#endif
    while (j < n && !stops[p[j]]) ++j;
    return j;
}

}  // namespace

Result<std::unique_ptr<CsvReader>> CsvReader::open(const std::string& path,
                                                   const CsvReadOptions& options) {
    // next() tests for the delimiter before it tests for line ends, so '\n' as delimiter would
    // close fields without ending the record.
    if (options.delimiter == '"' || options.delimiter == '\r' || options.delimiter == '\n' ||
        options.delimiter == '\0') {
        return Status::error(ErrorKind::Invalid, "文件“" + path + "”的分隔符不能是引号或换行符。");
    }
    // The file as it is before the encoding is chosen (which reads it
    // whole): a change from here to the reader's end is noticed.
    const FileStamp before = FileStamp::ofPath(path);
    Result<EncodingChoice> choice = chooseEncoding(path, options.characterSet);
    if (!choice) return choice.status();
    Result<std::unique_ptr<TextDecoder>> decoder = TextDecoder::create(choice->encoding, path);
    if (!decoder) return decoder.status();

    Result<int> opened = openForReading(path);
    if (!opened) return opened.status();
    const int fd = *opened;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        // close() may overwrite errno, so it is saved first. Until the reader below is constructed
        // nothing owns the descriptor, and each failure path has to close it.
        const int error = errno;
        ::close(fd);
        return readError(path, error);
    }
    // Left in place, the mark would be parsed as text of the first field, and a quote after it
    // would no longer be that field's first byte.
    if (choice->byteOrderMarkLength > 0 &&
        ::lseek(fd, static_cast<off_t>(choice->byteOrderMarkLength), SEEK_SET) < 0) {
        const int error = errno;
        ::close(fd);
        return readError(path, error);
    }
    auto reader = std::unique_ptr<CsvReader>(
        new CsvReader(path, fd, options.delimiter, std::move(decoder.value())));
    reader->opened_ = before;
    // info describes the descriptor that was opened, so this also notices a file replaced at the
    // path while its encoding was being chosen.
    if (!(FileStamp::of(info) == before)) return reader->changedWhileRead();
    return reader;
}

CsvReader::CsvReader(std::string path, int fd, char delimiter, std::unique_ptr<TextDecoder> decoder)
    : path_(std::move(path)), fd_(fd), delimiter_(delimiter), decoder_(std::move(decoder)) {
    raw_.resize(kChunkBytes);
    // The cast keeps the index within 0 to 255 where char is signed. Each table must hold the same
    // bytes that next() passes to skipOrdinary(), which compares those bytes in its wide loop but
    // uses the table for the tail.
    stopsUnquoted_[static_cast<unsigned char>(delimiter_)] = true;
    stopsUnquoted_['\r'] = stopsUnquoted_['\n'] = stopsUnquoted_['\0'] = true;
    stopsQuoted_['"'] = stopsQuoted_['\n'] = stopsQuoted_['\0'] = true;
}

CsvReader::~CsvReader() {
    if (fd_ >= 0) ::close(fd_);
}

Status CsvReader::changedWhileRead() const {
    return Status::error(ErrorKind::IoError,
                         "文件“" + path_ +
                             "”在读取期间被其他程序改动了（大小或修改时间变了），"
                             "读到的内容不完整，没有使用。请等文件写完后再试。");
}

Status CsvReader::parseError(const std::string& what) const {
    return Status::error(ErrorKind::Corrupt, "文件“" + path_ + "”" + what);
}

// To be called only when pending_ is empty: the view points into raw_ or decoded_, and both are
// overwritten here.
Status CsvReader::fill() {
    ssize_t got;
    do {
        got = ::read(fd_, raw_.data(), raw_.size());
    } while (got < 0 && errno == EINTR);
    if (got < 0) return readError(path_, errno);
    endOfFile_ = got == 0;
    if (endOfFile_) {
        // A file cut, grown or rewritten while it was read would give a torn
        // last record, or records of two versions: nothing of it is used.
        struct stat now {};
        if (::fstat(fd_, &now) != 0 || !(FileStamp::of(now) == opened_)) return changedWhileRead();
    }
    const std::string_view bytes(raw_.data(), static_cast<size_t>(got));
    if (decoder_->encoding() == TextEncoding::Utf8) {
        // Already checked to be UTF-8: parse the file's own bytes.
        pending_ = bytes;
        return Status::ok();
    }
    decoded_.clear();
    // The empty read at the end of the file is passed on too, with endOfFile_ true, so the decoder
    // learns that no more bytes follow.
    Status decoded = decoder_->decode(bytes, endOfFile_, decoded_);
    if (!decoded) return decoded;
    pending_ = decoded_;
    return Status::ok();
}

// Closes the open field, or drops its text once the record is full. A line of 2003 fields leaves
// 2000 in the record and extraFields_ at 3, from which next() reports 2003 columns.
void CsvReader::closeField(CsvRecord& record) {
    if (record.size() < kMaxFields) {
        record.closeField();
        return;
    }
    record.dropOpenField();
    ++extraFields_;
}

Result<bool> CsvReader::next(CsvRecord& record) {
    record.clear();
    std::string& text = record.text();
    extraFields_ = 0;
    size_t recordBytes = 0;  // bytes of the record parsed so far
    const auto tooWide = [&]() {
        return parseError("第 " + std::to_string(recordLine_) + " 行有 " +
                          std::to_string(kMaxFields + extraFields_) +
                          " 列，超过了工作数据库一个表最多 2000 列的上限，无法读入。"
                          "请检查该行的分隔符，或减少列数后再读入。");
    };

    // These outlive a refill, so a field, or the two quotes of a doubled pair, may be split
    // between chunks.
    State state = State::FieldStart;
    uint64_t quoteLine = 0;
    bool started = false;

    while (true) {
        if (pending_.empty()) {
            if (endOfFile_) break;
            Status filled = fill();
            if (!filled) return filled;
            continue;
        }
        // The LF of a CRLF may arrive only with the next chunk, so it is dropped here rather than
        // where the CR was seen. This comes before started is set: for "a\r\n" the second call
        // skips the LF, meets the end of the file and returns false instead of an empty record.
        if (skipLineFeed_) {
            skipLineFeed_ = false;
            if (pending_.front() == '\n') {
                pending_.remove_prefix(1);
                continue;
            }
        }
        if (!started) {
            started = true;
            recordLine_ = line_;
        }

        const auto* p = reinterpret_cast<const unsigned char*>(pending_.data());
        const size_t n = pending_.size();
        size_t i = 0;
        bool recordDone = false;
        while (i < n && !recordDone) {
            switch (state) {
                case State::FieldStart:
                    if (p[i] == '"') {
                        state = State::Quoted;
                        quoteLine = line_;
                        ++i;
                        break;
                    }
                    // The byte is not consumed, so a delimiter or line end here gives an empty run
                    // and closes an empty field: "a,,b" has three fields.
                    state = State::Unquoted;
                    [[fallthrough]];
                case State::Unquoted: {
                    const size_t j =
                        skipOrdinary(p, i, n, stopsUnquoted_, delimiter_, '\r', '\n', '\0');
                    text.append(reinterpret_cast<const char*>(p + i), j - i);
                    i = j;
                    if (i == n) break;
                    const unsigned char c = p[i++];
                    if (c == static_cast<unsigned char>(delimiter_)) {
                        closeField(record);
                        state = State::FieldStart;
                    } else if (c == '\r' || c == '\n') {
                        closeField(record);
                        skipLineFeed_ = c == '\r';
                        ++line_;
                        recordDone = true;
                    } else {
                        return parseError("第 " + std::to_string(line_) +
                                          " 行含有空字符（NUL），不是文本文件。"
                                          "请确认选择的是文本文件（.csv 或 .txt）。");
                    }
                    break;
                }
                case State::Quoted: {
                    // CR is no stop inside quotes, so a quoted CRLF is kept as two bytes and its
                    // LF counts one line. NUL is passed twice only to fill the fourth place.
                    const size_t j = skipOrdinary(p, i, n, stopsQuoted_, '"', '\n', '\0', '\0');
                    text.append(reinterpret_cast<const char*>(p + i), j - i);
                    i = j;
                    if (i == n) break;
                    const unsigned char c = p[i++];
                    if (c == '"') {
                        state = State::QuoteInQuoted;
                    } else if (c == '\n') {
                        text.push_back('\n');
                        ++line_;
                    } else {
                        return parseError("第 " + std::to_string(line_) +
                                          " 行含有空字符（NUL），不是文本文件。"
                                          "请确认选择的是文本文件（.csv 或 .txt）。");
                    }
                    break;
                }
                case State::QuoteInQuoted:
                    // A second quote stands for one: "a""b" in quotes gives a"b. Otherwise the
                    // byte stays unread and is parsed again as Unquoted, so "ab"c gives abc.
                    if (p[i] == '"') {
                        text.push_back('"');
                        state = State::Quoted;
                        ++i;
                    } else {
                        // The closing quote. Anything before the next delimiter
                        // is kept as it stands, like in an unquoted field.
                        state = State::Unquoted;
                    }
                    break;
            }
        }
        pending_.remove_prefix(i);
        recordBytes += i;
        if (recordDone) {
            if (extraFields_ > 0) return tooWide();
            return true;
        }
        // Tested once per chunk, after a finished record has returned, so only a record still open
        // at the end of the chunk can fail here.
        if (recordBytes > kMaxRecordBytes) {
            // Surplus fields are the likelier cause when there are any, so the column message wins
            // over the one about quotes.
            if (extraFields_ > 0) return tooWide();
            return parseError("从第 " + std::to_string(recordLine_) +
                              " 行开始的一条记录超过 64 MB，可能是引号没有配对。"
                              "请检查该行的引号。");
        }
    }

    // End of file.
    if (!started) return false;
    // The message names the line of the opening quote, since line_ has by now moved on through the
    // quoted text. A file ending right after a closing quote is in QuoteInQuoted and passes.
    if (state == State::Quoted) {
        return parseError("第 " + std::to_string(quoteLine) +
                          " 行的引号没有配对，无法确定字段在哪里结束。请检查该行的引号。");
    }
    // The last line has no line end to close its field. Text ending in "a," is in FieldStart here
    // and gets an empty second field.
    closeField(record);
    if (extraFields_ > 0) return tooWide();
    return true;
}

}  // namespace varnel::csv
