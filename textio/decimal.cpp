// Plain decimals: the integer of their digits over a power of ten.
#include "textio/decimal.h"

#include <array>
#include <cstdint>

namespace textio {
namespace {

constexpr int most_digits = 15;
constexpr int most_decimals = 8;
constexpr std::array<double, most_decimals + 1> powers_of_ten = {1e0, 1e1, 1e2, 1e3, 1e4,
                                                                  1e5, 1e6, 1e7, 1e8};

// Takes the digits from p on into n; returns the first character that is no digit.
const char* take_digits(const char* p, const char* last, std::uint64_t& n) {
    for (; p != last; ++p) {
        const unsigned digit = static_cast<unsigned>(static_cast<unsigned char>(*p)) - unsigned{'0'};
        if (digit > 9) break;
        n = n * 10 + digit;
    }
    return p;
}

}  // namespace

const char* scan_plain_decimal(const char* first, const char* last, int implied_decimals,
                               float& value) {
    const char* p = first;
    bool negative = false;
    if (p != last && (*p == '-' || *p == '+')) negative = *p++ == '-';
    const char* const start = p;
    std::uint64_t n = 0;  // wraps harmlessly on a long number, which is refused below
    p = take_digits(p, last, n);
    const char* point = nullptr;
    if (p != last && *p == '.') {
        point = p;
        p = take_digits(p + 1, last, n);
    }
    const auto digits = (p - start) - (point != nullptr ? 1 : 0);
    if (digits == 0 || digits > most_digits) return nullptr;
    const auto decimals = point != nullptr ? static_cast<int>(p - point - 1) : implied_decimals;
    if (decimals < 0 || decimals > most_decimals) return nullptr;
    // Exact: n < 10^15 < 2^50 and 10^decimals are both doubles, so the double
    // quotient x is correctly rounded. Rounding it once more, to float, could
    // go wrong only if x lay within half a double unit, 2^(k-29), of a float
    // midpoint c * 2^k (c odd, 2^24 <= c < 2^25) without being one. Scaled
    // to integers that is 0 < |n * 2^-k - c * 10^decimals| < 10^8 * 2^-29 < 1
    // for k < 0, and 0 < |n - c * 2^k * 10^decimals| < 2^k * 10^decimals * 2^-29
    // < 1 for k >= 0 (there 2^(k+24) <= x < 2^50 / 10^decimals): no such
    // integers exist.
    const auto magnitude = static_cast<float>(static_cast<double>(n) / powers_of_ten[static_cast<std::size_t>(decimals)]);
    value = negative ? -magnitude : magnitude;
    return p;
}

bool read_plain_decimal(std::string_view text, int implied_decimals, float& value) {
    const char* const last = text.data() + text.size();
    float read = 0.0f;
    if (scan_plain_decimal(text.data(), last, implied_decimals, read) != last) return false;
    value = read;
    return true;
}

}  // namespace textio
