// Large arrays: huge pages from the platform for megabytes, the heap below.
#include "textio/large_array.h"

#include <cstring>

#include "textio/platform.h"

namespace textio::detail {
namespace {

// Smaller arrays gain nothing from the platform's large pages.
constexpr std::size_t large_from = std::size_t{2} << 20;

}  // namespace

void* allocate_array(std::size_t bytes) {
    if (bytes >= large_from) {
        if (void* memory = platform::allocate_large(bytes)) return memory;
        throw std::bad_alloc();
    }
    void* memory = ::operator new(bytes == 0 ? 1 : bytes);
    std::memset(memory, 0, bytes);
    return memory;
}

void free_array(void* memory, std::size_t bytes) noexcept {
    if (bytes >= large_from) {
        platform::free_large(memory, bytes);
    } else {
        ::operator delete(memory);
    }
}

}  // namespace textio::detail
