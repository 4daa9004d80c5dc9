#include "engine/Driver.h"

#include <cctype>

namespace varnel::engine {
namespace {
std::string lower(const std::string& s) {
    std::string out = s;
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}
}  // namespace

DriverRegistry& DriverRegistry::instance() {
    static DriverRegistry registry;
    return registry;
}

void DriverRegistry::add(const std::string& name, std::shared_ptr<Driver> driver) {
    drivers_[lower(name)] = std::move(driver);
}

void DriverRegistry::remove(const std::string& name) {
    drivers_.erase(lower(name));
}

std::shared_ptr<Driver> DriverRegistry::find(const std::string& name) const {
    auto it = drivers_.find(lower(name));
    return it == drivers_.end() ? nullptr : it->second;
}

}  // namespace varnel::engine
