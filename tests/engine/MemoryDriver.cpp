/*
 * Serves tables held in memory through the driver interface, so that tests can preset sources,
 * inspect results and force failures. Opening a source looks its key up in the driver's map and
 * hands out rows one by one; a target collects rows privately and puts them in the driver's
 * finished map only on finish. Sources and targets refer back to the driver's data, so the driver
 * must outlive them. Calls on the driver and its targets are logged in order.
 */
#include "MemoryDriver.h"

namespace varnel::engine::test {
namespace {

class MemorySource : public SourceTable {
  public:
    MemorySource(const MemoryTable& table, int failAfter) : table_(table), failAfter_(failAfter) {}
    const std::vector<Column>& columns() const override { return table_.columns; }
    Result<bool> next(std::vector<Value>& row) override {
        // Tested before the end of the table: with failAfter_ 2, two rows are read and the third
        // call fails, even if the table has just two rows. A negative value turns this off.
        if (failAfter_ >= 0 && next_ == static_cast<std::size_t>(failAfter_))
            return Status::error(ErrorKind::Corrupt,
                                 "测试文件第 " + std::to_string(next_ + 1) + " 行已损坏。");
        if (next_ >= table_.rows.size()) return false;
        row = table_.rows[next_++];
        return true;
    }

  private:
    const MemoryTable& table_;
    int failAfter_;
    std::size_t next_ = 0;
};

class MemoryTarget : public TargetTable {
  public:
    MemoryTarget(MemoryDriver& driver, std::string key, std::vector<Column> columns)
        : driver_(driver), key_(std::move(key)) {
        table_.columns = std::move(columns);
    }
    // A target dropped without finish counts as aborted and leaves nothing in finished.
    ~MemoryTarget() override {
        if (!done_) abort();
    }
    Status write(const std::vector<Value>& row) override {
        driver_.log.push_back("write");
        // A refused row is logged but not stored, so the count stays put and later writes fail
        // too.
        if (driver_.failWriteAt >= 0 &&
            table_.rows.size() == static_cast<std::size_t>(driver_.failWriteAt))
            return Status::error(ErrorKind::IoError, "测试目标写入失败。");
        table_.rows.push_back(row);
        return Status::ok();
    }
    Status finish() override {
        driver_.log.push_back("finish");
        driver_.finished[key_] = table_;
        done_ = true;
        return Status::ok();
    }
    void abort() override {
        if (done_) return;
        driver_.log.push_back("abort");
        done_ = true;
    }

  private:
    MemoryDriver& driver_;
    std::string key_;
    MemoryTable table_;
    bool done_ = false;
};

}  // namespace

Result<std::unique_ptr<SourceTable>> MemoryDriver::openSource(const ExternalTable& where) {
    opened.push_back(where);
    log.push_back("open " + key(where));
    // Runs before the lookup, so a hook that changes sources affects this very open.
    if (onOpen) onOpen(where);
    auto it = sources.find(key(where));
    if (it == sources.end())
        return Status::error(ErrorKind::NotFound, "找不到工作表“" + where.table + "”。");
    return std::unique_ptr<SourceTable>(std::make_unique<MemorySource>(it->second, failReadAfter));
}

Result<std::unique_ptr<TargetTable>> MemoryDriver::createTarget(
    const ExternalTable& where, const std::vector<Column>& columns) {
    opened.push_back(where);
    log.push_back("create " + key(where));
    if (finished.count(key(where)) || sources.count(key(where)))
        return Status::error(ErrorKind::Exists, "目标“" + where.table + "”已经存在。");
    return std::unique_ptr<TargetTable>(std::make_unique<MemoryTarget>(*this, key(where), columns));
}

}  // namespace varnel::engine::test
