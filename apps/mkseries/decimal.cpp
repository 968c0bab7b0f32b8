#include "apps/mkseries/decimal.h"

#include <cstddef>
#include <vector>

namespace mkseries {
namespace {

constexpr int exponent_limit = 100;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

void strip_leading_zeros(std::string& digits) {
    const auto first = digits.find_first_not_of('0');
    digits.erase(0, first == std::string::npos ? digits.size() : first);
}

}  // namespace

std::optional<Decimal> parse_decimal(std::string_view text, DecimalMark mark) {
    const char point = mark == DecimalMark::comma ? ',' : '.';
    Decimal value;
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) value.negative = text[i++] == '-';
    bool any_digit = false;
    for (; i < text.size() && is_digit(text[i]); ++i, any_digit = true) value.digits += text[i];
    if (i < text.size() && text[i] == point) {
        for (++i; i < text.size() && is_digit(text[i]); ++i, any_digit = true) {
            value.digits += text[i];
            --value.exponent;
        }
    }
    if (!any_digit) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negative_exponent = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            negative_exponent = text[i++] == '-';
        if (i == text.size()) return std::nullopt;
        int written = 0;
        for (; i < text.size() && is_digit(text[i]); ++i) {
            written = written * 10 + (text[i] - '0');
            if (written > exponent_limit) return std::nullopt;
        }
        value.exponent += negative_exponent ? -written : written;
    }
    if (i != text.size()) return std::nullopt;
    strip_leading_zeros(value.digits);
    return value;
}

Decimal multiply(const Decimal& a, const Decimal& b) {
    Decimal product;
    product.negative = a.negative != b.negative;
    product.exponent = a.exponent + b.exponent;
    if (a.digits.empty() || b.digits.empty()) return product;
    // Schoolbook multiplication, least significant digit at the front.
    std::vector<int> sum(a.digits.size() + b.digits.size(), 0);
    for (std::size_t i = 0; i < a.digits.size(); ++i)
        for (std::size_t j = 0; j < b.digits.size(); ++j)
            sum[i + j] += (a.digits[a.digits.size() - 1 - i] - '0') *
                          (b.digits[b.digits.size() - 1 - j] - '0');
    for (std::size_t k = 0; k + 1 < sum.size(); ++k) {
        sum[k + 1] += sum[k] / 10;
        sum[k] %= 10;
    }
    for (auto digit = sum.rbegin(); digit != sum.rend(); ++digit)
        product.digits += static_cast<char>('0' + *digit);
    strip_leading_zeros(product.digits);
    return product;
}

std::string format_decimal(const Decimal& value) {
    std::string digits = value.digits;
    int exponent = value.exponent;
    while (!digits.empty() && digits.back() == '0') {
        digits.pop_back();
        ++exponent;
    }
    if (digits.empty()) return "0";
    std::string text = value.negative ? "-" : "";
    if (exponent >= 0) return text + digits + std::string(static_cast<std::size_t>(exponent), '0');
    const auto fraction = static_cast<std::size_t>(-exponent);
    if (digits.size() > fraction)
        return text + digits.substr(0, digits.size() - fraction) + "." +
               digits.substr(digits.size() - fraction);
    return text + "0." + std::string(fraction - digits.size(), '0') + digits;
}

}  // namespace mkseries
