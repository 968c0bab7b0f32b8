// Large arrays: the arrays of a run that hold megabytes.
//
// A LargeArray holds `size` zeroed values of a trivial type, allocated once
// at its final size and never grown. From a few megabytes on it lies in
// huge pages where the system offers them: touching fresh memory one small
// page at a time costs more than the work done on it. The constructor throws
// std::bad_alloc when there is no memory; the memory goes with the array.
#pragma once

#include <cstddef>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>

namespace textio {

namespace detail {
// Zeroed memory for `bytes` bytes; throws std::bad_alloc.
void* allocate_array(std::size_t bytes);
void free_array(void* memory, std::size_t bytes) noexcept;
}  // namespace detail

template <typename T>
class LargeArray {
    static_assert(std::is_trivial_v<T> && alignof(T) <= alignof(std::max_align_t));

public:
    LargeArray() = default;
    explicit LargeArray(std::size_t size)
        : data_(static_cast<T*>(detail::allocate_array(bytes_of(size)))), size_(size) {}
    LargeArray(LargeArray&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
    LargeArray& operator=(LargeArray&& other) noexcept {
        LargeArray taken(std::move(other));
        std::swap(data_, taken.data_);
        std::swap(size_, taken.size_);
        return *this;
    }
    ~LargeArray() {
        if (data_ != nullptr) detail::free_array(data_, size_ * sizeof(T));
    }

    T* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    static std::size_t bytes_of(std::size_t size) {
        if (size > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_alloc();
        return size * sizeof(T);
    }

    T* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace textio
