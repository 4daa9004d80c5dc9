#include "formats/xls/SheetWriter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/PendingFile.h"
#include "formats/xls/BiffRecords.h"
#include "formats/xls/ByteOrder.h"
#include "formats/xls/CompoundFile.h"
#include "formats/xls/DateSerial.h"
#include "formats/xls/ExistingWorkbook.h"
#include "formats/xls/SharedStringsWriter.h"
#include "formats/xls/SheetStream.h"
#include "formats/xls/WorkbookGlobals.h"
#include "formats/xls/XlsErrors.h"

namespace varnel::xls {

namespace {

// Smaller workbook streams would go into the compound file's mini stream,
// which Excel does not read them from.
constexpr size_t kMinimumStreamSize = 4096;

}  // namespace

// ------------------------------------------------------------- SheetWriter

struct SheetWriter::Impl {
    std::string path;
    std::string sheetName;
    bool existing = false;
    FileStamp seen;  // the workbook when it was read (none: a new one)
    uint32_t sstBase = 0;
    CellFormats formats;
    double dateOffset = 0;
    NewStrings strings;
    std::unique_ptr<SheetStream> sheet;
    bool done = false;

    Status finishNew();
    Status finishExisting();
    Status changedMeanwhile() const {
        return writeError(path, ErrorKind::Exists, PendingFile::conflictMessage(ESTALE));
    }
};

SheetWriter::SheetWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SheetWriter::~SheetWriter() = default;

Result<std::unique_ptr<SheetWriter>> SheetWriter::create(const std::string& path,
                                                         const std::string& sheetName) {
    Status nameStatus = checkSheetName(sheetName);
    if (!nameStatus) return writeError(path, nameStatus.kind(), nameStatus.message().substr(0));
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    impl->sheetName = sheetName;

    struct stat info;
    if (::stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            return writeError(path, ErrorKind::Invalid, problem::fromErrno(EISDIR));
        }
        if (!S_ISREG(info.st_mode))
            return writeError(path, ErrorKind::Invalid, problem::kNotRegular);
        // A read-only workbook is not changed, although its folder would let
        // a new file take its place; its mode decides, whoever runs this.
        if (PendingFile::replaceable(path, info) != 0) {
            return writeError(path, ErrorKind::IoError,
                              "文件是只读的，不能向其中添加工作表。请另选一个文件名。");
        }
        auto file = openWorkbookFile(path);
        if (!file) return asWriteError(file.status());
        if (file->bookStream) {
            return writeError(
                path, ErrorKind::Unsupported,
                "这是 Excel 5.0/95 或更早版本的工作簿，不能向其中添加工作表。"
                "请在 Excel 中把它另存为“Excel 97-2003 工作簿 (*.xls)”，或另选一个文件名。");
        }
        auto existing = analyze(*file->stream, path, sheetName);
        if (!existing) return existing.status();
        impl->existing = true;
        impl->seen = FileStamp::of(info);
        impl->sstBase = static_cast<uint32_t>(existing->strings.count());
        impl->formats = existing->formats;
        impl->dateOffset = existing->uses1904 ? k1904Offset : 0.0;
    } else if (errno != ENOENT) {
        return writeError(path, ErrorKind::IoError, problem::fromErrno(errno));
    }
    // Find out now, before the rows, whether the folder takes a new file.
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    if (::access(folder.c_str(), W_OK) != 0)
        return writeError(path, ErrorKind::IoError, problem::fromErrno(errno));

    impl->sheet = std::make_unique<SheetStream>(impl->strings, impl->sstBase, impl->formats,
                                                impl->dateOffset);
    return std::unique_ptr<SheetWriter>(new SheetWriter(std::move(impl)));
}

Status SheetWriter::writeRow(const std::vector<Cell>& cells) {
    if (impl_->done) return writeError(impl_->path, ErrorKind::Internal, "写入已经结束。");
    Status status = impl_->sheet->addRow(cells);
    if (!status) return writeError(impl_->path, status.kind(), status.message());
    return Status::ok();
}

uint32_t SheetWriter::rowCount() const {
    return impl_->sheet->rowCount();
}

void SheetWriter::abort() {
    impl_->done = true;
    impl_->sheet.reset();
}

Status SheetWriter::finish() {
    if (impl_->done) return writeError(impl_->path, ErrorKind::Internal, "写入已经结束。");
    impl_->done = true;
    Status status = impl_->sheet->close();
    if (!status) return writeError(impl_->path, status.kind(), status.message());
    status = impl_->existing ? impl_->finishExisting() : impl_->finishNew();
    impl_->sheet.reset();
    return status;
}

namespace {

class PaddedSink final : public StreamSink {
  public:
    explicit PaddedSink(StreamSink& inner) : inner_(inner) {}
    bool write(const uint8_t* data, size_t size) override {
        written_ += size;
        return inner_.write(data, size);
    }
    bool pad() {
        if (written_ >= kMinimumStreamSize) return true;
        const Bytes zeros(kMinimumStreamSize - written_, 0);
        return write(zeros.data(), zeros.size());
    }

  private:
    StreamSink& inner_;
    uint64_t written_ = 0;
};

Status streamFailure(const std::string& path) {
    return writeError(path, ErrorKind::IoError, problem::fromErrno(ENOSPC));
}

}  // namespace

Status SheetWriter::Impl::finishNew() {
    Globals globals = freshGlobals(sheetName, strings);
    const uint64_t sheetAt = globals.size();
    const Bytes head = globals.bytes({}, 0, sheetAt);
    CompoundWrite what;
    what.destination = path;
    return writeCompoundFile(what, [&](StreamSink& out) -> Status {
        PaddedSink sink(out);
        if (!sink.write(head.data(), head.size())) return streamFailure(path);
        Status status = sheet->writeTo(sink, sheetAt, true);
        if (!status) return writeError(path, status.kind(), status.message());
        if (!sink.pad()) return streamFailure(path);
        return Status::ok();
    });
}

Status SheetWriter::Impl::finishExisting() {
    // Read the workbook again: it is rewritten from what is on disk now,
    // which must be what was read when the writer was made.
    if (!(FileStamp::ofPath(path) == seen)) return changedMeanwhile();
    auto file = openWorkbookFile(path);
    if (!file) return asWriteError(file.status());
    Bytes old;
    if (!readAll(*file->stream, old))
        return writeError(path, ErrorKind::IoError, problem::unreadableAt(0));
    const bool inCompoundFile = file->inCompoundFile;
    file->stream.reset();

    MemorySource source(old);
    auto analysis = analyze(source, path, sheetName);
    if (!analysis) return analysis.status();
    Existing& e = *analysis;
    if (e.strings.count() != sstBase ||
        !(e.formats.general == formats.general && e.formats.date == formats.date &&
          e.formats.dateTime == formats.dateTime)) {
        return changedMeanwhile();
    }

    // The sheets' substreams, and where the last of them ends. Bytes after
    // it (padding) are not carried over: the new sheet follows directly.
    std::vector<uint64_t> indexRecords;
    uint64_t bodyEnd = e.end;
    for (uint32_t offset : e.sheetOffsets) {
        if (offset < e.end) return writeError(path, ErrorKind::Corrupt, problem::damagedAt(offset));
        auto end = substreamEnd(old, offset, &indexRecords);
        if (!end) return writeError(path, ErrorKind::Corrupt, problem::damagedAt(offset));
        bodyEnd = std::max(bodyEnd, *end);
    }

    const std::vector<uint32_t> oldOffsets = e.sheetOffsets;
    Globals globals = editedGlobals(e, sheetName, strings, sheet->usesDates());
    const uint64_t globalsSize = globals.size();
    const int64_t shift = static_cast<int64_t>(globalsSize) - static_cast<int64_t>(e.end);
    const uint64_t sheetAt = globalsSize + (bodyEnd - e.end);
    if (sheetAt + sheet->size() > 0xFFFFFFFFull) {
        return writeError(path, ErrorKind::Invalid, "工作簿太大（超过 4 GB），不能再添加工作表。");
    }
    const Bytes head = globals.bytes(oldOffsets, shift, sheetAt);

    // INDEX records hold absolute positions of the sheets' DEFCOLWIDTH and
    // DBCELL records: they move with the sheets.
    for (uint64_t at : indexRecords) {
        const uint16_t size = getU16(&old[at + 2]);
        uint8_t* data = &old[at + biff::kRecordHeaderSize];
        if (size < 16) continue;
        for (size_t k = 12; k + 4 <= size; k += 4) {  // ibXF, then each DBCELL
            const uint32_t value = getU32(data + k);
            if (value >= e.end) putU32(data + k, static_cast<uint32_t>(value + shift));
        }
    }

    CompoundWrite what;
    what.destination = path;
    what.seen = seen;
    what.copyFrom = inCompoundFile ? path : std::string();
    what.streamName = "Workbook";
    return writeCompoundFile(what, [&](StreamSink& out) -> Status {
        PaddedSink sink(out);
        if (!sink.write(head.data(), head.size())) return streamFailure(path);
        if (!sink.write(old.data() + e.end, bodyEnd - e.end)) return streamFailure(path);
        Status status = sheet->writeTo(sink, sheetAt, false);
        if (!status) return writeError(path, status.kind(), status.message());
        if (!sink.pad()) return streamFailure(path);
        return Status::ok();
    });
}

}  // namespace varnel::xls
