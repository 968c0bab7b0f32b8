// Writing fixed fields: A, I and F.
//
// F rounds the exact binary value of a real with integer arithmetic on its
// significand: |value| = significand * 2^exponent, so the field's digits are
// the integer round(significand * 10^d * 2^exponent). For the fields the
// programs write (F6.2, F12.2) that integer fits 128 bits; wider fields and
// many decimals take a slower path on a big number. Two decimals and a
// value below 100 take a quicker way still, from one double product.
#include "textio/edit.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "textio/wide_numbers.h"

namespace textio {
namespace {

constexpr auto powers_of_ten = [] {
    std::array<Wide, 39> powers{};
    powers[0] = {0, 1};
    for (std::size_t i = 1; i < powers.size(); ++i) {
        const Wide low_times_ten = multiply(powers[i - 1].low, 10);
        powers[i] = {powers[i - 1].high * 10 + low_times_ten.high, low_times_ten.low};
    }
    return powers;
}();

constexpr auto powers_of_ten_64 = [] {
    std::array<std::uint64_t, 20> powers{};
    powers[0] = 1;
    for (std::size_t i = 1; i < powers.size(); ++i) powers[i] = powers[i - 1] * 10;
    return powers;
}();

// Grows the record by one blank field and returns where it starts.
char* open_field(std::string& record, int width) {
    std::size_t start = record.size();
    record.resize(start + static_cast<std::size_t>(width), ' ');
    return record.data() + start;
}

// The rounded magnitude N = round(|value| * 10^d) as decimal digits, most
// significant first, followed by `zeros` further zeros. No digits at all
// when N is zero.
struct ScaledDigits {
    const char* digits;
    int count;
    long long zeros;
};

// Lays out the digits of N as a field of `width` characters (already blank).
void emit_fixed(char* field, int width, int decimals, bool negative, ScaledDigits n) {
    long long total = n.count + n.zeros;
    long long integer_digits = std::max(total - decimals, 0LL);
    bool minus = negative && total > 0;  // a value rounded to zero shows no sign
    long long length = (minus ? 1 : 0) + integer_digits + 1 + decimals;
    if (length > width) {
        std::fill_n(field, width, '*');
        return;
    }
    auto digit_from_right = [&](long long place) {
        if (place < n.zeros) return '0';
        long long index = place - n.zeros;
        return index < n.count ? n.digits[n.count - 1 - index] : '0';
    };
    char* out = field + width;
    long long place = 0;
    for (; place < decimals; ++place) *--out = digit_from_right(place);
    *--out = '.';
    for (; place < total; ++place) *--out = digit_from_right(place);
    // The 0 before the point is the first thing to go when room is short.
    if (integer_digits == 0 && length < width) *--out = '0';
    if (minus) *--out = '-';
}

// Writes the digits of n so that they end at `end`; returns the first one.
char* put_digits(char* end, std::uint64_t n) {
    do {
        *--end = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    return end;
}

constexpr auto digit_pairs = [] {
    std::array<char, 200> pairs{};
    for (std::size_t i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

// Puts the two last digits of n in front of `out`.
char* put_pair(char* out, std::uint64_t n) {
    out -= 2;
    std::copy_n(digit_pairs.data() + 2 * (n % 100), 2, out);
    return out;
}

// The same layout for an N that fits 64 bits, the digits going straight
// into the field two at a time: the fields the programs write every day
// take this way.
void emit_fixed_64(char* field, int width, int decimals, bool negative, std::uint64_t n) {
    bool minus = negative && n != 0;
    // Asterisks when the point and decimals do not fit, or the integer
    // digits would push the sign or the first digit out of the field.
    int most_digits = width - 1 - (minus ? 1 : 0);  // integer and decimal digits
    if ((minus ? 1 : 0) + 1LL + decimals > width ||
        (most_digits < 20 && n >= powers_of_ten_64[static_cast<std::size_t>(most_digits)])) {
        std::fill_n(field, width, '*');
        return;
    }
    char* out = field + width;
    int place = 0;
    for (; place + 2 <= decimals; place += 2, n /= 100) out = put_pair(out, n);
    if (place < decimals) {
        *--out = static_cast<char>('0' + n % 10);
        n /= 10;
    }
    *--out = '.';
    bool integer_digits = n != 0;
    for (; n >= 100; n /= 100) out = put_pair(out, n);
    if (n >= 10) {
        out = put_pair(out, n);
    } else if (n != 0) {
        *--out = static_cast<char>('0' + n);
    }
    // The 0 before the point is the first thing to go when room is short.
    if (!integer_digits && out - field > (minus ? 1 : 0)) *--out = '0';
    if (minus) *--out = '-';
}

// The last six characters of an F field with two decimals, for a value below
// 100 in magnitude once rounded: every field of a month file, and most of
// the report's. All six at once; false, with nothing written, for any other
// value. |value| * 100 is exact in a double (24 + 7 bits), and so is the
// half added to it wherever the sum can reach the next integer, so the
// truncated sum is the exact value rounded, halves away from zero. Inlined
// into both of its calls: a call would cost the month files more than it.
[[gnu::always_inline]] inline bool put_hundredths(char* last_six, float value) {
    const double scaled = std::fabs(static_cast<double>(value)) * 100.0;
    if (!(scaled < 9999.5)) return false;  // not-a-number too
    // The truncation of the sum is the rounding this field wants (see above).
    const auto n = static_cast<std::uint32_t>(scaled + 0.5);  // NOLINT(bugprone-incorrect-roundings)
    const std::size_t whole = n / 100;
    const std::size_t hundredths = n % 100;
    const char sign = std::signbit(value) && n != 0 ? '-' : ' ';
    last_six[0] = whole >= 10 ? sign : ' ';
    last_six[1] = whole >= 10 ? digit_pairs[2 * whole] : sign;
    last_six[2] = digit_pairs[2 * whole + 1];
    last_six[3] = '.';
    last_six[4] = digit_pairs[2 * hundredths];
    last_six[5] = digit_pairs[2 * hundredths + 1];
    return true;
}

// d <= 18 and exponent <= 42: significand * 10^d < 2^84 and N < 2^126.
void emit_fixed_128(char* field, int width, int decimals, bool negative, std::uint32_t significand,
                    int exponent) {
    const Wide product =
        multiply(significand, powers_of_ten_64[static_cast<std::size_t>(decimals)]);
    Wide scaled;
    if (exponent >= 0) {
        scaled = shifted_left(product, exponent);
    } else if (int shift = -exponent; shift <= 85) {
        // The magnitude goes up when the part shifted out is one half or
        // more, which is exactly the bit just below the last kept one.
        // Beyond 85 bits of shift the product never reaches one half.
        scaled = shifted_right(plus_one(shifted_right(product, shift - 1)), 1);
    }
    if (width - 1 <= 38 && scaled >= powers_of_ten[static_cast<std::size_t>(width - 1)]) {
        std::fill_n(field, width, '*');  // more digits than the field can take
        return;
    }
    if (scaled.high == 0) {
        emit_fixed_64(field, width, decimals, negative, scaled.low);
        return;
    }
    char buffer[40];
    char* end = buffer + sizeof buffer;
    constexpr std::uint64_t ten19 = 10'000'000'000'000'000'000ULL;
    std::uint64_t low_digits = 0;
    const std::uint64_t high_digits = divided(scaled, ten19, low_digits);
    char* first = put_digits(end, low_digits);
    while (first > end - 19) *--first = '0';
    first = put_digits(first, high_digits);
    emit_fixed(field, width, decimals, negative, {first, static_cast<int>(end - first), 0});
}

// Any width and number of decimals: the same rounding on a big number.
void emit_fixed_big(char* field, int width, int decimals, bool negative, std::uint32_t significand,
                    int exponent) {
    constexpr int most_decimals = 149;  // of 2^-149; further decimals are 0
    int exact_decimals = std::min(decimals, most_decimals);
    BigNumber n(significand);
    for (int left = exact_decimals; left > 0; left -= 9)
        n.multiply(static_cast<std::uint32_t>(
            powers_of_ten_64[static_cast<std::size_t>(std::min(left, 9))]));
    if (exponent >= 0) {
        n.shift_left(exponent);
    } else {
        bool half_or_more = n.bit(-exponent - 1);
        n.shift_right(-exponent);
        if (half_or_more) n.add_one();
    }
    char buffer[24 * 10];
    char* end = buffer + sizeof buffer;
    char* first = end;
    while (!n.is_zero()) {
        std::uint32_t group = n.divide(1'000'000'000);
        char* group_end = first;
        first = put_digits(first, group);
        if (!n.is_zero())
            while (first > group_end - 9) *--first = '0';
    }
    emit_fixed(field, width, decimals, negative,
               {first, static_cast<int>(end - first), decimals - exact_decimals});
}

void emit_word(char* field, int width, std::string_view word) {
    // One blank, the word, blanks to the end; asterisks when it does not fit.
    if (static_cast<std::size_t>(width) < word.size() + 1) {
        std::fill_n(field, width, '*');
        return;
    }
    std::copy(word.begin(), word.end(), field + 1);
}

// Any F field. Kept out of line, so that the fields put_hundredths writes
// need none of its registers saved.
[[gnu::noinline]] void put_any_fixed_field(char* field, float value, int width, int decimals) {
    if (width <= 0) return;
    decimals = std::max(decimals, 0);

    auto bits = std::bit_cast<std::uint32_t>(value);
    bool negative = (bits >> 31) != 0;
    int biased_exponent = static_cast<int>((bits >> 23) & 0xff);
    std::uint32_t fraction = bits & 0x7fffff;
    if (biased_exponent == 0xff) {
        emit_word(field, width, fraction != 0 ? "NaN" : negative ? "-Infinity" : "Infinity");
        return;
    }
    std::uint32_t significand = biased_exponent != 0 ? fraction | 0x800000 : fraction;
    int exponent = std::max(biased_exponent, 1) - 150;

    if (decimals <= 11 && exponent < 0) {
        // Below 2^23 with few decimals: significand * 10^d < 2^61, so 64
        // bits hold the rounding, and it gives 0 beyond 61 bits of shift.
        std::uint64_t product =
            std::uint64_t{significand} * powers_of_ten_64[static_cast<std::size_t>(decimals)];
        int shift = -exponent;
        std::uint64_t scaled = shift <= 61 ? ((product >> (shift - 1)) + 1) >> 1 : 0;
        emit_fixed_64(field, width, decimals, negative, scaled);
    } else if (decimals <= 18 && exponent <= 42) {
        emit_fixed_128(field, width, decimals, negative, significand, exponent);
    } else if (exponent > 42 && width < 21LL + decimals) {
        // At least 2^65, so 20 integer digits: cannot fit.
        std::fill_n(field, width, '*');
    } else {
        emit_fixed_big(field, width, decimals, negative, significand, exponent);
    }
}

}  // namespace

void append_text_field(std::string& record, std::string_view text, int width) {
    if (width <= 0) return;
    auto w = static_cast<std::size_t>(width);
    if (text.size() >= w) {
        record.append(text.substr(0, w));
        return;
    }
    record.append(w - text.size(), ' ');
    record.append(text);
}

void append_integer_field(std::string& record, std::int32_t value, int width) {
    if (width <= 0) return;
    // Negating in unsigned arithmetic gives -2147483648 its magnitude too.
    auto magnitude = static_cast<std::uint32_t>(value);
    if (value < 0) magnitude = 0u - magnitude;
    char buffer[10];
    char* end = buffer + sizeof buffer;
    char* first = put_digits(end, magnitude);
    long long length = (end - first) + (value < 0 ? 1 : 0);
    char* field = open_field(record, width);
    if (length > width) {
        std::fill_n(field, width, '*');
        return;
    }
    char* out = std::copy_backward(first, end, field + width);
    if (value < 0) out[-1] = '-';
}

void append_fixed_field(std::string& record, float value, int width, int decimals) {
    if (width <= 0) return;
    put_fixed_field(open_field(record, width), value, width, decimals);
}

void put_fixed_field(char* field, float value, int width, int decimals) {
    // F6.2, every field of a month file, is asked apart: it needs no offset.
    if (decimals == 2) {
        if (width == 6) {
            if (put_hundredths(field, value)) return;
        } else if (width > 6 && put_hundredths(field + width - 6, value)) {
            return;
        }
    }
    put_any_fixed_field(field, value, width, decimals);
}

}  // namespace textio
