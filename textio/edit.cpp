// Field editing: the conversions between one fixed field and its value.
//
// Output rounds the exact binary value of a real with integer arithmetic on
// its significand: |value| = significand * 2^exponent, so the field's digits
// are the integer round(significand * 10^d * 2^exponent). For the fields the
// programs write (F6.2, F12.2) that integer fits 128 bits; wider fields and
// many decimals take a slower path on a small big number.
//
// Input takes the fast way for plain decimals (the fields the programs write
// themselves); any other field is put in the form of a decimal (its blanks
// dropped or made zeros) and read by the same decimal reader, unless it
// holds one of the words NaN and Infinity.
#include "textio/edit.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>

#include "textio/ascii.h"
#include "textio/decimal.h"
#include "textio/diagnostic_numbers.h"

namespace textio {
namespace {

// An unsigned 128-bit integer as two 64-bit halves: standard C++ has no
// wider type, and the halves cost little for the few operations needed.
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

constexpr ReadStatus conversion_error = ReadStatus::conversion_error;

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

// ---------------------------------------------------------------- output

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

// The same for two decimals and N below 10^4 in a field of six or more:
// every value of a month file. It always fits, with its 0 before the point.
void emit_hundredths(char* field, int width, bool negative, std::uint64_t n) {
    char* out = put_pair(field + width, n);
    *--out = '.';
    const std::uint64_t whole = n / 100;
    if (whole >= 10) {
        out = put_pair(out, whole);
    } else {
        *--out = static_cast<char>('0' + whole);
    }
    if (negative && n != 0) *--out = '-';
}

// A field of a month file, F6.2, for a value below 100 in magnitude once
// rounded: all six characters at once. False, with nothing written, for any
// other value. |value| * 100 is exact in a double (24 + 7 bits), and so is
// the half added to it wherever the sum can reach the next integer, so the
// truncated sum is the exact value rounded, halves away from zero.
bool put_written_hundredths(char* field, float value) {
    const double scaled = std::fabs(static_cast<double>(value)) * 100.0;
    if (!(scaled < 9999.5)) return false;  // not-a-number too
    const auto n = static_cast<std::uint32_t>(scaled + 0.5);
    const std::uint32_t whole = n / 100;
    const std::uint32_t hundredths = n % 100;
    const char sign = std::signbit(value) && n != 0 ? '-' : ' ';
    field[0] = whole >= 10 ? sign : ' ';
    field[1] = whole >= 10 ? digit_pairs[2 * whole] : sign;
    field[2] = digit_pairs[2 * whole + 1];
    field[3] = '.';
    field[4] = digit_pairs[2 * hundredths];
    field[5] = digit_pairs[2 * hundredths + 1];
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

// ----------------------------------------------------------------- input

// The words a field may hold instead of a number (blanks around them count
// for nothing in either blank mode).
bool read_word(std::string_view word, float& value) {
    if (equals_ignoring_case(word, "nan")) {
        value = std::numeric_limits<float>::quiet_NaN();
        return true;
    }
    bool negative = !word.empty() && word.front() == '-';
    if (!word.empty() && (word.front() == '+' || word.front() == '-')) word.remove_prefix(1);
    if (equals_ignoring_case(word, "infinity")) {
        value = negative ? -std::numeric_limits<float>::infinity()
                         : std::numeric_limits<float>::infinity();
        return true;
    }
    return false;
}

// A field that ends in the last letter of NaN or Infinity holds a word, if
// anything; a number never ends in a letter.
bool holds_word(std::string_view body) {
    const char last = body[body.find_last_not_of(' ')];
    return (last | 0x20) == 'n' || (last | 0x20) == 'y';
}

// The field's characters that count: blanks inside dropped (null mode) or
// read as zeros (zero mode). A NUL byte is no end of field.
std::string_view without_blanks(std::string_view body, BlankMode mode, std::string& room) {
    if (body.find(' ') == std::string_view::npos) return body;
    room.clear();
    for (const char c : body) {
        if (c != ' ') {
            room.push_back(c);
        } else if (mode == BlankMode::zero) {
            room.push_back('0');
        }
    }
    return room;
}

// The form the writer gives an F field with decimals: blanks, an optional
// minus, digits, the point in its place and every decimal. Month files hold
// nothing else, so it is read without a branch that depends on the
// characters. False for any other form, which the general reading takes.
bool read_written_form(const char* field, std::size_t width, std::size_t places,
                       float& value) {
    // Up to 15 digits and 8 decimals, as for any plain decimal.
    if (places == 0 || places > 8 || width <= places || width > 16) return false;
    const std::size_t point = width - places - 1;
    if (field[point] != '.') return false;
    // Flags as unsigned 0 or 1, combined with bit operations. The digits
    // before and behind the point are two sums, which do not wait on
    // each other.
    std::uint64_t whole = 0;
    unsigned negative = 0;
    unsigned blanks_only = 1;  // nothing but blanks so far
    unsigned broken = 0;
    for (std::size_t i = 0; i < point; ++i) {
        const unsigned c = static_cast<unsigned char>(field[i]);
        const unsigned digit = c - '0';
        const unsigned is_digit = digit <= 9 ? 1 : 0;
        const unsigned is_minus = c == '-' ? 1 : 0;
        const unsigned is_blank = c == ' ' ? 1 : 0;
        broken |= 1 ^ (is_digit | (blanks_only & (is_minus | is_blank)));
        negative |= is_minus;
        blanks_only &= is_blank;
        whole = is_digit != 0 ? whole * 10 + digit : whole;
    }
    std::uint64_t fraction = 0;
    std::uint64_t scale = 1;
    for (std::size_t i = point + 1; i < width; ++i) {
        const unsigned digit = static_cast<unsigned>(static_cast<unsigned char>(field[i])) - '0';
        broken |= digit > 9 ? 1 : 0;
        fraction = fraction * 10 + digit;
        scale *= 10;
    }
    const std::uint64_t n = whole * scale + fraction;
    if (broken != 0) return false;
    value = plain_decimal_value(n, static_cast<int>(places), negative != 0);
    return true;
}

// What a character of a field is, for the month files' fields.
enum CharacterKind : unsigned { blank_kind, minus_kind, digit_kind, other_kind };

constexpr auto character_kinds = [] {
    std::array<unsigned char, 256> kinds{};
    for (std::size_t c = 0; c < kinds.size(); ++c) {
        kinds[c] = c == ' '                ? blank_kind
                   : c == '-'              ? minus_kind
                   : c >= '0' && c <= '9' ? digit_kind
                                            : other_kind;
    }
    return kinds;
}();

// A digit's value, 0 for any other character.
constexpr auto digit_values = [] {
    std::array<unsigned char, 256> values{};
    for (std::size_t c = '0'; c <= '9'; ++c) values[c] = static_cast<unsigned char>(c - '0');
    return values;
}();

// The three characters before the point of an F6.2 field the writer made,
// as their kinds: "  d", " dd", "ddd", " -d", "-dd". One bit for each.
constexpr std::uint64_t written_whole_parts = [] {
    const unsigned forms[][3] = {{blank_kind, blank_kind, digit_kind},
                                 {blank_kind, digit_kind, digit_kind},
                                 {digit_kind, digit_kind, digit_kind},
                                 {blank_kind, minus_kind, digit_kind},
                                 {minus_kind, digit_kind, digit_kind}};
    std::uint64_t bits = 0;
    for (const auto& form : forms) bits |= std::uint64_t{1} << (form[0] * 16 + form[1] * 4 + form[2]);
    return bits;
}();

// An F6.2 field as the writer makes it, every field of a month file: read
// by table, without a branch that depends on the characters.
bool read_written_hundredths(const char* field, float& value) {
    const auto kind = [field](int i) {
        return unsigned{character_kinds[static_cast<unsigned char>(field[i])]};
    };
    const auto digit = [field](int i) {
        return std::uint64_t{digit_values[static_cast<unsigned char>(field[i])]};
    };
    const unsigned whole_form = kind(0) * 16 + kind(1) * 4 + kind(2);
    const bool written = ((written_whole_parts >> whole_form) & 1) != 0 && field[3] == '.' &&
                         kind(4) == digit_kind && kind(5) == digit_kind;
    if (!written) return false;
    // Blanks and the minus are worth 0 as digits.
    const std::uint64_t n = digit(0) * 10000 + digit(1) * 1000 + digit(2) * 100 + digit(4) * 10 +
                            digit(5);
    value = plain_decimal_value(n, 2, kind(0) == minus_kind || kind(1) == minus_kind);
    return true;
}


// Any other nonblank field: blanks inside, exponents, the words, many digits.
ReadStatus read_number_field(std::string_view body, int decimals, BlankMode mode, float& value) {
    if (holds_word(body)) {
        return read_word(body.substr(0, body.find_last_not_of(' ') + 1), value) ? ReadStatus::done
                                                                                : conversion_error;
    }
    std::string room;
    return read_decimal(without_blanks(body, mode, room), decimals, value) ? ReadStatus::done
                                                                           : conversion_error;
}

// Any F field. Kept out of line, so that the month files' fields, which
// put_written_hundredths writes, need none of its registers saved.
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
        if (decimals == 2 && width >= 6 && scaled < 10000) {
            emit_hundredths(field, width, negative, scaled);
        } else {
            emit_fixed_64(field, width, decimals, negative, scaled);
        }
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
    if (width == 6 && decimals == 2 && put_written_hundredths(field, value)) return;
    put_any_fixed_field(field, value, width, decimals);
}


bool read_written_field(std::string_view field, int decimals, float& value) {
    // The fields of a month file, F6.2, and any other.
    if (field.size() == 6 && decimals == 2) return read_written_hundredths(field.data(), value);
    return decimals >= 0 && read_written_form(field.data(), field.size(),
                                              static_cast<std::size_t>(decimals), value);
}

ReadStatus read_fixed_field(std::string_view field, int decimals, BlankMode mode, float& value) {
    decimals = std::max(decimals, 0);
    if (read_written_field(field, decimals, value)) return ReadStatus::done;
    // Leading blanks never count; a blank field reads as zero.
    std::size_t first = field.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        value = 0.0f;
        return ReadStatus::done;
    }
    std::string_view body = field.substr(first);
    // The form the programs write, and most others: no blanks inside.
    const char* const end = body.data() + body.size();
    float plain = 0.0f;
    if (scan_plain_decimal(body.data(), end, decimals, plain) == end) {
        value = plain;
        return ReadStatus::done;
    }
    return read_number_field(body, decimals, mode, value);
}

}  // namespace textio
