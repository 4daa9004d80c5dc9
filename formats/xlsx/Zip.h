// The zip container of an .xlsx file: reading through libzip, writing with
// zlib.
//
// ZipReader opens a package and streams its entries. Every entry is checked
// before it is inflated: a declared size past the limits, or a compression
// ratio that no workbook part reaches but a zip bomb does, is refused; while
// inflating, an entry that gives more bytes than it declared is refused too.
// Memory stays bounded by one chunk of inflated data.
//
// ZipWriter writes a new package into a pending file in the destination's
// folder (common/PendingFile.h) and puts it at the destination once complete
// (commit()); any
// failure, or destroying the writer without commit(), removes the temporary
// file and leaves the destination as it was. Entries are written whole
// (addEntry), streamed through deflate (beginEntry / write / endEntry),
// deflated by the caller (beginDeflatedEntry / writeDeflated /
// endDeflatedEntry), or copied byte for byte, still compressed, from another
// package (copyEntry).
// Sizes past 4 GB get zip64 records.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/PendingFile.h"
#include "common/Status.h"

struct zip;
struct zip_file;

namespace varnel::xlsx {

namespace limits {
// No workbook part is larger when inflated, not even the sheet of 1,048,576
// rows x 16,384 columns that Excel can save (it goes far past Excel's own
// memory first).
constexpr uint64_t kMaxEntrySize = 16ull << 30;
// Parts held in memory whole (the workbook part, relationships, styles, the
// shared strings).
constexpr uint64_t kMaxMemoryPartSize = 1ull << 30;
// Entries inflating to more than this are checked for their ratio ...
constexpr uint64_t kRatioCheckedSize = 16ull << 20;
// ... which must stay below this. Workbook XML compresses 5 to 50 times;
// deflate's largest ratio (about 1,030) is what bombs use.
constexpr uint64_t kMaxRatio = 250;
}  // namespace limits

struct ZipEntry {
    std::string name;
    uint64_t size = 0;            // inflated
    uint64_t compressedSize = 0;  // as stored
    uint32_t crc = 0;
    uint16_t method = 0;  // 0 stored, 8 deflate
    uint16_t dosTime = 0, dosDate = 0;
    uint32_t externalAttributes = 0;
    bool encrypted = false;
};

class ZipReader;

// Reads one entry, inflated (or raw, for copying).
class ZipEntryStream {
  public:
    ~ZipEntryStream();
    // Up to `capacity` bytes; 0 at the end. A failed Result names the file and
    // the entry.
    Result<size_t> read(char* buffer, size_t capacity);

  private:
    friend class ZipReader;
    ZipEntryStream() = default;
    ::zip_file* file_ = nullptr;
    const ZipReader* owner_ = nullptr;
    std::string name_;
    uint64_t expected_ = 0;
    uint64_t delivered_ = 0;
    bool raw_ = false;
};

class ZipReader {
  public:
    // Errors name `displayName` (the path the user chose). `head` holds the
    // file's first bytes, to tell a truncated package from something else.
    static Result<std::unique_ptr<ZipReader>> open(const std::string& path);
    static Result<std::unique_ptr<ZipReader>> openBytes(std::vector<uint8_t> bytes,
                                                        const std::string& displayName);
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    const std::string& displayName() const { return displayName_; }
    const std::vector<ZipEntry>& entries() const { return entries_; }
    // The entry named `name` (a part name; a leading '/' is ignored, case is
    // not significant, as in package part names).
    std::optional<size_t> find(std::string_view name) const;

    // Streams entry `index` inflated; refuses, before reading, an entry whose
    // size or ratio is past the limits (`maxSize`, limits::kMaxRatio).
    Result<std::unique_ptr<ZipEntryStream>> openEntry(
        size_t index, uint64_t maxSize = limits::kMaxEntrySize) const;
    // Streams entry `index` as stored (compressed), for copying.
    Result<std::unique_ptr<ZipEntryStream>> openRaw(size_t index) const;
    // Reads a whole entry into memory (at most limits::kMaxMemoryPartSize).
    Result<std::string> readAll(size_t index) const;

    Status damaged(const std::string& problem) const;

  private:
    ZipReader() = default;
    static Result<std::unique_ptr<ZipReader>> finishOpen(std::unique_ptr<ZipReader> reader,
                                                         ::zip* archive);
    Result<std::unique_ptr<ZipEntryStream>> openIndex(size_t index, bool raw) const;

    std::string displayName_;
    std::shared_ptr<std::vector<uint8_t>> memory_;
    ::zip* archive_ = nullptr;
    std::vector<ZipEntry> entries_;
    uint64_t archiveSize_ = UINT64_MAX;  // the package's bytes, when known
};

class ZipWriter {
  public:
    // Errors name `destination`. Fails when its folder takes no new file.
    // `seen` is the destination as the caller read it (by default: as it is
    // now); commit() puts the package there only if it is still that (see
    // common/PendingFile.h). Without `sync` the package is put in place
    // without waiting for the disk (a file a crash may as well lose).
    static Result<std::unique_ptr<ZipWriter>> create(const std::string& destination,
                                                     std::optional<FileStamp> seen = {},
                                                     bool sync = true);
    ~ZipWriter();  // discards unless committed
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    Status addEntry(const std::string& name, std::string_view data);
    Status beginEntry(const std::string& name);
    Status write(const char* data, size_t size);
    Status write(std::string_view data) { return write(data.data(), data.size()); }
    Status endEntry();
    // Copies entry `index` of `source` as it is stored.
    Status copyEntry(const ZipReader& source, size_t index);
    // An entry whose deflated data the caller made (a raw deflate stream,
    // given in pieces through writeDeflated()); endDeflatedEntry() names the
    // CRC-32 and the size of the inflated data.
    Status beginDeflatedEntry(const std::string& name);
    Status writeDeflated(const char* data, size_t size);
    Status endDeflatedEntry(uint32_t crc, uint64_t size);
    // Writes the central directory, syncs (see create()) and renames into
    // place.
    Status commit();
    void discard();

    const std::string& destination() const { return destination_; }

  private:
    struct Impl;
    explicit ZipWriter(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
    std::string destination_;
};

}  // namespace varnel::xlsx
