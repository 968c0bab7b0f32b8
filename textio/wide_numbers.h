// Unsigned integers wider than 64 bits for the exact rounding of F fields:
// Wide, 128 bits, for the fields the programs write, and BigNumber, 768
// bits, for any width and number of decimals. Standard C++ has neither.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

namespace textio {

// An unsigned 128-bit integer as two 64-bit halves, which cost little for
// the few operations needed.
struct Wide {
    std::uint64_t high = 0;
    std::uint64_t low = 0;

    friend constexpr bool operator>=(const Wide& a, const Wide& b) {
        return a.high != b.high ? a.high > b.high : a.low >= b.low;
    }
};

// The full product of two 64-bit numbers, from four 32-bit partial products.
constexpr Wide multiply(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t a_low = a & 0xFFFF'FFFF, a_high = a >> 32;
    const std::uint64_t b_low = b & 0xFFFF'FFFF, b_high = b >> 32;
    const std::uint64_t low_low = a_low * b_low;
    const std::uint64_t high_low = a_high * b_low;
    const std::uint64_t low_high = a_low * b_high;
    const std::uint64_t high_high = a_high * b_high;
    const std::uint64_t middle =
        (low_low >> 32) + (high_low & 0xFFFF'FFFF) + (low_high & 0xFFFF'FFFF);
    return {high_high + (high_low >> 32) + (low_high >> 32) + (middle >> 32),
            (middle << 32) | (low_low & 0xFFFF'FFFF)};
}

constexpr Wide shifted_left(Wide n, int shift)  // 0 <= shift < 128
{
    if (shift == 0) return n;
    if (shift >= 64) return {n.low << (shift - 64), 0};
    return {(n.high << shift) | (n.low >> (64 - shift)), n.low << shift};
}

constexpr Wide shifted_right(Wide n, int shift)  // 0 <= shift < 128
{
    if (shift == 0) return n;
    if (shift >= 64) return {0, n.high >> (shift - 64)};
    return {n.high >> shift, (n.low >> shift) | (n.high << (64 - shift))};
}

constexpr Wide plus_one(Wide n) {
    return {n.high + (n.low == ~std::uint64_t{0} ? 1 : 0), n.low + 1};
}

// n / divisor for a quotient that fits 64 bits, by binary long division;
// `remainder` gets n % divisor. Only numbers beyond 64 bits come here.
constexpr std::uint64_t divided(Wide n, std::uint64_t divisor, std::uint64_t& remainder) {
    std::uint64_t rest = n.high % divisor;
    std::uint64_t quotient = 0;
    for (int bit = 63; bit >= 0; --bit) {
        const bool carry = (rest >> 63) != 0;
        rest = (rest << 1) | ((n.low >> bit) & 1);
        quotient <<= 1;
        if (carry || rest >= divisor) {
            rest -= divisor;
            quotient |= 1;
        }
    }
    remainder = rest;
    return quotient;
}

// A nonnegative integer of up to 768 bits, enough for the exact value of any
// single-precision real times 10^149 (a real has at most 149 decimals).
class BigNumber {
public:
    explicit BigNumber(std::uint32_t n) {
        if (n != 0) limbs_[size_++] = n;
    }

    void multiply(std::uint32_t factor) {
        std::uint64_t carry = 0;
        for (int i = 0; i < size_; ++i) {
            std::uint64_t t = std::uint64_t{limbs_[i]} * factor + carry;
            limbs_[i] = static_cast<std::uint32_t>(t);
            carry = t >> 32;
        }
        if (carry != 0) limbs_[size_++] = static_cast<std::uint32_t>(carry);
    }

    void shift_left(int bits) {
        if (size_ == 0) return;
        int words = bits / 32;
        int rest = bits % 32;
        limbs_[size_] = 0;
        for (int i = size_; i >= 0; --i) {
            std::uint32_t high = limbs_[i] << rest;
            std::uint32_t low = (rest != 0 && i > 0) ? limbs_[i - 1] >> (32 - rest) : 0;
            limbs_[i + words] = high | low;
        }
        std::fill_n(limbs_.begin(), words, 0u);
        size_ += words + 1;
        trim();
    }

    void shift_right(int bits) {
        int words = bits / 32;
        int rest = bits % 32;
        if (words >= size_) {
            size_ = 0;
            return;
        }
        for (int i = 0; i + words < size_; ++i) {
            std::uint32_t low = limbs_[i + words] >> rest;
            std::uint32_t high =
                (rest != 0 && i + words + 1 < size_) ? limbs_[i + words + 1] << (32 - rest) : 0;
            limbs_[i] = low | high;
        }
        size_ -= words;
        trim();
    }

    bool bit(int index) const {
        int word = index / 32;
        return word < size_ && ((limbs_[word] >> (index % 32)) & 1u) != 0;
    }

    void add_one() {
        for (int i = 0; i < size_; ++i)
            if (++limbs_[i] != 0) return;
        limbs_[size_++] = 1;
    }

    bool is_zero() const { return size_ == 0; }

    // Divides in place and returns the remainder.
    std::uint32_t divide(std::uint32_t divisor) {
        std::uint64_t remainder = 0;
        for (int i = size_ - 1; i >= 0; --i) {
            std::uint64_t t = (remainder << 32) | limbs_[i];
            limbs_[i] = static_cast<std::uint32_t>(t / divisor);
            remainder = t % divisor;
        }
        trim();
        return static_cast<std::uint32_t>(remainder);
    }

private:
    void trim() {
        while (size_ > 0 && limbs_[size_ - 1] == 0) --size_;
    }

    std::array<std::uint32_t, 24> limbs_{};
    int size_ = 0;
};

}  // namespace textio
