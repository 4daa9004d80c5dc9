// AtomicFile: a file that appears at its path complete or not at all.
//
// create() opens a temporary file in the destination's own folder (without a
// name where the file system allows, see common/PendingFile.h); append()
// buffers bytes into it; commit() flushes, syncs and renames it over the
// destination in one step (a new file only if no other appeared meanwhile, a
// replaced one only while it is unchanged since create()), so a reader never sees a half-written
// file and an existing file is replaced only once the new one is whole. Any failure, or destroying
// the object without commit(), removes the temporary file and leaves the destination exactly as it
// was; a kill leaves nothing that stays.
//
// The first error is sticky: later append() calls do nothing and commit()
// returns it. Messages are Chinese and name the destination (see FileErrors.h).
// Not thread-safe; one writer per object.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common/PendingFile.h"
#include "common/Status.h"

namespace varnel::csv {

class AtomicFile {
  public:
    // Fails when the folder cannot take a new file, or when `path` names
    // something that is not a regular file (a folder, a device) or a file
    // the user may not write (a read-only file is never replaced).
    static Result<std::unique_ptr<AtomicFile>> create(const std::string& path);

    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    Status append(std::string_view bytes);
    // Makes the file visible at its path. After a failure nothing is left.
    Status commit();
    // Removes the temporary file; the destination stays as it was.
    void discard();

    const std::string& path() const { return path_; }

  private:
    explicit AtomicFile(std::string path);
    Status flushBuffer();
    Status fail(Status status);

    std::string path_;
    PendingFile pending_;
    FileStamp seen_;  // the destination when the file was created
    std::string buffer_;
    Status error_;
    bool finished_ = false;
};

}  // namespace varnel::csv
