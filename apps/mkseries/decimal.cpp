/*
 * Reads a number's text into a sign, a digit string and a power-of-ten exponent, and adds,
 * multiplies, compares and writes such values exactly. parse_decimal moves a Cursor through the
 * mantissa and then an optional exponent. Each digit after the decimal mark lowers the exponent by
 * one, so "5.2" becomes digits "52" with exponent -1. multiply and add work digit by digit with
 * carries; add first brings both operands to the smaller exponent and to one width. Results may
 * keep trailing zeros, and normalized moves them into the exponent so that same_value and
 * format_decimal see one form per value.
 */
#include "apps/mkseries/decimal.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "textio/ascii.h"

namespace mkseries {
namespace {

using textio::is_digit;

// Checked after each digit, this refuses "1e101" and also keeps a long run of exponent digits from
// overflowing the int.
constexpr int exponent_limit = 100;

void strip_leading_zeros(std::string& digits) {
    const auto first = digits.find_first_not_of('0');
    // A string of zeros only, such as "000", is erased whole: an empty string is how zero is held.
    digits.erase(0, first == std::string::npos ? digits.size() : first);
}

// Moves trailing zeros of the digits into the exponent: one form per value.
Decimal normalized(Decimal value) {
    strip_leading_zeros(value.digits);
    // Trailing zeros become exponent: "5200" with exponent -3 becomes "52" with exponent -1.
    while (!value.digits.empty() && value.digits.back() == '0') {
        value.digits.pop_back();
        ++value.exponent;
    }
    // Zero loses its sign and exponent here, so -0 and 0.00 normalize alike.
    if (value.digits.empty()) return Decimal{};
    return value;
}

// Steps through the text of a number one character at a time.
class Cursor {
public:
    explicit Cursor(std::string_view text) : text_(text) {}
    bool done() const { return at_ == text_.size(); }
    bool next_is(char c) const { return at_ < text_.size() && text_[at_] == c; }
    bool next_is_digit() const { return at_ < text_.size() && is_digit(text_[at_]); }
    // The shown callers call take only after next_is or next_is_digit has found a character.
    char take() { return text_[at_++]; }
    // A leading sign: true for '-'.
    bool take_sign() {
        // Either sign is consumed; '+' gives false, like no sign at all.
        if (next_is('+') || next_is('-')) return take() == '-';
        return false;
    }

private:
    std::string_view text_;
    std::size_t at_ = 0;
};

// The digits before and after the decimal mark; false without any digit.
bool read_mantissa(Cursor& cursor, char point, Decimal& value) {
    bool any_digit = false;
    // any_digit is set by the loop step, which runs only after a digit was taken, so ".5" and "5."
    // are read and "." alone is refused.
    for (; cursor.next_is_digit(); any_digit = true) value.digits += cursor.take();
    if (cursor.next_is(point)) {
        cursor.take();
        for (; cursor.next_is_digit(); any_digit = true) {
            value.digits += cursor.take();
            --value.exponent;
        }
    }
    return any_digit;
}

// An optional exponent; false when it is malformed or too large.
bool read_exponent(Cursor& cursor, Decimal& value) {
    // Without an 'e' this succeeds and takes nothing; parse_decimal then requires the text to be
    // used up.
    if (!cursor.next_is('e') && !cursor.next_is('E')) return true;
    cursor.take();
    const bool negative = cursor.take_sign();
    // "1e" and "1e-" are refused: a sign needs digits after it.
    if (!cursor.next_is_digit()) return false;
    int written = 0;
    while (cursor.next_is_digit()) {
        written = written * 10 + (cursor.take() - '0');
        if (written > exponent_limit) return false;
    }
    // This adds to the exponent the fraction left: "1.5e2" is digits "15" with exponent -1 + 2 =
    // 1.
    value.exponent += negative ? -written : written;
    return true;
}

// The magnitude's digits written at the exponent `at` (at most the value's).
std::string digits_at(const Decimal& value, int at) {
    // Pads with zeros: "52" with exponent 0 written at -1 gives "520".
    return value.digits + std::string(static_cast<std::size_t>(value.exponent - at), '0');
}

int compare_magnitudes(const std::string& a, const std::string& b) {
    // Without leading zeros the longer string is larger; add pads both to one width, so the
    // compare then decides.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

// Digit strings of the same length, the larger first when subtracting.
std::string add_digits(const std::string& a, const std::string& b, bool subtract) {
    // One extra digit holds a final carry: "95" + "07" gives "102". When subtracting, the larger
    // operand comes first, which leaves that digit 0.
    std::string result(a.size() + 1, '0');
    int carry = 0;
    for (std::size_t k = 0; k < result.size(); ++k) {
        const int da = k < a.size() ? a[a.size() - 1 - k] - '0' : 0;
        const int db = k < b.size() ? b[b.size() - 1 - k] - '0' : 0;
        int digit = subtract ? da - db - carry : da + db + carry;
        carry = subtract ? (digit < 0) : (digit > 9);
        // A borrow in subtraction: 3 - 7 = -4 is written 6 and carries 1 into the next digit.
        digit += subtract ? (digit < 0 ? 10 : 0) : (digit > 9 ? -10 : 0);
        result[result.size() - 1 - k] = static_cast<char>('0' + digit);
    }
    return result;
}

}  // namespace

std::optional<Decimal> parse_decimal(std::string_view text, DecimalMark mark) {
    Cursor cursor(text);
    Decimal value;
    value.negative = cursor.take_sign();
    if (!read_mantissa(cursor, mark == DecimalMark::comma ? ',' : '.', value)) return std::nullopt;
    if (!read_exponent(cursor, value) || !cursor.done()) return std::nullopt;
    // Leading zeros are stripped and trailing zeros kept: "05.20" gives "520" with exponent -2.
    strip_leading_zeros(value.digits);
    return value;
}

Decimal multiply(const Decimal& a, const Decimal& b) {
    Decimal product;
    product.negative = a.negative != b.negative;
    product.exponent = a.exponent + b.exponent;
    // A zero product keeps the sign and exponent worked out above, with empty digits.
    if (a.digits.empty() || b.digits.empty()) return product;
    // Schoolbook multiplication, least significant digit at the front.
    std::vector<int> sum(a.digits.size() + b.digits.size(), 0);
    for (std::size_t i = 0; i < a.digits.size(); ++i)
        for (std::size_t j = 0; j < b.digits.size(); ++j)
            sum[i + j] += (a.digits[a.digits.size() - 1 - i] - '0') *
                          (b.digits[b.digits.size() - 1 - j] - '0');
    // The carry climbs to the top position; n by m digits have at most n + m digits, so the last
    // one stays below 10. "52" times "1" at exponent -1 gives 5.2.
    for (std::size_t k = 0; k + 1 < sum.size(); ++k) {
        sum[k + 1] += sum[k] / 10;
        sum[k] %= 10;
    }
    for (auto digit = sum.rbegin(); digit != sum.rend(); ++digit)
        product.digits += static_cast<char>('0' + *digit);
    strip_leading_zeros(product.digits);
    return product;
}

Decimal add(const Decimal& a, const Decimal& b) {
    // A zero operand returns the other one unchanged, with any trailing zeros it has.
    if (a.digits.empty()) return b;
    if (b.digits.empty()) return a;
    const int at = std::min(a.exponent, b.exponent);
    // 5.2 + 3: at = -1, so "52" and "30" are added, giving "082" at -1, or 8.2.
    std::string da = digits_at(a, at), db = digits_at(b, at);
    const std::size_t width = std::max(da.size(), db.size());
    da.insert(0, width - da.size(), '0');
    db.insert(0, width - db.size(), '0');
    Decimal sum;
    sum.exponent = at;
    if (a.negative == b.negative) {
        sum.negative = a.negative;
        sum.digits = add_digits(da, db, false);
    } else {
        // Equal magnitudes give all zeros, which are stripped to empty, so the result is zero.
        const bool a_larger = compare_magnitudes(da, db) >= 0;
        sum.negative = a_larger ? a.negative : b.negative;
        sum.digits = a_larger ? add_digits(da, db, true) : add_digits(db, da, true);
    }
    strip_leading_zeros(sum.digits);
    return sum;
}

bool same_value(const Decimal& a, const Decimal& b) {
    const Decimal x = normalized(a), y = normalized(b);
    // Zero is tested first, so its sign and exponent never make two zeros differ.
    if (x.digits.empty() || y.digits.empty()) return x.digits.empty() && y.digits.empty();
    return x.negative == y.negative && x.digits == y.digits && x.exponent == y.exponent;
}

std::string format_decimal(const Decimal& value) {
    const Decimal plain = normalized(value);
    if (plain.digits.empty()) return "0";
    const std::string sign = plain.negative ? "-" : "";
    if (plain.exponent >= 0)
        return sign + plain.digits + std::string(static_cast<std::size_t>(plain.exponent), '0');
    const auto fraction = static_cast<std::size_t>(-plain.exponent);
    const std::string& digits = plain.digits;
    // "52" at -1 gives "5.2"; "5" at -1 finds no digit before the point and falls through to
    // "0.5".
    if (digits.size() > fraction)
        return sign + digits.substr(0, digits.size() - fraction) + "." +
               digits.substr(digits.size() - fraction);
    // "5" at -3 gives "0.005".
    return sign + "0." + std::string(fraction - digits.size(), '0') + digits;
}

}  // namespace mkseries
