// CompoundFile: the OLE2 container of an .xls file, through libgsf.
//
// Reading finds the workbook stream ("Workbook" for BIFF8, "Book" for
// BIFF5/7; names compared without regard to case) and serves it as a
// ByteSource read on demand. A file that is no compound file at all is
// recognised for what it is (.xlsx, web page, empty ...) and refused with a
// message; a bare BIFF stream without container is read as it is.
//
// Writing makes a compound file whose workbook stream comes from a producer;
// given a source file, every other stream and storage of it is copied through
// unchanged, class ids included. The file is written to a temporary file in
// the destination's folder and renamed into place only when complete.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/PendingFile.h"
#include "common/Status.h"
#include "formats/xls/ByteSource.h"

namespace varnel::xls {

struct WorkbookFile {
    std::unique_ptr<ByteSource> stream;
    bool bookStream = false;     // the stream was named "Book"
    bool inCompoundFile = true;  // false: a bare BIFF stream
};

// Errors name `path`. The file stays open (through the stream) until the
// WorkbookFile is destroyed.
Result<WorkbookFile> openWorkbookFile(const std::string& path);
// The same for the bytes of a file (tests, the fuzzer); `displayName` goes
// into messages.
Result<WorkbookFile> openWorkbookBytes(std::vector<uint8_t> bytes, const std::string& displayName);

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

}  // namespace varnel::xls
