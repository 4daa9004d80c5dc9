// A driver written for the tests: external tables held in memory, so the
// engine's external-table path (source and target) can be checked without
// the Excel or Text drivers.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/Driver.h"

namespace varnel::engine::test {

struct MemoryTable {
    std::vector<Column> columns;
    std::vector<std::vector<Value>> rows;
};

class MemoryDriver : public Driver {
  public:
    // Tables to read, by DATABASE option + "|" + table name.
    std::map<std::string, MemoryTable> sources;
    // Tables written and finished, same key.
    std::map<std::string, MemoryTable> finished;
    // What happened, in order: "open db|t", "create db|t", "write", "finish", "abort".
    std::vector<std::string> log;
    std::vector<ExternalTable> opened;  // every table asked for, options included
    int failReadAfter = -1;             // the source fails after this many rows
    int failWriteAt = -1;               // the target fails writing this row (0-based)
    // Called as a source is opened, before its rows are read.
    std::function<void(const ExternalTable&)> onOpen;

    static std::string key(const ExternalTable& t) { return t.option("DATABASE") + "|" + t.table; }

    Result<std::unique_ptr<SourceTable>> openSource(const ExternalTable& where) override;
    Result<std::unique_ptr<TargetTable>> createTarget(const ExternalTable& where,
                                                      const std::vector<Column>& columns) override;
};

// Registers a MemoryDriver under `name` for the life of the object.
class RegisteredMemoryDriver {
  public:
    explicit RegisteredMemoryDriver(std::string name = "Memory")
        : name_(std::move(name)), driver_(std::make_shared<MemoryDriver>()) {
        DriverRegistry::instance().add(name_, driver_);
    }
    ~RegisteredMemoryDriver() { DriverRegistry::instance().remove(name_); }
    MemoryDriver& operator*() { return *driver_; }
    MemoryDriver* operator->() { return driver_.get(); }

  private:
    std::string name_;
    std::shared_ptr<MemoryDriver> driver_;
};

}  // namespace varnel::engine::test
