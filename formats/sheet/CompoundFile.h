// CompoundFile: the OLE2 container of a workbook, through libgsf.
//
// Reading finds the workbook stream ("Workbook" for BIFF8, "Book" for
// BIFF5/7; names compared without regard to case) and serves it as a
// ByteSource read on demand. A compound file without one is refused with the
// message that says what it is: an encrypted .xlsx (an EncryptedPackage
// stream), a damaged workbook (a workbook stream named in the directory but
// unreadable), another Office document, or a broken container. What a file
// that is no compound file at all is, the caller decides (the .xls library
// reads a bare BIFF stream as it is; formats/xls/WorkbookFile.h).
//
// Writing makes a compound file whose workbook stream comes from a producer;
// given a source file, every other stream and storage of it is copied through
// unchanged, class ids included. The file is written to a temporary file in
// the destination's folder and renamed into place only when complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/PendingFile.h"
#include "common/Status.h"
#include "formats/sheet/ByteSource.h"

namespace varnel::sheet {

struct WorkbookFile {
    std::unique_ptr<ByteSource> stream;
    bool bookStream = false;     // the stream was named "Book"
    bool inCompoundFile = true;  // false: a bare BIFF stream
};

// Decides about a file that does not start with the compound file
// signature, given its first bytes (at most 512): Ok reads the whole file as
// the workbook stream (inCompoundFile false), a failure is returned as it is.
using OtherFileCheck =
    std::function<Status(const std::string& path, const uint8_t* head, size_t size)>;

// Errors name `path`. The file stays open (through the stream) until the
// WorkbookFile is destroyed.
Result<WorkbookFile> openWorkbookFile(const std::string& path, const OtherFileCheck& other);
// The same for the bytes of a file (tests, the fuzzer); `displayName` goes
// into messages.
Result<WorkbookFile> openWorkbookBytes(std::vector<uint8_t> bytes, const std::string& displayName,
                                       const OtherFileCheck& other);

// Reads a whole stream into memory.
bool readAll(ByteSource& source, std::vector<uint8_t>& out);

class StreamSink {
  public:
    virtual ~StreamSink() = default;
    virtual bool write(const uint8_t* data, size_t size) = 0;
};
using StreamProducer = std::function<Status(StreamSink&)>;

struct CompoundWrite {
    std::string destination;  // the path to create or replace
    // The destination as the writer saw it: absent (the file is created only
    // if none appeared meanwhile) or the file replaced, unchanged since.
    FileStamp seen;
    // A compound file whose other streams are carried over; empty for none.
    std::string copyFrom;
    // The name under which the workbook stream is written.
    std::string streamName = "Workbook";
};

// Writes the compound file, then puts it at `destination` (see `seen`). On
// failure nothing at `destination` changes and no temporary file is left
// behind. Errors name the destination.
Status writeCompoundFile(const CompoundWrite& what, const StreamProducer& produce);

}  // namespace varnel::sheet
