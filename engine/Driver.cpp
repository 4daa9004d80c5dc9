#include "engine/Driver.h"

#include "common/Text.h"

namespace varnel::engine {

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
