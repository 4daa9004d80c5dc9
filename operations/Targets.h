// The checks of a result file made before any work starts, shared by the
// pages and varnel-cli: a source file is never a target, and a target must be
// one that can be written.
#pragma once

#include <string>
#include <vector>

#include "common/Status.h"

namespace varnel::ops {

// Refuses a target that is one of the job's source files: the same file by
// device and inode, whatever the names (links, "./", another spelling of the
// folder). Exists, with a message naming both, when it is; ok otherwise (a
// target that does not exist yet is never a source).
Status checkTargetIsNotASource(const std::string& target, const std::vector<std::string>& sources);

// How a job may write its target.
struct TargetRules {
    // An existing text file may be replaced (the user said so).
    bool replaceText = false;
    // The sheet a workbook target gains; an existing workbook that already
    // has a sheet of that name (any case) is refused.
    std::string sheet;
};

// Checks before any work that `target` can be written: a supported extension
// (.xls, .xlsx, .csv, .txt, any case), a folder that exists and may be
// written, and, when the file exists, a regular file with a write bit in its
// mode (no write bit means "keep this", whoever runs the program), a text
// file only when `rules.replaceText`, a workbook only when it has no sheet
// named `rules.sheet`. The message says what to do.
Status checkTargetWritable(const std::string& target, const TargetRules& rules);

}  // namespace varnel::ops
