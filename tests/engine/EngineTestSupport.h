// Helpers shared by the engine tests: a scratch directory holding a fresh
// work database, and rows of a query as "a|b|c" lines (NULL shown as ∅).
#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/Connection.h"
#include "engine/Options.h"
#include "engine/Values.h"
#include "workdb/WorkDatabase.h"

namespace varnel::engine::test {

class ScratchDir {
  public:
    ScratchDir() {
        std::random_device rd;
        path_ = (std::filesystem::temp_directory_path() /
                 ("varnel-test-" + std::to_string(rd()) + std::to_string(rd())))
                    .string();
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// Sets the engine's options for the life of the object, and puts back those
// it found.
class ScopedEngineOptions {
  public:
    explicit ScopedEngineOptions(const EngineOptions& options) : before_(engineOptions()) {
        setEngineOptions(options);
    }
    ~ScopedEngineOptions() { setEngineOptions(before_); }
    ScopedEngineOptions(const ScopedEngineOptions&) = delete;
    ScopedEngineOptions& operator=(const ScopedEngineOptions&) = delete;

    static EngineOptions heldRoadsOff() {
        EngineOptions options = engineOptions();
        options.heldRoads = false;
        return options;
    }
    static EngineOptions holdLimit(std::size_t bytes) {
        EngineOptions options = engineOptions();
        options.holdLimit = bytes;
        return options;
    }

  private:
    EngineOptions before_;
};

// Collects a query's header and rows.
class Rows : public RowSink {
  public:
    Status columns(const std::vector<Column>& columns) override {
        std::string line;
        for (std::size_t i = 0; i < columns.size(); ++i) line += (i ? "|" : "") + columns[i].name;
        lines.push_back(line);
        types.clear();
        for (const auto& c : columns) types.push_back(c.type);
        return Status::ok();
    }
    Status row(const std::vector<Value>& values) override {
        std::string line;
        for (std::size_t i = 0; i < values.size(); ++i)
            line +=
                (i ? "|" : "") + (values[i].isNull() ? std::string("∅") : storedText(values[i]));
        lines.push_back(line);
        return Status::ok();
    }
    std::vector<std::string> lines;
    std::vector<ColumnType> types;
};

// A fresh work database in a scratch directory, with an open connection.
class WorkDbFixture {
  public:
    WorkDbFixture() {
        path = dir.file("结果表.mdb");
        workdb::createWhenMissing(path);
        connection.open(workdb::shortConnectionString(path));
    }
    std::vector<std::string> query(const std::string& select) {
        Rows rows;
        if (!connection.execute(select, &rows)) return {"ERROR: " + connection.lastError()};
        return rows.lines;
    }
    ScratchDir dir;
    std::string path;
    Connection connection;
};

}  // namespace varnel::engine::test
