#include "engine/Driver.h"

#include "common/Text.h"

namespace varnel::engine {

Result<bool> SourceTable::nextRecord(csv::CsvRecord&) {
    return Status::error(ErrorKind::Internal, "内部错误：此数据源不能按原文逐条读出。");
}

Status TargetTable::writeTexts(const std::vector<std::optional<std::string_view>>& row) {
    values_.resize(row.size());
    for (std::size_t i = 0; i < row.size(); ++i)
        values_[i] = row[i] ? Value::ofText(std::string(*row[i])) : Value::null();
    return write(values_);
}

DriverRegistry& DriverRegistry::instance() {
    static DriverRegistry registry;
    return registry;
}

void DriverRegistry::add(const std::string& name, std::shared_ptr<Driver> driver) {
    drivers_[asciiLower(name)] = std::move(driver);
}

void DriverRegistry::remove(const std::string& name) {
    drivers_.erase(asciiLower(name));
}

std::shared_ptr<Driver> DriverRegistry::find(const std::string& name) const {
    auto it = drivers_.find(asciiLower(name));
    return it == drivers_.end() ? nullptr : it->second;
}

}  // namespace varnel::engine
