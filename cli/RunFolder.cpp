#include "cli/RunFolder.h"

#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

namespace varnel::cli {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPrefix = "varnel-cli-";

std::mutex& liveMutex() {
    static std::mutex m;
    return m;
}
std::set<std::string>& liveFolders() {
    static std::set<std::string> folders;
    return folders;
}
std::atomic<bool> progressLineOpen{false};

void removeFolder(const std::string& path) {
    std::error_code ec;
    // A statement may still be writing into it: a second pass takes what the
    // first could not.
    for (int pass = 0; pass < 2 && fs::exists(path, ec); ++pass) fs::remove_all(path, ec);
}

// A run folder named without a process, varnel-cli- and six letters or
// digits: its owner cannot be told, so only its age says it is stale.
bool unattributed(const std::string& name) {
    const size_t prefix = std::char_traits<char>::length(kPrefix);
    if (name.size() != prefix + 6 || name.rfind(kPrefix, 0) != 0) return false;
    for (size_t i = prefix; i < name.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
    return true;
}

// The process id in a run folder's name, or 0 when the name is not one.
pid_t ownerOf(const std::string& name) {
    if (name.rfind(kPrefix, 0) != 0) return 0;
    const std::string rest = name.substr(std::char_traits<char>::length(kPrefix));
    const size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string::npos || dash > 9) return 0;
    pid_t pid = 0;
    for (size_t i = 0; i < dash; ++i) {
        if (rest[i] < '0' || rest[i] > '9') return 0;
        pid = pid * 10 + (rest[i] - '0');
    }
    return pid;
}

}  // namespace

std::string runFolderParent() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

RunFolder::RunFolder() {
    std::string pattern =
        runFolderParent() + "/" + kPrefix + std::to_string(::getpid()) + "-XXXXXX";
    std::lock_guard<std::mutex> lock(liveMutex());
    if (!::mkdtemp(pattern.data())) return;
    path_ = pattern;
    liveFolders().insert(path_);
}

RunFolder::~RunFolder() {
    if (path_.empty()) return;
    removeFolder(path_);
    std::lock_guard<std::mutex> lock(liveMutex());
    liveFolders().erase(path_);
}

int sweepStaleRunFolders(const std::string& parent) {
    int removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const pid_t pid = ownerOf(name);
        const bool old = unattributed(name);
        if ((pid <= 0 || pid == ::getpid()) && !old) continue;
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != ::getuid())
            continue;
        if (old) {
            // No process to ask: left alone for a day, as long as any run takes.
            if (std::time(nullptr) - st.st_mtime < 24 * 60 * 60) continue;
        } else if (::kill(pid, 0) == 0 || errno != ESRCH) {
            continue;  // its process still runs
        }
        removeFolder(it->path().string());
        ++removed;
    }
    return removed;
}

void setProgressLineOpen(bool open) {
    progressLineOpen = open;
}

void cleanUpOnInterrupt() {
    sigset_t signals;
    sigemptyset(&signals);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, s);
    // Every thread started from now on has them blocked; the watcher takes them.
    if (pthread_sigmask(SIG_BLOCK, &signals, nullptr) != 0) return;
    try {
        std::thread([signals] {
            int signal = 0;
            if (sigwait(&signals, &signal) != 0) return;
            if (progressLineOpen) {
                const char end[] = "\n";
                (void)!::write(STDERR_FILENO, end, 1);
            }
            {
                std::lock_guard<std::mutex> lock(liveMutex());
                for (const std::string& path : liveFolders()) removeFolder(path);
            }
            // End as the signal ends a program: its default action, unblocked.
            ::signal(signal, SIG_DFL);
            sigset_t one;
            sigemptyset(&one);
            sigaddset(&one, signal);
            pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
            ::raise(signal);
            std::_Exit(128 + signal);
        }).detach();
    } catch (const std::system_error&) {
        pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
    }
}

}  // namespace varnel::cli
