/*
 * Holds the single set of engine options that the whole process shares. The first call of either
 * accessor builds it from the defaults and the environment; after that it is read and replaced as
 * a whole, under one mutex. A caller changing one field therefore reads the set, edits its copy
 * and stores it back, and the last store wins.
 */
#include "engine/Options.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>

namespace varnel::engine {

std::size_t machineHoldLimit() {
    std::size_t usable = 0;
    const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGE_SIZE);
    if (pages > 0 && pageSize > 0)
        usable = static_cast<std::size_t>(pages) * static_cast<std::size_t>(pageSize);
    // A control group's limit ("max" when there is none).
    std::ifstream group("/sys/fs/cgroup/memory.max");
    std::string limit;
    // "max" fails the digit test, so the physical size stands.
    if (group >> limit && !limit.empty() &&
        limit.find_first_not_of("0123456789") == std::string::npos) {
        const std::size_t bytes = std::strtoull(limit.c_str(), nullptr, 10);
        // With 16 GiB of memory and a group limit of 4 GiB, usable becomes 4 GiB and the result 2
        // GiB.
        if (bytes > 0) usable = usable ? std::min(usable, bytes) : bytes;
    }
    return usable ? usable / 2 : std::size_t(2) << 30;
}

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
        // Text with a tail, such as "12MB", leaves the default in place; "0" is accepted as a
        // limit of zero.
        if (end != limit && *end == '\0') options.holdLimit = static_cast<std::size_t>(bytes);
    }
    return options;
}

std::mutex optionsLock;

// Callers must hold optionsLock while they use the reference.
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
