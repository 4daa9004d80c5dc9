/*
 * Lets the tests work on real files and judge results from outside the code under test. A scratch
 * folder lives as long as its object and takes everything in it along when it goes. Files are read
 * and written as raw bytes, so encodings and line ends can be compared exactly. Whether a folder
 * refuses new files is found out by trying to create one, and a Python script can serve as an
 * independent reader of the output.
 */
#include "tests/csv/TestFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace varnel::csv::testing {

ScratchFolder::ScratchFolder() {
    // mkdtemp replaces the X's in this string with a unique suffix, so the string must be writable
    // and holds the real path afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "varnel-csv-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern + "/";
}

ScratchFolder::~ScratchFolder() {
    // Errors go into this code because an exception must not leave a destructor.
    std::error_code ignored;
    // Restore write bits a test may have cleared, so the folder can be removed.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> ScratchFolder::entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

// A missing file reads as an empty string, not as an error. Use fileExists where the difference
// matters.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

bool fileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

namespace {

bool canCreateIn(const std::string& folder) {
    const std::string probe = folder + ".varnel-probe";
    // O_EXCL makes the probe fail if the name is taken, so an existing file is never deleted
    // below.
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

}  // namespace

UnwritableFolder findUnwritableFolder(const ScratchFolder& scratch) {
    // Left in place for the caller to use. The destructor of `scratch` gives the write bit back
    // and removes it.
    const std::string locked = scratch.file("locked/");
    ::mkdir(locked.c_str(), 0755);
    ::chmod(locked.c_str(), 0555);
    if (!canCreateIn(locked)) return {locked, "a folder without write permission"};
    // Root ignores permission bits. sysfs refuses new files even to root.
    if (fileExists("/sys/kernel/") && !canCreateIn("/sys/kernel/")) {
        return {"/sys/kernel/", "a kernel folder that refuses new files (running as root)"};
    }
    return {};
}

std::string runPython(const std::string& script, bool& ok) {
    char scriptPath[] = "/tmp/varnel-csv-check-XXXXXX";
    const int fd = ::mkstemp(scriptPath);
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    ::close(fd);
    writeFile(scriptPath, script);
    // Error output is merged in, so a failing script's traceback reaches the test's message.
    const std::string command = std::string("/usr/bin/python3 ") + scriptPath + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string output;
    char buffer[4096];
    size_t got;
    while (pipe && (got = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        output.append(buffer, got);
    const int status = pipe ? ::pclose(pipe) : -1;
    ::unlink(scriptPath);
    // pclose returns a wait status, which is 0 only for a normal exit with code 0. A pipe that
    // never opened gives -1.
    ok = status == 0;
    return output;
}

}  // namespace varnel::csv::testing
