// Whether two paths name the same file: the same device and inode, whatever
// the names (links, "./", another spelling of the folder). Used to refuse a
// target that is one of a job's own sources.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

namespace varnel {

// True when both paths exist and are the same file.
inline bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    if (a.empty() || b.empty()) return false;
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// True when `target` exists and is one of `sources`.
inline bool isOneOf(const std::string& target, const std::vector<std::string>& sources) {
    for (const auto& s : sources)
        if (sameFile(target, s)) return true;
    return false;
}

}  // namespace varnel
