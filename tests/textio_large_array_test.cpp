// Large arrays: zeroed and usable over their whole length, in the heap and
// in huge pages alike, and handed on by moving.
#include "textio/large_array.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace {

TEST(LargeArray, IsZeroedAndWritableOverItsWholeLength) {
    constexpr std::size_t huge_page_floats = (std::size_t{2} << 20) / sizeof(float);
    const std::size_t sizes[] = {
        0, 1, std::size_t{10958} * 3, huge_page_floats - 1, huge_page_floats, std::size_t{365243} * 3 + 1};
    for (std::size_t size : sizes) {
        textio::LargeArray<float> array(size);
        ASSERT_EQ(array.size(), size);
        std::size_t nonzero = 0;
        for (std::size_t i = 0; i < size; ++i) nonzero += array.data()[i] != 0.0f;
        EXPECT_EQ(nonzero, 0u) << size;
        for (std::size_t i = 0; i < size; ++i) array.data()[i] = static_cast<float>(i);
        if (size > 0) {
            EXPECT_EQ(array.data()[size - 1], static_cast<float>(size - 1)) << size;
        }
    }
}

TEST(LargeArray, MovesItsMemoryAndRefusesImpossibleSizes) {
    textio::LargeArray<float> first(std::size_t{365243} * 2);
    float* const memory = first.data();
    textio::LargeArray<float> second(std::move(first));
    EXPECT_EQ(second.data(), memory);
    EXPECT_EQ(first.data(), nullptr);  // NOLINT(bugprone-use-after-move): the moved-from state is the point
    first = std::move(second);
    EXPECT_EQ(first.data(), memory);
    EXPECT_EQ(first.size(), 365243u * 2);

    EXPECT_THROW(textio::LargeArray<float>(SIZE_MAX / 2), std::bad_alloc);
}

}  // namespace
