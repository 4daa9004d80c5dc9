// A growable array of plain values for the engine's large in-memory work
// (held tables, hash tables over a million keys). Memory comes straight from
// the system in whole mappings that grow in place (mremap: no copy when it
// doubles). Arrays that are looked up at random (hash tables) ask for huge
// pages, so a lookup costs a TLB entry per 2 MiB instead of per 4 KiB and is
// bounded by memory, not by address translation. Arrays that are mostly
// written and read in order (the rows of held tables) keep the usual 4 KiB
// pages: a huge page is cleared whole when first touched, and on a virtual
// machine whose host takes back freed memory that first touch costs about
// ten times as much per byte as small pages do, which for hundreds of
// megabytes of rows outweighs what the larger pages save.
//
// An array may be moved into a temporary file (spill): the file is mapped
// shared where the values were, so the values are pages of the system's file
// cache, which it writes out and takes back when memory is short, instead of
// memory only the process holds. The file has no name (it is gone with the
// array or the process) and its room is taken on the disk before it is
// written, so a full disk is a failed growth, not a fault.
// Not for use outside engine/.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

namespace varnel::engine {

template <typename T>
class BigArray {
    static_assert(std::is_trivially_copyable_v<T>);

  public:
    enum class Pages { Huge, Small };

    BigArray() = default;
    explicit BigArray(Pages pages) : huge_(pages == Pages::Huge) {}
    ~BigArray() { release(); }
    BigArray(const BigArray&) = delete;
    BigArray& operator=(const BigArray&) = delete;
    BigArray(BigArray&& other) noexcept { swap(other); }
    BigArray& operator=(BigArray&& other) noexcept {
        if (this != &other) {
            release();
            swap(other);
        }
        return *this;
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T* data() { return data_; }
    const T* data() const { return data_; }
    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }
    // Bytes taken from the system.
    std::size_t mappedBytes() const { return mapped_; }
    // Bytes the values take (the pages touched).
    std::size_t usedBytes() const { return size_ * sizeof(T); }
    // Whether the values are in a temporary file (spill).
    bool spilled() const { return fd_ >= 0; }

    // Moves the values into a temporary file mapped in their place (see
    // above); the array grows in the file from then on. False, the values
    // left where they were, when no file could be made or written.
    bool spill() {
        if (fd_ >= 0) return true;
        const int fd = temporaryFile();
        if (fd < 0) return false;
        const std::size_t bytes = mapped_ ? mapped_ : kStep;
        const std::size_t used = size_ * sizeof(T);
        bool written = ::posix_fallocate(fd, 0, static_cast<off_t>(bytes)) == 0;
        for (std::size_t done = 0; written && done < used;) {
            const ssize_t n = ::pwrite(fd, reinterpret_cast<const char*>(data_) + done, used - done,
                                       static_cast<off_t>(done));
            written = n > 0;
            done += written ? static_cast<std::size_t>(n) : 0;
        }
        void* p = written ? ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                          : MAP_FAILED;
        if (p == MAP_FAILED) {
            ::close(fd);
            return false;
        }
        if (data_) ::munmap(data_, mapped_);
        data_ = static_cast<T*>(p);
        mapped_ = populated_ = bytes;
        fd_ = fd;
        return true;
    }

    void reserve(std::size_t count) {
        if (count * sizeof(T) > mapped_) grow(count * sizeof(T));
    }
    void push_back(const T& value) {
        if ((size_ + 1) * sizeof(T) > populated_) makeRoom((size_ + 1) * sizeof(T));
        data_[size_++] = value;
    }
    void append(const T* values, std::size_t count) {
        if ((size_ + count) * sizeof(T) > populated_) makeRoom((size_ + count) * sizeof(T));
        if (count) std::memcpy(data_ + size_, values, count * sizeof(T));
        size_ += count;
    }
    // Room for `count` more values at the end (left as they are), and where
    // the first of them goes.
    T* extend(std::size_t count) {
        if ((size_ + count) * sizeof(T) > populated_) makeRoom((size_ + count) * sizeof(T));
        T* at = data_ + size_;
        size_ += count;
        return at;
    }
    // Exactly `count` values, each `fill`.
    void assign(std::size_t count, const T& fill) {
        size_ = 0;
        reserve(count);
        for (std::size_t i = 0; i < count; ++i) data_[i] = fill;
        size_ = count;
    }
    void swap(BigArray& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(mapped_, other.mapped_);
        std::swap(huge_, other.huge_);
        std::swap(fd_, other.fd_);
        std::swap(populated_, other.populated_);
    }

  private:
    static constexpr std::size_t kStep = std::size_t(2) << 20;  // a huge page

    // Room for `wanted` bytes: the mapping grown if need be, and an array
    // written in order (small pages in memory) given its pages a step ahead
    // of the values in one call (MADV_POPULATE_WRITE) instead of a fault
    // each: on a virtual machine a fault costs several times the page.
    void makeRoom(std::size_t wanted) {
        if (wanted > mapped_) grow(wanted);
        const std::size_t end = std::min(mapped_, (wanted + kStep - 1) / kStep * kStep);
        if (!huge_ && fd_ < 0 && end > populated_)
            ::madvise(reinterpret_cast<char*>(data_) + populated_, end - populated_,
                      MADV_POPULATE_WRITE);  // a hint: faults do the same where refused
        populated_ = std::max(populated_, end);
    }

    void grow(std::size_t wanted) {
        std::size_t bytes = mapped_ ? mapped_ : kStep;
        while (bytes < wanted) bytes *= 2;
        if (fd_ >= 0 && ::posix_fallocate(fd_, static_cast<off_t>(mapped_),
                                          static_cast<off_t>(bytes - mapped_)) != 0)
            throw std::bad_alloc();  // the disk is full
        void* p = mapped_ ? ::mremap(data_, mapped_, bytes, MREMAP_MAYMOVE)
                          : ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        if (huge_ && fd_ < 0)
            ::madvise(p, bytes, MADV_HUGEPAGE);  // a hint: refused where unsupported
        data_ = static_cast<T*>(p);
        mapped_ = bytes;
    }
    void release() {
        if (data_) ::munmap(data_, mapped_);
        if (fd_ >= 0) ::close(fd_);
        data_ = nullptr;
        size_ = mapped_ = populated_ = 0;
        fd_ = -1;
    }

    // A file without a name in the temporary folder ($TMPDIR, else /tmp).
    static int temporaryFile() {
        const char* folder = std::getenv("TMPDIR");
        const std::string dir = folder && *folder ? folder : "/tmp";
        int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0) return fd;
        // A file system without unnamed files: a named one, removed at once.
        std::string name = dir + "/varnel-held-XXXXXX";
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0) ::unlink(name.c_str());
        return fd;
    }

    T* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mapped_ = 0;
    bool huge_ = true;
    int fd_ = -1;                // the temporary file, once spilled
    std::size_t populated_ = 0;  // bytes from the start whose pages are asked for
};

}  // namespace varnel::engine
