// Opening a file the user chose, to read it.
#pragma once

#include <string>

#include "common/Status.h"

namespace varnel::csv {

// Opens `path` for reading and returns the descriptor (the caller closes it).
// Refuses, with a message naming the file, what is not a regular file: a
// folder, and a device or a pipe (/dev/zero never ends, a FIFO blocks).
Result<int> openForReading(const std::string& path);

// The same refusal for a file that is only looked at (stat) first: ok for a
// regular file, the message otherwise.
Status checkRegularFile(const std::string& path, unsigned mode);

}  // namespace varnel::csv
