// An exact reference for fixed-field editing, kept apart from
// textio/field_output.cpp so that the two check each other.
//
// It works in decimal where the production code works in binary: the exact
// value of a real, significand * 2^exponent, is expanded into decimal digits
// (base 10^9 limbs: significand * 2^exponent, or significand * 5^k / 10^k
// for a negative exponent -k), the digits are cut after d decimals and the
// magnitude goes up when the first digit cut off is 5 or more. The field is
// then laid out step by step as the rules of an Fw.d field say.
//
// is_nearest_float checks a value read back against the decimal it was read
// from by exact integer comparison with its two neighbours.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <string>

namespace edit_reference {

class DecimalExpansion {
public:
    explicit DecimalExpansion(float value) {
        auto bits = std::bit_cast<std::uint32_t>(value);
        negative_ = (bits >> 31) != 0;
        int biased = static_cast<int>((bits >> 23) & 0xff);
        std::uint32_t fraction = bits & 0x7fffff;
        if (biased == 0xff) {
            kind_ = fraction != 0 ? Kind::nan : Kind::infinity;
            return;
        }
        std::uint32_t significand = biased == 0 ? fraction : fraction + 0x800000;
        int exponent = (biased == 0 ? 1 : biased) - 150;
        if (significand == 0) return;
        limbs_[0] = significand;  // below 2^24, one limb
        count_ = 1;
        if (exponent >= 0) {
            for (int left = exponent; left > 0; left -= 30)
                multiply(std::uint32_t{1} << std::min(left, 30));
        } else {
            fraction_places_ = -exponent;
            for (int left = -exponent; left > 0; left -= 13) {
                std::uint32_t factor = 1;
                for (int i = 0; i < std::min(left, 13); ++i) factor *= 5;
                multiply(factor);
            }
        }
    }

    // The Fw.d field; `scaled` receives the rounded value times 10^d, signed,
    // when the field holds a number of at most 18 digits.
    std::string fixed_field(int width, int decimals, long long* scaled = nullptr) const {
        if (kind_ == Kind::nan) return word_field(" NaN", width);
        if (kind_ == Kind::infinity)
            return word_field(negative_ ? " -Infinity" : " Infinity", width);
        // More integer digits than the field is wide: no need to spell them out.
        if (top_place() + 2 > width) return std::string(static_cast<std::size_t>(width), '*');

        // The digits down to the last decimal, units digit included.
        std::string digits;
        for (int place = std::max(top_place(), 0); place >= -decimals; --place)
            digits += static_cast<char>('0' + digit(place));
        if (digit(-decimals - 1) >= 5) {
            int i = static_cast<int>(digits.size()) - 1;
            while (i >= 0 && digits[static_cast<std::size_t>(i)] == '9')
                digits[static_cast<std::size_t>(i--)] = '0';
            if (i < 0)
                digits.insert(digits.begin(), '1');
            else
                ++digits[static_cast<std::size_t>(i)];
        }
        digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
        bool zero = digits.empty();
        if (scaled != nullptr && digits.size() <= 18) {
            long long n = zero ? 0 : std::stoll(digits);
            *scaled = negative_ ? -n : n;
        }

        auto d = static_cast<std::size_t>(decimals);
        if (digits.size() < d) digits.insert(0, d - digits.size(), '0');
        bool sign = negative_ && !zero;
        std::size_t integer_digits = digits.size() - d;
        auto w = static_cast<std::size_t>(width);
        std::size_t shortest = (sign ? 1 : 0) + integer_digits + 1 + d;
        if (shortest > w) return std::string(w, '*');
        bool leading_zero = integer_digits == 0 && shortest < w;
        std::string field(w - shortest - (leading_zero ? 1 : 0), ' ');
        if (sign) field += '-';
        if (leading_zero) field += '0';
        field.append(digits, 0, integer_digits);
        field += '.';
        field.append(digits, integer_digits, d);
        return field;
    }

private:
    enum class Kind { number, nan, infinity };
    static constexpr std::uint64_t billion = 1'000'000'000;

    void multiply(std::uint32_t factor) {
        std::uint64_t carry = 0;
        for (int i = 0; i < count_; ++i) {
            std::uint64_t t = limbs_[static_cast<std::size_t>(i)] * std::uint64_t{factor} + carry;
            limbs_[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(t % billion);
            carry = t / billion;
        }
        while (carry != 0) {
            limbs_[static_cast<std::size_t>(count_++)] =
                static_cast<std::uint32_t>(carry % billion);
            carry /= billion;
        }
    }

    // The digit of 10^place in the exact value (place -1 is the first decimal).
    int digit(int place) const {
        int index = place + fraction_places_;
        if (index < 0 || index >= 9 * count_) return 0;
        std::uint32_t limb = limbs_[static_cast<std::size_t>(index / 9)];
        for (int i = 0; i < index % 9; ++i) limb /= 10;
        return static_cast<int>(limb % 10);
    }

    // The place of the leading digit (below every place when the value is 0).
    int top_place() const {
        if (count_ == 0) return -fraction_places_ - 1;
        int top_digits = 0;
        for (std::uint32_t limb = limbs_[static_cast<std::size_t>(count_ - 1)]; limb != 0;
             limb /= 10)
            ++top_digits;
        return 9 * (count_ - 1) + top_digits - 1 - fraction_places_;
    }

    static std::string word_field(const std::string& word, int width) {
        auto w = static_cast<std::size_t>(width);
        if (word.size() > w) return std::string(w, '*');
        return word + std::string(w - word.size(), ' ');
    }

    Kind kind_ = Kind::number;
    bool negative_ = false;
    int fraction_places_ = 0;  // the expansion is limbs / 10^fraction_places_
    int count_ = 0;
    std::array<std::uint32_t, 16> limbs_{};
};

// Whether `candidate` is the single-precision value nearest
// numerator / 10^decimals, ties going to the even significand. For
// |numerator| < 2^40 and decimals <= 9; a zero numerator asks for +0.
inline bool is_nearest_float(long long numerator, int decimals, float candidate) {
    __extension__ typedef unsigned __int128 uint128;
    auto bits = std::bit_cast<std::uint32_t>(candidate);
    if (numerator == 0) return bits == 0;
    if (((bits >> 31) != 0) != (numerator < 0)) return false;
    bits &= 0x7fffffff;
    // A nearest value lies between 2^-60 and 2^41 for these numerators.
    if (bits < 0x21800000 || bits >= 0x54000000) return false;

    struct Exact {
        std::uint64_t significand;
        int exponent;
    };
    auto split = [](std::uint32_t b) {
        int biased = static_cast<int>(b >> 23);
        std::uint64_t significand = b & 0x7fffff;
        if (biased != 0) significand += 0x800000;
        return Exact{significand, (biased == 0 ? 1 : biased) - 150};
    };
    Exact below = split(bits - 1), here = split(bits), above = split(bits + 1);
    // Everything as integers over 2^shift, times 10^decimals.
    int shift = std::max(-below.exponent, 0);
    std::uint64_t power = 1;
    for (int i = 0; i < decimals; ++i) power *= 10;
    uint128 target = static_cast<uint128>(numerator < 0 ? -numerator : numerator) << shift;
    auto distance = [&](Exact f) {
        uint128 scaled = (static_cast<uint128>(f.significand) << (f.exponent + shift)) * power;
        return scaled > target ? scaled - target : target - scaled;
    };
    uint128 mine = distance(here), lower = distance(below), upper = distance(above);
    if (mine > lower || mine > upper) return false;
    if (mine == lower || mine == upper) return (here.significand & 1) == 0;
    return true;
}

}  // namespace edit_reference
