// Eight characters as one word: the digit tests and sums that read short
// numbers without a branch per character. The first character is the low
// byte (x86-64 and ARM64; other byte orders take the readers' character
// paths, see little_endian).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace textio::words {

inline constexpr bool little_endian = std::endian::native == std::endian::little;

// The eight characters from p on; all eight must be there to read.
inline std::uint64_t eight_characters(const char* p) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, sizeof word);
    return word;
}

constexpr std::uint64_t each_byte(std::uint8_t byte) { return 0x0101010101010101 * byte; }

// The bytes below byte `count` (0 <= count < 8).
constexpr std::uint64_t low_bytes(int count) { return (std::uint64_t{1} << (8 * count)) - 1; }

// The high bit of each byte of `values` (characters less '0', as an
// exclusive or) that is no digit.
constexpr std::uint64_t non_digit_bytes(std::uint64_t values) {
    return (values | ((values & each_byte(0x7f)) + each_byte(0x76))) & each_byte(0x80);
}

// The high bit of each byte of `word` that equals `c`.
constexpr std::uint64_t bytes_equal_to(std::uint64_t word, char c) {
    const std::uint64_t x = word ^ each_byte(static_cast<std::uint8_t>(c));
    return ~(((x & each_byte(0x7f)) + each_byte(0x7f)) | x) & each_byte(0x80);
}

// The number that the digit values in the bytes of `word` spell, the low
// byte the leading digit (zero bytes in front are leading zeros).
constexpr std::uint64_t eight_digits(std::uint64_t word) {
    word = word * 10 + (word >> 8);
    return (((word & 0x000000FF000000FF) * (100 + (std::uint64_t{1000000} << 32))) +
            (((word >> 16) & 0x000000FF000000FF) * (1 + (std::uint64_t{10000} << 32)))) >>
           32;
}

}  // namespace textio::words
