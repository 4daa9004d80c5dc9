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
// Not for use outside engine/.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstring>
#include <new>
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

    void reserve(std::size_t count) {
        if (count * sizeof(T) > mapped_) grow(count * sizeof(T));
    }
    void push_back(const T& value) {
        if ((size_ + 1) * sizeof(T) > mapped_) grow((size_ + 1) * sizeof(T));
        data_[size_++] = value;
    }
    void append(const T* values, std::size_t count) {
        if ((size_ + count) * sizeof(T) > mapped_) grow((size_ + count) * sizeof(T));
        if (count) std::memcpy(data_ + size_, values, count * sizeof(T));
        size_ += count;
    }
    // Room for `count` more values at the end (left as they are), and where
    // the first of them goes.
    T* extend(std::size_t count) {
        if ((size_ + count) * sizeof(T) > mapped_) grow((size_ + count) * sizeof(T));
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
    }

  private:
    static constexpr std::size_t kStep = std::size_t(2) << 20;  // a huge page

    void grow(std::size_t wanted) {
        std::size_t bytes = mapped_ ? mapped_ : kStep;
        while (bytes < wanted) bytes *= 2;
        void* p = mapped_ ? ::mremap(data_, mapped_, bytes, MREMAP_MAYMOVE)
                          : ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        if (huge_) ::madvise(p, bytes, MADV_HUGEPAGE);  // a hint: refused where unsupported
        data_ = static_cast<T*>(p);
        mapped_ = bytes;
    }
    void release() {
        if (data_) ::munmap(data_, mapped_);
        data_ = nullptr;
        size_ = mapped_ = 0;
    }

    T* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mapped_ = 0;
    bool huge_ = true;
};

}  // namespace varnel::engine
