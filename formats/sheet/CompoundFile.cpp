#include "formats/sheet/CompoundFile.h"

#include <fcntl.h>
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-utils.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "common/FileFaults.h"
#include "common/PendingFile.h"
#include "common/Text.h"
#include "formats/sheet/WorkbookErrors.h"

namespace varnel::sheet {

namespace {

void ignoreLog(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

void initGsf() {
    static std::once_flag once;
    std::call_once(once, [] {
        gsf_init();
        // libgsf warns on stderr about every damaged compound file; the
        // errors returned here say what the user needs to know.
        // Its "critical" messages on such files are failed checks it answers
        // with an error, which reaches us as a failed read.
        const auto levels =
            static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING |
                                        G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG);
        for (const char* domain : {"libgsf", "libgsf:msole", "libgsf:zip"}) {
            g_log_set_handler(domain, levels, ignoreLog, nullptr);
        }
    });
}

// Owns one reference to a GObject.
template <typename T>
struct GRef {
    T* ptr = nullptr;
    GRef() = default;
    explicit GRef(T* p) : ptr(p) {}
    GRef(GRef&& o) noexcept : ptr(o.ptr) { o.ptr = nullptr; }
    GRef& operator=(GRef&& o) noexcept {
        if (this != &o) {
            reset();
            ptr = o.ptr;
            o.ptr = nullptr;
        }
        return *this;
    }
    ~GRef() { reset(); }
    void reset() {
        if (ptr) g_object_unref(ptr);
        ptr = nullptr;
    }
    T* get() const { return ptr; }
    explicit operator bool() const { return ptr != nullptr; }
};

// A stream of a compound file (or a whole bare file) read through libgsf.
class GsfSource final : public ByteSource {
  public:
    GsfSource(GRef<GsfInput> file, GRef<GsfInfile> container, GRef<GsfInput> stream,
              std::shared_ptr<std::vector<uint8_t>> memory)
        : memory_(std::move(memory)),
          file_(std::move(file)),
          container_(std::move(container)),
          stream_(std::move(stream)) {}

    uint64_t size() const override {
        const gsf_off_t size = gsf_input_size(stream_.get());
        return size < 0 ? 0 : static_cast<uint64_t>(size);
    }

    bool read(uint64_t position, size_t count, uint8_t* out) override {
        if (count == 0) return true;
        if (position > size() || count > size() - position) return false;
        // gsf_input_seek returns TRUE on failure.
        if (gsf_input_seek(stream_.get(), static_cast<gsf_off_t>(position), G_SEEK_SET))
            return false;
        return gsf_input_read(stream_.get(), count, out) != nullptr;
    }

  private:
    // Declared first so that it outlives the inputs reading from it.
    std::shared_ptr<std::vector<uint8_t>> memory_;
    GRef<GsfInput> file_;
    GRef<GsfInfile> container_;
    GRef<GsfInput> stream_;
};

constexpr uint8_t kOleSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

bool equalsAsciiIgnoringCase(const char* a, const char* b) {
    if (!a || !b) return false;
    return asciiEqualNoCase(a, b);
}

// Whether the directory of the compound file `input` has an entry for a
// stream named "Workbook" or "Book" (any case). Directory entries are 128
// bytes long and start on 128-byte boundaries after the 512-byte header.
bool namesWorkbookStream(GsfInput* input) {
    const gsf_off_t total = gsf_input_size(input);
    if (gsf_input_seek(input, 0, G_SEEK_SET)) return false;
    std::vector<uint8_t> block(64 * 1024);
    for (gsf_off_t at = 0; at < total;) {
        const size_t count = static_cast<size_t>(std::min<gsf_off_t>(total - at, block.size()));
        if (!gsf_input_read(input, count, block.data())) return false;
        for (size_t k = at == 0 ? 512 : 0; k + 128 <= count; k += 128) {
            const uint8_t* entry = &block[k];
            const uint16_t nameBytes = static_cast<uint16_t>(entry[64] | entry[65] << 8);
            if (entry[66] != 2 || (nameBytes != 18 && nameBytes != 10)) continue;
            std::string name;
            for (size_t i = 0; i + 2 < nameBytes; i += 2) {
                if (entry[i + 1] != 0) break;
                name += static_cast<char>(entry[i]);
            }
            if (equalsAsciiIgnoringCase(name.c_str(), "Workbook") ||
                equalsAsciiIgnoringCase(name.c_str(), "Book"))
                return true;
        }
        at += static_cast<gsf_off_t>(count);
    }
    return false;
}

Result<WorkbookFile> openFromInput(const std::string& path, GRef<GsfInput> input,
                                   std::shared_ptr<std::vector<uint8_t>> memory,
                                   const OtherFileCheck& other) {
    const gsf_off_t total = gsf_input_size(input.get());
    uint8_t head[512] = {};
    const size_t headSize = static_cast<size_t>(std::min<gsf_off_t>(total, sizeof head));
    if (headSize > 0 && !gsf_input_read(input.get(), headSize, head)) {
        return readError(path, ErrorKind::IoError, problem::unreadableAt(0));
    }
    gsf_input_seek(input.get(), 0, G_SEEK_SET);

    if (headSize < sizeof kOleSignature ||
        std::memcmp(head, kOleSignature, sizeof kOleSignature) != 0) {
        Status status = other(path, head, headSize);
        if (!status) return status;
        WorkbookFile file;
        GRef<GsfInput> stream(input.get());
        g_object_ref(input.get());
        file.stream = std::make_unique<GsfSource>(std::move(input), GRef<GsfInfile>(),
                                                  std::move(stream), std::move(memory));
        file.inCompoundFile = false;
        return file;
    }

    GError* error = nullptr;
    GRef<GsfInfile> container(gsf_infile_msole_new(input.get(), &error));
    if (error) g_error_free(error);
    if (!container) return readError(path, ErrorKind::Corrupt, problem::kBrokenContainer);

    int workbookIndex = -1;
    int bookIndex = -1;
    bool encryptedPackage = false;
    const int children = gsf_infile_num_children(container.get());
    for (int i = 0; i < children; ++i) {
        const char* name = gsf_infile_name_by_index(container.get(), i);
        if (equalsAsciiIgnoringCase(name, "Workbook")) {
            if (workbookIndex < 0) workbookIndex = i;
        } else if (equalsAsciiIgnoringCase(name, "Book")) {
            if (bookIndex < 0) bookIndex = i;
        } else if (equalsAsciiIgnoringCase(name, "EncryptedPackage")) {
            encryptedPackage = true;
        }
    }
    const int chosen = workbookIndex >= 0 ? workbookIndex : bookIndex;
    if (chosen < 0) {
        if (encryptedPackage) return readError(path, ErrorKind::Unsupported, problem::kEncrypted);
        // libgsf leaves out a stream whose sector chain loops or whose size
        // cannot be: a workbook stream named in the directory is a damaged
        // workbook, not another kind of document.
        if (namesWorkbookStream(input.get()))
            return readError(path, ErrorKind::Corrupt, problem::kBrokenWorkbookStream);
        return readError(path, ErrorKind::Corrupt, problem::kOtherOfficeDocument);
    }
    GRef<GsfInput> stream(gsf_infile_child_by_index(container.get(), chosen));
    if (!stream) return readError(path, ErrorKind::Corrupt, problem::kBrokenContainer);
    if (GSF_IS_INFILE(stream.get()) && gsf_infile_num_children(GSF_INFILE(stream.get())) >= 0) {
        return readError(path, ErrorKind::Corrupt, problem::kBrokenContainer);
    }
    WorkbookFile file;
    file.bookStream = chosen == bookIndex;
    file.stream = std::make_unique<GsfSource>(std::move(input), std::move(container),
                                              std::move(stream), std::move(memory));
    return file;
}

}  // namespace

Result<WorkbookFile> openWorkbookFile(const std::string& path, const OtherFileCheck& other) {
    initGsf();
    struct stat info;
    if (::stat(path.c_str(), &info) != 0)
        return readError(path, ErrorKind::NotFound, problem::fromErrno(errno));
    if (S_ISDIR(info.st_mode))
        return readError(path, ErrorKind::NotFound, problem::fromErrno(EISDIR));
    // A device or a pipe would be read without end, or block.
    if (!S_ISREG(info.st_mode)) return readError(path, ErrorKind::Invalid, problem::kNotRegular);
    // Opening first tells "no permission" apart from other failures.
    if (::access(path.c_str(), R_OK) != 0)
        return readError(path, ErrorKind::IoError, problem::fromErrno(errno));
    if (int error = fileFault(path, FileUse::Read); error != 0)
        return readError(path, ErrorKind::IoError, problem::fromErrno(error));
    if (info.st_size == 0) return readError(path, ErrorKind::Corrupt, problem::kEmptyFile);
    GError* error = nullptr;
    GRef<GsfInput> input(gsf_input_stdio_new(path.c_str(), &error));
    if (error) {
        g_error_free(error);
    }
    if (!input) return readError(path, ErrorKind::IoError, problem::fromErrno(errno ? errno : EIO));
    return openFromInput(path, std::move(input), nullptr, other);
}

Result<WorkbookFile> openWorkbookBytes(std::vector<uint8_t> bytes, const std::string& displayName,
                                       const OtherFileCheck& other) {
    initGsf();
    if (bytes.empty()) return readError(displayName, ErrorKind::Corrupt, problem::kEmptyFile);
    auto memory = std::make_shared<std::vector<uint8_t>>(std::move(bytes));
    GRef<GsfInput> input(
        gsf_input_memory_new(memory->data(), static_cast<gsf_off_t>(memory->size()), FALSE));
    if (!input) return readError(displayName, ErrorKind::Internal, problem::kBrokenContainer);
    return openFromInput(displayName, std::move(input), std::move(memory), other);
}

bool readAll(ByteSource& source, std::vector<uint8_t>& out) {
    const uint64_t size = source.size();
    out.resize(static_cast<size_t>(size));
    return source.read(0, out.size(), out.data());
}

// ---------------------------------------------------------------- writing

namespace {

class GsfSink final : public StreamSink {
  public:
    explicit GsfSink(GsfOutput* output) : output_(output) {}
    bool write(const uint8_t* data, size_t size) override {
        return size == 0 || gsf_output_write(output_, size, data);
    }

  private:
    GsfOutput* output_;
};

bool closeOutput(GsfOutput* output) {
    if (gsf_output_is_closed(output)) return true;
    return gsf_output_close(output);
}

bool copyClassId(GsfInput* from, GsfOutput* to) {
    if (!GSF_IS_INFILE_MSOLE(from) || !GSF_IS_OUTFILE_MSOLE(to)) return true;
    guint8 classId[16];
    if (!gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(from), classId)) return true;
    return gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(to), classId);
}

bool copyStream(GsfInput* from, GsfOutput* to) {
    gsf_off_t left = gsf_input_size(from);
    if (gsf_input_seek(from, 0, G_SEEK_SET)) return false;
    guint8 chunk[64 * 1024];
    while (left > 0) {
        const size_t count = static_cast<size_t>(std::min<gsf_off_t>(left, sizeof chunk));
        if (!gsf_input_read(from, count, chunk)) return false;
        if (!gsf_output_write(to, count, chunk)) return false;
        left -= static_cast<gsf_off_t>(count);
    }
    return true;
}

// Copies the children of `from` into `to`; at the top level the child named
// `replaced` is written by `produce` instead.
Status copyStorage(GsfInfile* from, GsfOutfile* to, const std::string& replaced,
                   const StreamProducer* produce, bool& produced, const std::string& path) {
    const int children = gsf_infile_num_children(from);
    for (int i = 0; i < children; ++i) {
        const char* name = gsf_infile_name_by_index(from, i);
        GRef<GsfInput> child(gsf_infile_child_by_index(from, i));
        if (!name || !child) return writeError(path, ErrorKind::Corrupt, problem::kBrokenContainer);
        const bool isStorage =
            GSF_IS_INFILE(child.get()) && gsf_infile_num_children(GSF_INFILE(child.get())) >= 0;
        GRef<GsfOutput> out(gsf_outfile_new_child(to, name, isStorage));
        if (!out) return writeError(path, ErrorKind::IoError, problem::fromErrno(EIO));
        if (produce && !isStorage && equalsAsciiIgnoringCase(name, replaced.c_str())) {
            GsfSink sink(out.get());
            Status status = (*produce)(sink);
            if (!status) return status;
            produced = true;
        } else if (isStorage) {
            if (!copyClassId(child.get(), out.get())) {
                return writeError(path, ErrorKind::IoError, problem::fromErrno(EIO));
            }
            bool unused = false;
            Status status = copyStorage(GSF_INFILE(child.get()), GSF_OUTFILE(out.get()), replaced,
                                        nullptr, unused, path);
            if (!status) return status;
        } else if (!copyStream(child.get(), out.get())) {
            return writeError(path, ErrorKind::Corrupt, problem::kBrokenContainer);
        }
        if (!closeOutput(out.get()))
            return writeError(path, ErrorKind::IoError, problem::fromErrno(EIO));
    }
    return Status::ok();
}

}  // namespace

Status writeCompoundFile(const CompoundWrite& what, const StreamProducer& produce) {
    initGsf();
    const std::string& destination = what.destination;

    // The source (when given) is opened before anything is created.
    GRef<GsfInput> sourceFile;
    GRef<GsfInfile> source;
    if (!what.copyFrom.empty()) {
        GError* error = nullptr;
        sourceFile = GRef<GsfInput>(gsf_input_stdio_new(what.copyFrom.c_str(), &error));
        if (error) g_error_free(error);
        if (!sourceFile)
            return writeError(destination, ErrorKind::IoError,
                              problem::fromErrno(errno ? errno : EIO));
        error = nullptr;
        source = GRef<GsfInfile>(gsf_infile_msole_new(sourceFile.get(), &error));
        if (error) g_error_free(error);
        if (!source) return writeError(destination, ErrorKind::Corrupt, problem::kBrokenContainer);
    }

    // Keep the permissions of a file being replaced; new files get the usual ones.
    mode_t mode = 0666;
    struct stat info;
    const bool replacing = ::stat(destination.c_str(), &info) == 0;
    if (replacing) {
        mode = info.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode &= ~mask;
    }

    // Written without a name where the file system allows (nothing is left
    // behind by a kill), renamed over the destination once complete.
    PendingFile pending;
    if (int error = pending.open(destination, mode); error != 0)
        return writeError(destination, ErrorKind::IoError, problem::fromErrno(error));
    ::fchmod(pending.fd(), mode);
    // The stream closes its own descriptor; the pending file keeps one to
    // put the file in place.
    const int streamFd = ::dup(pending.fd());
    FILE* fp = streamFd >= 0 ? ::fdopen(streamFd, "wb") : nullptr;
    if (!fp) {
        const int e = errno;
        if (streamFd >= 0) ::close(streamFd);
        return writeError(destination, ErrorKind::IoError, problem::fromErrno(e));
    }

    Status status;
    {
        GRef<GsfOutput> sink(gsf_output_stdio_new_FILE(destination.c_str(), fp, TRUE));
        GRef<GsfOutfile> container(sink ? gsf_outfile_msole_new(sink.get()) : nullptr);
        if (!container) {
            status = writeError(destination, ErrorKind::Internal, problem::fromErrno(EIO));
        } else {
            bool produced = false;
            if (source) {
                if (!copyClassId(GSF_INPUT(source.get()), GSF_OUTPUT(container.get()))) {
                    status = writeError(destination, ErrorKind::IoError, problem::fromErrno(EIO));
                } else {
                    status = copyStorage(source.get(), container.get(), what.streamName, &produce,
                                         produced, destination);
                }
            }
            if (status && !produced) {
                GRef<GsfOutput> stream(
                    gsf_outfile_new_child(container.get(), what.streamName.c_str(), FALSE));
                if (!stream) {
                    status = writeError(destination, ErrorKind::IoError, problem::fromErrno(EIO));
                } else {
                    GsfSink streamSink(stream.get());
                    status = produce(streamSink);
                    if (status && !closeOutput(stream.get())) {
                        status =
                            writeError(destination, ErrorKind::IoError, problem::fromErrno(ENOSPC));
                    }
                }
            }
            if (status && !closeOutput(GSF_OUTPUT(container.get()))) {
                status = writeError(destination, ErrorKind::IoError, problem::fromErrno(ENOSPC));
            }
        }
        if (sink && status && !closeOutput(sink.get())) {
            status = writeError(destination, ErrorKind::IoError, problem::fromErrno(ENOSPC));
        }
        // On failure the outputs are dropped unclosed; whatever they wrote
        // stays in the temporary file, which goes with `pending`.
    }
    if (status) {
        if (std::fflush(fp) != 0 || ::fsync(::fileno(fp)) != 0) {
            status = writeError(destination, ErrorKind::IoError, problem::fromErrno(errno));
        }
    }
    if (std::fclose(fp) != 0 && status) {
        status = writeError(destination, ErrorKind::IoError, problem::fromErrno(errno));
    }
    if (status) {
        if (int error = pending.commit(what.seen); error == EEXIST || error == ESTALE) {
            status =
                writeError(destination, ErrorKind::Exists, PendingFile::conflictMessage(error));
        } else if (error != 0) {
            status = writeError(destination, ErrorKind::IoError, problem::fromErrno(error));
        }
    }
    return status;
}

}  // namespace varnel::sheet
