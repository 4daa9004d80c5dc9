// The private work folder of one varnel-cli run ($TMPDIR/varnel-cli-PID-XXXXXX,
// /tmp when TMPDIR is not set), and what keeps such folders from staying
// behind: the folder is removed when the run ends, when it is interrupted
// (SIGINT, SIGTERM, SIGHUP) and, for a process that died without either, by
// the next run, which sweeps the folders of processes that are gone.
#pragma once

#include <string>

namespace varnel::cli {

class RunFolder {
  public:
    RunFolder();  // makes the folder; ok() says whether it could
    ~RunFolder();
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;

    bool ok() const { return !path_.empty(); }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// The folder that holds run folders: $TMPDIR, or /tmp.
std::string runFolderParent();

// Removes the run folders in `parent` (varnel-cli-PID-XXXXXX, owned by this
// user) whose process has ended, and those named without a process
// (varnel-cli-XXXXXX, whose owner cannot be told) untouched for a day. Gives
// how many were removed.
int sweepStaleRunFolders(const std::string& parent);

// From now on SIGINT, SIGTERM and SIGHUP end the program through one watcher
// thread: it ends a progress line left open on the terminal, removes the
// live run folders and ends the process as the signal would. Call once, at
// program start, before any other thread is started.
void cleanUpOnInterrupt();

// Whether a progress line is open on standard error (its end is then owed
// on an interrupt).
void setProgressLineOpen(bool open);

}  // namespace varnel::cli
