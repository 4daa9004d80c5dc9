#include "engine/Options.h"

#include <cstdlib>
#include <mutex>
#include <string>

namespace varnel::engine {
namespace {

EngineOptions fromEnvironment() {
    EngineOptions options;
    if (const char* held = std::getenv("VARNEL_HELD_ROADS")) {
        const std::string value = held;
        if (value == "0" || value == "off" || value == "OFF") options.heldRoads = false;
    }
    if (const char* limit = std::getenv("VARNEL_HOLD_LIMIT")) {
        char* end = nullptr;
        const unsigned long long bytes = std::strtoull(limit, &end, 10);
        if (end != limit && *end == '\0') options.holdLimit = static_cast<std::size_t>(bytes);
    }
    return options;
}

std::mutex optionsLock;

EngineOptions& current() {
    static EngineOptions options = fromEnvironment();
    return options;
}

}  // namespace

EngineOptions engineOptions() {
    std::lock_guard<std::mutex> lock(optionsLock);
    return current();
}

void setEngineOptions(const EngineOptions& options) {
    std::lock_guard<std::mutex> lock(optionsLock);
    current() = options;
}

}  // namespace varnel::engine
