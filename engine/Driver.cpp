/*
 * Holds the fallback bodies of the table interfaces and the driver registry, which is one per
 * process and lower-cases names on every add, remove and lookup.
 */
#include "engine/Driver.h"

#include "common/Text.h"

namespace varnel::engine {

// A source that returns true from givesRecords() must override this, since the default only fails.
Result<bool> SourceTable::nextRecord(csv::CsvRecord&) {
    return Status::error(ErrorKind::Internal, "内部错误：此数据源不能按原文逐条读出。");
}

void valuesOfTexts(const std::vector<std::optional<std::string_view>>& texts,
                   std::vector<Value>& values) {
    values.resize(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i)
        values[i] = texts[i] ? Value::ofText(std::string(*texts[i])) : Value::null();
}

Status TargetTable::writeTexts(const std::vector<std::optional<std::string_view>>& row) {
    // values_ is a member so that its storage is reused from row to row.
    valuesOfTexts(row, values_);
    return write(values_);
}

DriverRegistry& DriverRegistry::instance() {
    static DriverRegistry registry;
    return registry;
}

void DriverRegistry::add(const std::string& name, std::shared_ptr<Driver> driver) {
    // Adding a name again replaces its driver.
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
