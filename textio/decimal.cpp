// Decimals: taken apart, then converted either as the integer of their
// digits over a power of ten (exact for the short ones) or by from_chars.
#include "textio/decimal.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <system_error>

#include "textio/ascii.h"

namespace textio {
namespace {

constexpr int most_digits = 15;
constexpr int most_decimals = 8;
constexpr std::array<double, most_decimals + 1> powers_of_ten = {1e0, 1e1, 1e2, 1e3, 1e4,
                                                                 1e5, 1e6, 1e7, 1e8};

// n / 10^decimals for n < 10^15 and decimals <= 8, rounded once to Real.
//
// Exact: n < 10^15 < 2^50 and 10^decimals are both doubles, so the double
// quotient x is correctly rounded, which settles doubles. Rounding x once
// more, to float, could go wrong only if x lay within half a double unit,
// 2^(k-29), of a float midpoint c * 2^k (c odd, 2^24 <= c < 2^25) without
// being one. Scaled to integers that is 0 < |n * 2^-k - c * 10^decimals| <
// 10^8 * 2^-29 < 1 for k < 0, and 0 < |n - c * 2^k * 10^decimals| <
// 2^k * 10^decimals * 2^-29 < 1 for k >= 0 (there 2^(k+24) <= x < 2^50 /
// 10^decimals): no such integers exist.
template <typename Real>
Real exact_quotient(std::uint64_t n, int decimals, bool negative) {
    const auto magnitude = static_cast<Real>(static_cast<double>(n) /
                                             powers_of_ten[static_cast<std::size_t>(decimals)]);
    return negative ? -magnitude : magnitude;
}

// The short decimals of daily series (n < 2^24, at most four decimals) need
// no division: n times the double nearest 10^-decimals, rounded to float,
// is the same float, at the cost of a multiplication.
//
// The product y is within a relative 2^-52 of x = n / 10^decimals (one
// rounding of 10^-decimals, one of the product). x < 2^24, so a float
// midpoint near it is c * 2^k with k < 0 (c odd, 2^24 <= c < 2^25), and
// x is never one: n = c * 2^k * 10^decimals would need 2^-k to divide
// 10^decimals, and then n >= c >= 2^24. So n * 2^-k - c * 10^decimals is a
// nonzero integer and x lies at least 2^k / 10^decimals from the midpoint, a
// relative 2^-25 / 10^4 > 2^-39 of it: x and y are on the same side of
// every midpoint and round to the same float.
constexpr int most_product_decimals = 4;
constexpr std::uint64_t product_limit = std::uint64_t{1} << 24;
constexpr std::array<double, most_product_decimals + 1> inverse_powers_of_ten = {1e0, 1e-1, 1e-2,
                                                                                 1e-3, 1e-4};

float nearest_float(std::uint64_t n, int decimals, bool negative) {
    if (n < product_limit && decimals <= most_product_decimals) {
        const auto magnitude = static_cast<float>(
            static_cast<double>(n) * inverse_powers_of_ten[static_cast<std::size_t>(decimals)]);
        return negative ? -magnitude : magnitude;
    }
    return exact_quotient<float>(n, decimals, negative);
}

// Takes the digits from p on into n; returns the first character that is no digit.
const char* take_digits(const char* p, const char* last, std::uint64_t& n) {
    for (; p != last; ++p) {
        const unsigned digit =
            static_cast<unsigned>(static_cast<unsigned char>(*p)) - unsigned{'0'};
        if (digit > 9) break;
        n = n * 10 + digit;
    }
    return p;
}

// A decimal taken apart: value = digits * 10^-scale.
struct DecimalParts {
    bool negative = false;
    std::string_view mantissa;         // the digits as written, with their point
    std::uint64_t leading = 0;         // the first most_digits significant digits
    long long significant_digits = 0;  // digits from the first nonzero one on
    long long integer_order = 0;       // the leading digit stands at 10^(integer_order - 1),
                                       // before the exponent
    long long fraction_digits = 0;
    bool point = false;
    long long exponent = 0;  // as written, held below a billion
};

// Counts one digit of the mantissa, before or after the point.
void take_mantissa_digit(char c, DecimalParts& parts) {
    if (parts.point) ++parts.fraction_digits;
    if (parts.significant_digits == 0 && c == '0') {
        if (parts.point) --parts.integer_order;  // a zero between the point and the first digit
        return;
    }
    if (++parts.significant_digits <= most_digits) {
        parts.leading = parts.leading * 10 + static_cast<unsigned>(c - '0');
    }
    if (!parts.point) ++parts.integer_order;
}

// The digits and the point from p on; returns the first character behind
// them, nullptr when there is no digit.
const char* take_mantissa(const char* p, const char* last, DecimalParts& parts) {
    const char* const mantissa = p;
    bool any_digit = false;
    for (; p != last; ++p) {
        if (is_digit(*p)) {
            any_digit = true;
            take_mantissa_digit(*p, parts);
        } else if (*p == '.' && !parts.point) {
            parts.point = true;
        } else {
            break;
        }
    }
    if (!any_digit) return nullptr;
    parts.mantissa = std::string_view(mantissa, static_cast<std::size_t>(p - mantissa));
    return p;
}

// An exponent that fills [p, last): its letter, a sign, one digit or more.
bool take_exponent(const char* p, const char* last, long long& exponent) {
    if (!is_exponent_letter(*p++)) return false;
    bool negative = false;
    if (p != last && (*p == '-' || *p == '+')) negative = *p++ == '-';
    const char* const digits = p;
    for (; p != last && is_digit(*p); ++p) {
        if (exponent < 1'000'000'000) exponent = exponent * 10 + (*p - '0');
    }
    if (p == digits || p != last) return false;
    if (negative) exponent = -exponent;
    return true;
}

// Takes `text` apart; false when it is no decimal.
bool take_apart(std::string_view text, DecimalParts& parts) {
    const char* p = text.data();
    const char* const last = p + text.size();
    if (p != last && (*p == '-' || *p == '+')) parts.negative = *p++ == '-';
    p = take_mantissa(p, last, parts);
    if (p == nullptr) return false;
    return p == last || take_exponent(p, last, parts.exponent);
}

// The nearest Real to the decimal, by from_chars on its digits and a
// power of ten that folds the implied decimals into the exponent.
template <typename Real>
Real convert_general(const DecimalParts& parts, long long power) {
    // Past this bound every nonzero mantissa over- or underflows even a double.
    const auto bound = static_cast<long long>(parts.mantissa.size()) + 400;
    const long long written_power = std::clamp(power, -bound, bound);

    // The mantissa, 'e' and at most 20 characters of exponent.
    const std::size_t size = parts.mantissa.size() + 24;
    char local[128];
    std::string heap;
    char* text = local;
    if (size > sizeof local) {
        heap.resize(size);
        text = heap.data();
    }
    char* out = std::copy(parts.mantissa.begin(), parts.mantissa.end(), text);
    *out++ = 'e';
    out = std::to_chars(out, text + size, written_power).ptr;

    Real magnitude{};
    const auto [end, error] = std::from_chars(text, out, magnitude, std::chars_format::general);
    if (error == std::errc::result_out_of_range) {
        // Out of range: the nearest value is infinity when the leading digit
        // stands at 10^0 or above, zero below.
        magnitude =
            parts.integer_order + power > 0 ? std::numeric_limits<Real>::infinity() : Real{0};
    }
    return parts.negative ? -magnitude : magnitude;
}

template <typename Real>
bool read_any_decimal(std::string_view text, int implied_decimals, Real& value) {
    DecimalParts parts;
    if (!take_apart(text, parts)) return false;
    const long long power = parts.exponent - (parts.point ? 0 : implied_decimals);
    const long long scale =
        (parts.point ? parts.fraction_digits : implied_decimals) - parts.exponent;
    if (parts.significant_digits <= most_digits && scale >= 0 && scale <= most_decimals) {
        value = exact_quotient<Real>(parts.leading, static_cast<int>(scale), parts.negative);
    } else {
        value = convert_general<Real>(parts, power);
    }
    return true;
}

}  // namespace

float plain_decimal_value(std::uint64_t digits, int decimals, bool negative) {
    return nearest_float(digits, decimals, negative);
}

bool read_decimal(std::string_view text, int implied_decimals, float& value) {
    return read_any_decimal(text, implied_decimals, value);
}

bool read_decimal(std::string_view text, int implied_decimals, double& value) {
    return read_any_decimal(text, implied_decimals, value);
}

const char* scan_plain_decimal(const char* first, const char* last, int implied_decimals,
                               float& value) {
    const char* p = first;
    bool negative = false;
    if (p != last && (*p == '-' || *p == '+')) negative = *p++ == '-';
    std::uint64_t n = 0;  // wraps harmlessly on a long number, which is refused below
    const char* const integer_end = take_digits(p, last, n);
    auto digits = integer_end - p;
    int decimals = implied_decimals;
    p = integer_end;
    if (p != last && *p == '.') {
        p = take_digits(integer_end + 1, last, n);
        decimals = static_cast<int>(p - integer_end - 1);
        digits += decimals;
    }
    if (digits == 0 || digits > most_digits || decimals < 0 || decimals > most_decimals)
        return nullptr;
    value = nearest_float(n, decimals, negative);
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
