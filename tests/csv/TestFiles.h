// Helpers shared by the text-file tests: a scratch folder that removes itself,
// whole-file reads and writes, and a way to find a folder this process cannot
// write into.
#pragma once

#include <string>
#include <vector>

namespace varnel::csv::testing {

class ScratchFolder {
  public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // The folder's path, ending in '/'.
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + name; }
    // Names of the entries in the folder, sorted.
    std::vector<std::string> entries() const;

  private:
    std::string path_;
};

void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);

// A folder in which creating a file fails, with the reason for the choice; an
// empty path when this machine offers none. A folder with its write bits
// cleared stops ordinary users but not root, so for root the choice falls on a
// kernel file system that refuses new files.
struct UnwritableFolder {
    std::string path;  // ends in '/'
    std::string how;
};
UnwritableFolder findUnwritableFolder(const ScratchFolder& scratch);

// Runs /usr/bin/python3 with `script` and returns what it printed; `ok` is
// false when it did not exit with 0.
std::string runPython(const std::string& script, bool& ok);

}  // namespace varnel::csv::testing
