// What many tests need: a scratch folder removed afterwards, files written
// and read whole, and the rows of a query as "a|b|c" lines (NULL as ∅).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "engine/Connection.h"

namespace varnel::test {

// A new empty folder under the system's temporary folder, removed with
// everything in it when the object goes.
class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

void writeFile(const std::string& path, const std::string& bytes);
// The file's bytes; "" when it cannot be read.
std::string readFile(const std::string& path);

// The lines of a text file without the UTF-8 byte-order mark and line ends.
std::vector<std::string> textLines(const std::string& path);

// Collects a query's header line and rows.
class RowLines : public engine::RowSink {
  public:
    Status columns(const std::vector<engine::Column>& columns) override;
    Status row(const std::vector<engine::Value>& values) override;
    std::vector<std::string> lines;
};

// The lines of `select` run on the work database at `databasePath`, or one
// line "ERROR: <message>".
std::vector<std::string> queryLines(const std::string& databasePath, const std::string& select);

}  // namespace varnel::test
