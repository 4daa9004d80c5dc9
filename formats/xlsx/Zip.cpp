/*
 * Reads zip archives through libzip and writes them with its own header code and zlib. Opening an
 * archive copies its directory into entries_; contents are then streamed by index, with size
 * limits checked before anything is inflated. The writer sends headers and data through one buffer
 * to a pending file, keeps a record for each entry, and writes the directory from those records in
 * commit(), which then puts the file in place. Entries go one after another: begin, write, end, or
 * a whole copyEntry(). The writer's first stored error makes later entry calls and commit() return
 * it.
 */
#include "formats/xlsx/Zip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "common/PendingFile.h"
#include "formats/xlsx/XlsxErrors.h"

namespace varnel::xlsx {

namespace {

// Folds only A to Z, so bytes of non-ASCII names must match exactly.
bool sameAsciiIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

// Packs local time into the zip format's two 16-bit fields. Seconds are halved to fit five bits:
// 13:45:30 gives (13 << 11) | (45 << 5) | 15 = 28079. The year field counts from 1980, so earlier
// times, including the 0 used for a missing timestamp, become the first representable day.
void dosTimeOf(time_t when, uint16_t& time, uint16_t& date) {
    struct tm parts {};
    localtime_r(&when, &parts);
    if (parts.tm_year < 80) {
        time = 0;
        date = (1 << 5) | 1;  // 1980-01-01
        return;
    }
    time = static_cast<uint16_t>((parts.tm_hour << 11) | (parts.tm_min << 5) | (parts.tm_sec / 2));
    date = static_cast<uint16_t>(((parts.tm_year - 80) << 9) | ((parts.tm_mon + 1) << 5) |
                                 parts.tm_mday);
}

}  // namespace

// ------------------------------------------------------------------ reading

ZipEntryStream::~ZipEntryStream() {
    if (file_) zip_fclose(file_);
}

// Returns 0 only at the end, after exactly the expected number of bytes; callers must therefore
// offer a non-zero capacity. The owning reader must outlive the stream, which uses it to build
// errors.
Result<size_t> ZipEntryStream::read(char* buffer, size_t capacity) {
    const zip_int64_t got = zip_fread(file_, buffer, capacity);
    if (got < 0) return owner_->damaged(problem::brokenEntry(name_));
    delivered_ += static_cast<uint64_t>(got);
    // libzip stops at the declared size; more is never delivered, but a
    // stream that ends early has lost data.
    if (delivered_ > expected_) return owner_->damaged(problem::brokenEntry(name_));
    if (got == 0 && delivered_ != expected_) return owner_->damaged(problem::brokenEntry(name_));
    return static_cast<size_t>(got);
}

// Runs before the members are destroyed, so the bytes in memory_ are still there while libzip
// closes an archive opened from them.
ZipReader::~ZipReader() {
    if (archive_) zip_discard(archive_);
}

Status ZipReader::damaged(const std::string& text) const {
    return readError(displayName_, ErrorKind::Corrupt, text);
}

Result<std::unique_ptr<ZipReader>> ZipReader::open(const std::string& path) {
    std::unique_ptr<ZipReader> reader(new ZipReader());
    reader->displayName_ = path;
    struct stat info {};
    // openEntry() compares compressed sizes with this figure. A failed stat() is not reported
    // here; zip_open() gives the error for a file that cannot be opened.
    if (::stat(path.c_str(), &info) == 0)
        reader->archiveSize_ = static_cast<uint64_t>(info.st_size);
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!archive) {
        switch (error) {
            case ZIP_ER_NOENT:
                return readError(path, ErrorKind::NotFound, problem::fromErrno(ENOENT));
            case ZIP_ER_OPEN:
            case ZIP_ER_READ:
            case ZIP_ER_SEEK:
                // errno may be unset here, and EIO then stands in so that the message still has a
                // reason.
                return readError(path, ErrorKind::IoError, problem::fromErrno(errno ? errno : EIO));
            case ZIP_ER_NOZIP:
                return readError(path, ErrorKind::Corrupt, problem::kTruncatedZip);
            default:
                return readError(path, ErrorKind::Corrupt, problem::kBrokenZip);
        }
    }
    return finishOpen(std::move(reader), archive);
}

Result<std::unique_ptr<ZipReader>> ZipReader::openBytes(std::vector<uint8_t> bytes,
                                                        const std::string& displayName) {
    std::unique_ptr<ZipReader> reader(new ZipReader());
    reader->displayName_ = displayName;
    // The 0 passed to zip_source_buffer_create() tells libzip not to free the data. It does not
    // copy the data either, so the reader keeps the vector as long as the archive.
    reader->memory_ = std::make_shared<std::vector<uint8_t>>(std::move(bytes));
    reader->archiveSize_ = reader->memory_->size();
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source =
        zip_source_buffer_create(reader->memory_->data(), reader->memory_->size(), 0, &error);
    if (!source) {
        zip_error_fini(&error);
        return readError(displayName, ErrorKind::Internal, problem::kBrokenZip);
    }
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    const int code = zip_error_code_zip(&error);
    zip_error_fini(&error);
    if (!archive) {
        // An opened archive takes over the source; after a failed open it still belongs to this
        // function.
        zip_source_free(source);
        return readError(displayName, ErrorKind::Corrupt,
                         code == ZIP_ER_NOZIP ? problem::kTruncatedZip : problem::kBrokenZip);
    }
    return finishOpen(std::move(reader), archive);
}

Result<std::unique_ptr<ZipReader>> ZipReader::finishOpen(std::unique_ptr<ZipReader> reader,
                                                         zip_t* archive) {
    // Stored first, so that each error return below closes the archive through the reader's
    // destructor.
    reader->archive_ = archive;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0) return reader->damaged(problem::kBrokenZip);
    reader->entries_.reserve(static_cast<size_t>(count));
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st) != 0 || !st.name) {
            return reader->damaged(problem::kBrokenZip);
        }
        ZipEntry entry;
        entry.name = st.name;
        // A libzip field means something only when its bit in `valid` is set; otherwise 0 is used.
        entry.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
        entry.compressedSize = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
        entry.crc = (st.valid & ZIP_STAT_CRC) ? st.crc : 0;
        entry.method = (st.valid & ZIP_STAT_COMP_METHOD) ? st.comp_method : 0;
        entry.encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != 0;
        dosTimeOf((st.valid & ZIP_STAT_MTIME) ? st.mtime : 0, entry.dosTime, entry.dosDate);
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(archive, static_cast<zip_uint64_t>(i), 0, &system,
                                             &attributes) == 0) {
            entry.externalAttributes = attributes;
        }
        reader->entries_.push_back(std::move(entry));
    }
    return reader;
}

// Part names may be given with a leading slash: "/xl/workbook.xml" finds "xl/workbook.xml". If
// several entries match, the first one is returned.
std::optional<size_t> ZipReader::find(std::string_view name) const {
    while (!name.empty() && name.front() == '/') name.remove_prefix(1);
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (sameAsciiIgnoringCase(entries_[i].name, name)) return i;
    }
    return std::nullopt;
}

// Opens an entry either inflated or, with `raw`, as its stored compressed bytes. The index must be
// valid, since at() throws otherwise. No size limit is applied here; openEntry() does that first.
Result<std::unique_ptr<ZipEntryStream>> ZipReader::openIndex(size_t index, bool raw) const {
    const ZipEntry& entry = entries_.at(index);
    if (entry.encrypted)
        return readError(displayName_, ErrorKind::Unsupported, problem::kEncryptedEntry);
    zip_file_t* file =
        zip_fopen_index(archive_, static_cast<zip_uint64_t>(index), raw ? ZIP_FL_COMPRESSED : 0);
    if (!file) {
        const int code = zip_error_code_zip(zip_get_error(archive_));
        // The error is kept in the archive handle, so it is cleared once its code has been read.
        zip_error_clear(archive_);
        if (code == ZIP_ER_COMPNOTSUPP || code == ZIP_ER_ENCRNOTSUPP)
            return readError(displayName_, ErrorKind::Unsupported,
                             problem::kUnsupportedCompression);
        return damaged(problem::brokenEntry(entry.name));
    }
    std::unique_ptr<ZipEntryStream> stream(new ZipEntryStream());
    stream->file_ = file;
    stream->owner_ = this;
    stream->name_ = entry.name;
    // The stream checks its total against the size of what it delivers, which for raw data is the
    // compressed size.
    stream->expected_ = raw ? entry.compressedSize : entry.size;
    stream->raw_ = raw;
    return stream;
}

Result<std::unique_ptr<ZipEntryStream>> ZipReader::openEntry(size_t index, uint64_t maxSize) const {
    const ZipEntry& entry = entries_.at(index);
    // The directory's sizes are the only limit on what an entry inflates to
    // (libzip stops there), so they must be possible: compressed data larger
    // than the whole file is a directory that lies.
    if (entry.compressedSize > archiveSize_)
        return damaged(problem::impossibleSize(entry.name, entry.compressedSize, archiveSize_));
    // A size equal to maxSize still passes, whereas a ratio equal to kMaxRatio is refused. Small
    // entries skip the ratio test, and the minimum of 1 avoids a division by zero when the
    // compressed size is 0.
    const bool tooLarge = entry.size > maxSize;
    const bool tooDense =
        entry.size > limits::kRatioCheckedSize &&
        entry.size / std::max<uint64_t>(entry.compressedSize, 1) >= limits::kMaxRatio;
    if (tooLarge || tooDense) {
        return readError(displayName_, ErrorKind::Corrupt,
                         problem::zipBomb(entry.name, entry.size, entry.compressedSize));
    }
    return openIndex(index, false);
}

// Nothing is inflated on this path, so the limits of openEntry() do not apply.
Result<std::unique_ptr<ZipEntryStream>> ZipReader::openRaw(size_t index) const {
    return openIndex(index, true);
}

Result<std::string> ZipReader::readAll(size_t index) const {
    auto stream = openEntry(index, limits::kMaxMemoryPartSize);
    if (!stream) return stream.status();
    std::string out;
    // Allocates the size claimed by the directory, which openEntry() has already held to
    // kMaxMemoryPartSize.
    out.resize(static_cast<size_t>(entries_[index].size));
    size_t at = 0;
    for (;;) {
        // A full buffer would ask for 0 bytes and never see the real end. For a 5-byte entry the
        // buffer grows to 6, the next read returns 0, and the result is cut back to 5.
        if (at == out.size()) out.resize(out.size() + 1);  // room to see the end
        auto got = (*stream)->read(out.data() + at, out.size() - at);
        if (!got) return got.status();
        if (*got == 0) break;
        at += *got;
    }
    out.resize(at);
    return out;
}

// ------------------------------------------------------------------ writing

namespace {

constexpr uint32_t kLocalHeader = 0x04034b50;
constexpr uint32_t kCentralHeader = 0x02014b50;
constexpr uint32_t kEndOfCentral = 0x06054b50;
constexpr uint32_t kZip64EndOfCentral = 0x06064b50;
constexpr uint32_t kZip64Locator = 0x07064b50;
constexpr uint16_t kZip64Extra = 0x0001;
// An extra field that readers skip; it keeps room in a streamed entry's
// local header for the zip64 sizes, known only at its end.
constexpr uint16_t kReservedExtra = 0x5644;
// Two bytes of id, two of length and two 8-byte sizes, the same room as a zip64 field with both
// sizes.
constexpr size_t kReservedExtraSize = 20;
// The largest 32-bit value marks a field whose real value is in the zip64 data, so values equal to
// it need zip64 too.
constexpr uint32_t k32 = 0xFFFFFFFFu;
constexpr size_t kBufferSize = 1 << 20;

// Zip numbers are little-endian: kLocalHeader ends up in the file as 50 4B 03 04.
void put16(std::string& out, uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}
void put32(std::string& out, uint32_t v) {
    put16(out, static_cast<uint16_t>(v & 0xFFFF));
    put16(out, static_cast<uint16_t>(v >> 16));
}
void put64(std::string& out, uint64_t v) {
    put32(out, static_cast<uint32_t>(v & k32));
    put32(out, static_cast<uint32_t>(v >> 32));
}

bool isAscii(const std::string& s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// What the directory needs to know about an entry. The defaults describe a streamed one: method 8
// is deflate, system 3 is Unix, and the high half of the attributes holds the mode of a regular
// file with permissions 0644.
struct CentralRecord {
    std::string name;
    uint16_t method = 8;
    uint16_t dosTime = 0, dosDate = 0;
    uint32_t crc = 0;
    uint64_t compressedSize = 0, size = 0, offset = 0;
    uint8_t system = 3;
    uint32_t externalAttributes = 0100644u << 16;
};

}  // namespace

// Status tests true while all is well, so `!error` means that something has failed. The buffered
// bytes start at file position written - buffer.size(), which endDeflatedEntry() relies on to find
// a header.
struct ZipWriter::Impl {
    std::string destination;
    FileStamp seen;
    PendingFile pending;
    int fd = -1;           // the pending file's
    uint64_t written = 0;  // bytes in the file, the buffer included
    std::string buffer;
    Status error;
    bool committed = false;
    bool sync = true;
    std::vector<CentralRecord> central;
    uint16_t nowTime = 0, nowDate = 0;

    // The entry being streamed.
    bool open = false;
    z_stream z{};
    bool zReady = false;
    uint32_t crc = 0;
    uint64_t inBytes = 0, outBytes = 0;
    uint64_t headerAt = 0;
    std::vector<char> out = std::vector<char>(256 * 1024);

    ~Impl() {
        if (zReady) deflateEnd(&z);
    }

    // Keeps the first error, since later ones usually follow from it.
    Status fail(int errorNumber) {
        if (error)
            error = writeError(destination, ErrorKind::IoError, problem::fromErrno(errorNumber));
        return error;
    }

    Status flush() {
        size_t at = 0;
        while (at < buffer.size()) {
            // write() may take only part of the data or be interrupted by a signal; the loop
            // continues from the bytes already accepted.
            const ssize_t n = ::write(fd, buffer.data() + at, buffer.size() - at);
            if (n < 0) {
                if (errno == EINTR) continue;
                return fail(errno);
            }
            at += static_cast<size_t>(n);
        }
        buffer.clear();
        return Status::ok();
    }

    // Each piece goes whole into the buffer, after a flush if it does not fit, so a header is
    // never split between file and buffer. Pieces of a full buffer or more that do not fit are
    // written at once. `written` grows by the size of each piece accepted.
    Status emit(const char* data, size_t size) {
        if (!error) return error;
        if (buffer.size() + size > kBufferSize) {
            Status s = flush();
            if (!s) return s;
            if (size >= kBufferSize) {
                buffer.assign(data, size);
                written += size;
                return flush();
            }
        }
        buffer.append(data, size);
        written += size;
        return Status::ok();
    }
    Status emit(const std::string& s) { return emit(s.data(), s.size()); }

    // With `reserve`, the header has the same length whether zip64 is needed or not: 30 bytes, the
    // name and 20 bytes of extra field. That lets endDeflatedEntry() overwrite it once the sizes
    // are known.
    std::string localHeader(const CentralRecord& r, bool reserve) const {
        std::string h;
        const bool zip64 = r.size >= k32 || r.compressedSize >= k32;
        put32(h, kLocalHeader);
        put16(h, zip64 ? 45 : 20);
        // Bit 0x0800 declares the name to be UTF-8; plain ASCII names do not need it.
        put16(h, isAscii(r.name) ? 0 : 0x0800);
        put16(h, r.method);
        put16(h, r.dosTime);
        put16(h, r.dosDate);
        put32(h, r.crc);
        // If either size is too large, both fields are masked and both sizes go into the extra
        // field, as a local header requires. There the uncompressed size comes first, the reverse
        // of the order here.
        put32(h, zip64 ? k32 : static_cast<uint32_t>(r.compressedSize));
        put32(h, zip64 ? k32 : static_cast<uint32_t>(r.size));
        put16(h, static_cast<uint16_t>(r.name.size()));
        put16(h, static_cast<uint16_t>(zip64 || reserve ? kReservedExtraSize : 0));
        h += r.name;
        if (zip64) {
            put16(h, kZip64Extra);
            put16(h, 16);
            put64(h, r.size);
            put64(h, r.compressedSize);
        } else if (reserve) {
            put16(h, kReservedExtra);
            put16(h, 16);
            h.append(16, '\0');
        }
        return h;
    }

    // Runs deflate until it has taken all the input, or with Z_FINISH until the stream ends.
    // Output space left over after a call shows that the input is used up; a full output buffer
    // may mean more is waiting.
    Status pumpDeflate(int flush) {
        do {
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = static_cast<uInt>(out.size());
            const int rc = deflate(&z, flush);
            if (rc == Z_STREAM_ERROR) {
                error = writeError(destination, ErrorKind::Internal, "压缩数据时出错。");
                return error;
            }
            const size_t produced = out.size() - z.avail_out;
            outBytes += produced;
            Status s = emit(out.data(), produced);
            if (!s) return s;
            if (flush == Z_FINISH && rc == Z_STREAM_END) break;
        } while (z.avail_out == 0 || (flush == Z_FINISH));
        return Status::ok();
    }
};

ZipWriter::ZipWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
    destination_ = impl_->destination;
}

ZipWriter::~ZipWriter() = default;

Result<std::unique_ptr<ZipWriter>> ZipWriter::create(const std::string& destination,
                                                     std::optional<FileStamp> seen, bool sync) {
    auto impl = std::make_unique<Impl>();
    impl->destination = destination;
    impl->sync = sync;
    mode_t mode = 0666;
    struct stat info;
    const bool exists = ::stat(destination.c_str(), &info) == 0;
    // A replaced file keeps its permission bits, while a new one gets 0666 less the umask. The
    // umask can be read only by setting it, so it is set to 0 and put back.
    if (exists) {
        if (S_ISDIR(info.st_mode))
            return writeError(destination, ErrorKind::Invalid, problem::fromErrno(EISDIR));
        mode = info.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode &= ~mask;
    }
    // The caller's stamp takes precedence, so that commit() compares the destination with the
    // state the caller saw, not with the state at this moment.
    impl->seen = seen ? *seen : exists ? FileStamp::of(info) : FileStamp{};
    if (int error = impl->pending.open(destination, mode); error != 0)
        return writeError(destination, ErrorKind::IoError, problem::fromErrno(error));
    impl->fd = impl->pending.fd();
    ::fchmod(impl->fd, mode);
    impl->buffer.reserve(kBufferSize);
    dosTimeOf(::time(nullptr), impl->nowTime, impl->nowDate);
    return std::unique_ptr<ZipWriter>(new ZipWriter(std::move(impl)));
}

Status ZipWriter::addEntry(const std::string& name, std::string_view data) {
    Status s = beginEntry(name);
    if (!s) return s;
    s = write(data.data(), data.size());
    if (!s) return s;
    return endEntry();
}

Status ZipWriter::beginEntry(const std::string& name) {
    Status s = beginDeflatedEntry(name);
    if (!s) return s;
    Impl& m = *impl_;
    if (m.zReady) {
        // Reuses the memory of the previous entry's compressor and starts a fresh stream.
        deflateReset(&m.z);
    } else {
        std::memset(&m.z, 0, sizeof m.z);
        // Level 1: sheet XML is repetitive enough that the fastest level
        // already compresses it well; higher levels cost several times the time.
        if (deflateInit2(&m.z, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            m.error = writeError(m.destination, ErrorKind::Internal, "无法初始化压缩。");
            return m.error;
        }
        m.zReady = true;
    }
    return Status::ok();
}

// Starts an entry whose data arrives already deflated through writeDeflated(); beginEntry() uses
// it as well. The header goes out with zero CRC and sizes, to be overwritten at the end. The
// record pushed here must stay the last one until then, because endDeflatedEntry() completes
// central.back().
Status ZipWriter::beginDeflatedEntry(const std::string& name) {
    Impl& m = *impl_;
    if (!m.error) return m.error;
    if (m.open)
        return writeError(m.destination, ErrorKind::Internal, "压缩包的上一个部件没有写完。");
    CentralRecord r;
    r.name = name;
    r.dosTime = m.nowTime;
    r.dosDate = m.nowDate;
    r.offset = m.written;
    m.central.push_back(r);
    m.headerAt = m.written;
    Status s = m.emit(m.localHeader(r, true));
    if (!s) return s;
    m.crc = crc32(0, nullptr, 0);
    m.inBytes = m.outBytes = 0;
    m.open = true;
    return Status::ok();
}

// The bytes must form a raw deflate stream, as the header says method 8. Only the compressed size
// is counted here; the CRC and original size come with endDeflatedEntry().
Status ZipWriter::writeDeflated(const char* data, size_t size) {
    Impl& m = *impl_;
    if (!m.error) return m.error;
    m.outBytes += size;
    return m.emit(data, size);
}

Status ZipWriter::write(const char* data, size_t size) {
    Impl& m = *impl_;
    if (!m.error) return m.error;
    while (size > 0) {
        // zlib counts input in a uInt, so very large blocks are split. The CRC and inBytes cover
        // the data before compression.
        const uInt chunk = static_cast<uInt>(std::min<size_t>(size, 1u << 30));
        m.crc = crc32(m.crc, reinterpret_cast<const Bytef*>(data), chunk);
        m.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        m.z.avail_in = chunk;
        m.inBytes += chunk;
        Status s = m.pumpDeflate(Z_NO_FLUSH);
        if (!s) return s;
        data += chunk;
        size -= chunk;
    }
    return Status::ok();
}

Status ZipWriter::endEntry() {
    Impl& m = *impl_;
    if (!m.error) return m.error;
    // All input was consumed by write(), and the caller's data may be gone by now.
    m.z.next_in = nullptr;
    m.z.avail_in = 0;
    Status s = m.pumpDeflate(Z_FINISH);
    if (!s) return s;
    return endDeflatedEntry(m.crc, m.inBytes);
}

Status ZipWriter::endDeflatedEntry(uint32_t crc, uint64_t size) {
    Impl& m = *impl_;
    if (!m.error) return m.error;
    m.open = false;
    CentralRecord& r = m.central.back();
    r.crc = crc;
    r.size = size;
    r.compressedSize = m.outBytes;
    // The header is rewritten in place, with the same length.
    const std::string header = m.localHeader(r, true);
    // The header may still be in the buffer. With 1,500,000 bytes written and 400,000 of them
    // buffered, the buffer starts at 1,100,000, so a header at 1,200,000 is replaced at index
    // 100,000. Otherwise it lies wholly in the file.
    if (m.headerAt >= m.written - m.buffer.size()) {
        const size_t at = static_cast<size_t>(m.headerAt - (m.written - m.buffer.size()));
        m.buffer.replace(at, header.size(), header);
        return Status::ok();
    }
    Status s = m.flush();
    if (!s) return s;
    // pwrite() leaves the file offset alone, so later flushes continue at the end.
    if (::pwrite(m.fd, header.data(), header.size(), static_cast<off_t>(m.headerAt)) !=
        static_cast<ssize_t>(header.size())) {
        return m.fail(errno ? errno : EIO);
    }
    return Status::ok();
}

// Copies the compressed bytes unchanged, with the CRC, sizes and time from the source directory,
// so nothing is inflated or checked against the CRC. The sizes are known from the start, so the
// header is final and reserves no room.
Status ZipWriter::copyEntry(const ZipReader& source, size_t index) {
    Impl& m = *impl_;
    if (!m.error) return m.error;
    const ZipEntry& entry = source.entries().at(index);
    auto raw = source.openRaw(index);
    if (!raw) {
        m.error = Status::error(raw.status().kind(), raw.status().message());
        return m.error;
    }
    CentralRecord r;
    r.name = entry.name;
    r.method = entry.method;
    r.dosTime = entry.dosTime;
    r.dosDate = entry.dosDate;
    r.crc = entry.crc;
    r.size = entry.size;
    r.compressedSize = entry.compressedSize;
    r.offset = m.written;
    r.externalAttributes = entry.externalAttributes;
    Status s = m.emit(m.localHeader(r, false));
    if (!s) return s;
    uint64_t copied = 0;
    for (;;) {
        auto got = (*raw)->read(m.out.data(), m.out.size());
        if (!got) {
            // Part of the entry may already be written, so a failed read of the source also ends
            // the writing of this archive.
            m.error = got.status();
            return m.error;
        }
        if (*got == 0) break;
        copied += *got;
        s = m.emit(m.out.data(), *got);
        if (!s) return s;
    }
    if (copied != entry.compressedSize) {
        m.error = source.damaged(problem::brokenEntry(entry.name));
        return m.error;
    }
    // Recorded only when complete, so the directory never lists a partial copy.
    m.central.push_back(r);
    return Status::ok();
}

// Writes the directory and end records, then hands the pending file over. No entry may be open.
Status ZipWriter::commit() {
    Impl& m = *impl_;
    if (!m.error) return m.error;
    if (m.open)
        return writeError(m.destination, ErrorKind::Internal, "压缩包的最后一个部件没有写完。");
    const uint64_t centralAt = m.written;
    for (const CentralRecord& r : m.central) {
        std::string h;
        std::string extra;
        // Unlike the local header, a directory record carries only the values that do not fit, in
        // this fixed order. An entry of 1000 bytes at offset 5 GiB gets 8 bytes of data, an extra
        // length of 12 and a masked offset, while both sizes stay in their normal fields.
        if (r.size >= k32) put64(extra, r.size);
        if (r.compressedSize >= k32) put64(extra, r.compressedSize);
        if (r.offset >= k32) put64(extra, r.offset);
        put32(h, kCentralHeader);
        put16(h, static_cast<uint16_t>((r.system << 8) | 45));
        put16(h, extra.empty() ? 20 : 45);
        put16(h, isAscii(r.name) ? 0 : 0x0800);
        put16(h, r.method);
        put16(h, r.dosTime);
        put16(h, r.dosDate);
        put32(h, r.crc);
        put32(h, r.compressedSize >= k32 ? k32 : static_cast<uint32_t>(r.compressedSize));
        put32(h, r.size >= k32 ? k32 : static_cast<uint32_t>(r.size));
        put16(h, static_cast<uint16_t>(r.name.size()));
        put16(h, static_cast<uint16_t>(extra.empty() ? 0 : extra.size() + 4));
        put16(h, 0);  // comment
        put16(h, 0);  // disk
        put16(h, 0);  // internal attributes
        put32(h, r.externalAttributes);
        put32(h, r.offset >= k32 ? k32 : static_cast<uint32_t>(r.offset));
        h += r.name;
        if (!extra.empty()) {
            put16(h, kZip64Extra);
            put16(h, static_cast<uint16_t>(extra.size()));
            h += extra;
        }
        Status s = m.emit(h);
        if (!s) return s;
    }
    const uint64_t centralSize = m.written - centralAt;
    const uint64_t count = m.central.size();
    std::string tail;
    // The zip64 records come before the ordinary end record, whose fields then hold their maximum
    // where a value does not fit.
    if (count >= 0xFFFF || centralSize >= k32 || centralAt >= k32) {
        const uint64_t zip64At = m.written;
        put32(tail, kZip64EndOfCentral);
        // The record's length without its signature and this field: 2 + 2 + 4 + 4 + 4 * 8 = 44.
        put64(tail, 44);
        put16(tail, (3 << 8) | 45);
        put16(tail, 45);
        put32(tail, 0);
        put32(tail, 0);
        put64(tail, count);
        put64(tail, count);
        put64(tail, centralSize);
        put64(tail, centralAt);
        put32(tail, kZip64Locator);
        put32(tail, 0);
        // The locator tells readers where the zip64 end record starts.
        put64(tail, zip64At);
        put32(tail, 1);
    }
    put32(tail, kEndOfCentral);
    put16(tail, 0);
    put16(tail, 0);
    put16(tail, static_cast<uint16_t>(count >= 0xFFFF ? 0xFFFF : count));
    put16(tail, static_cast<uint16_t>(count >= 0xFFFF ? 0xFFFF : count));
    put32(tail, centralSize >= k32 ? k32 : static_cast<uint32_t>(centralSize));
    put32(tail, centralAt >= k32 ? k32 : static_cast<uint32_t>(centralAt));
    put16(tail, 0);
    Status s = m.emit(tail);
    if (!s) return s;
    s = m.flush();
    if (!s) return s;
    // When asked for, the data reaches the disk before the pending file is committed. The
    // descriptor belongs to `pending`, so it is only forgotten afterwards.
    if (m.sync && ::fsync(m.fd) != 0) return m.fail(errno);
    m.fd = -1;
    if (int error = m.pending.commit(m.seen); error != 0) {
        // These two codes mean that the destination conflicts with the stamp in `seen`; they get
        // their own error kind and message, and other codes are ordinary I/O errors.
        if (error != EEXIST && error != ESTALE) return m.fail(error);
        m.error = writeError(m.destination, ErrorKind::Exists, PendingFile::conflictMessage(error));
        return m.error;
    }
    m.committed = true;
    return Status::ok();
}

// Does nothing after a successful commit. Otherwise it drops the pending file and stores an error,
// unless one is already there, so that later calls fail instead of writing.
void ZipWriter::discard() {
    Impl& m = *impl_;
    if (m.committed) return;
    m.fd = -1;
    m.pending.discard();
    if (m.error) m.error = writeError(m.destination, ErrorKind::Internal, "写入已经取消。");
}

}  // namespace varnel::xlsx
