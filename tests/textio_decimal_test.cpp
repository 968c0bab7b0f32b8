// Plain decimals: the nearest float at once, or a refusal that sends the
// text to the general reader.
#include "textio/decimal.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

namespace {

struct DecimalCase {
    std::string_view text;
    int implied_decimals;
    float expected;
};

TEST(PlainDecimal, ReadsTheNearestFloat)
{
    const DecimalCase cases[] = {
        {"12.34", 2, 12.34f},         {"-5.00", 2, -5.0f},
        {"1234", 2, 12.34f},          {"-999", 0, -999.0f},
        {"+3.5", 0, 3.5f},            {"-0", 0, -0.0f},
        {".5", 0, 0.5f},              {"5.", 2, 5.0f},
        {"0.1", 0, 0x1.99999ap-4f},   {"16777217", 0, 16777216.0f},  // a tie goes to even
        {"16777219", 0, 16777220.0f}, {"0.00000001", 0, 1e-8f},
        {"999999999999999", 0, 999999999999999.0f},
    };
    for (const DecimalCase& c : cases) {
        float value = 42.0f;
        ASSERT_TRUE(textio::read_plain_decimal(c.text, c.implied_decimals, value)) << c.text;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(value), std::bit_cast<std::uint32_t>(c.expected))
            << c.text << ": " << value;
    }
}

TEST(PlainDecimal, RefusesOtherFormsAndLeavesTheValue)
{
    for (std::string_view text : {"", "-", "+", ".", "-.", "1..2", "1.2.3", "1e5", "1 2", " 1",
                                  "1 ", "+-5", "--5", "5-", "NaN", "2*5", "1,5",
                                  "1234567890123456", "0.000000001", "0.123456789"}) {
        float value = 42.0f;
        EXPECT_FALSE(textio::read_plain_decimal(text, 0, value)) << text;
        EXPECT_EQ(value, 42.0f) << text;
    }
    float value = 42.0f;
    EXPECT_FALSE(textio::read_plain_decimal("123456789", 9, value));  // nine implied decimals
}

// Random plain decimals of every length the fast way takes, against a
// correctly rounding parser.
TEST(PlainDecimal, AgreesWithFromCharsOnRandomDecimals)
{
    std::mt19937_64 random(20261216);
    for (int i = 0; i < 300000; ++i) {
        const int digits = 1 + static_cast<int>(random() % 15);
        const int decimals = static_cast<int>(random() % 9);
        std::string text;
        for (int d = 0; d < digits; ++d) text += static_cast<char>('0' + random() % 10);
        if (decimals > 0) {
            if (decimals > digits) text.insert(0, static_cast<std::size_t>(decimals - digits), '0');
            text.insert(text.size() - static_cast<std::size_t>(decimals), ".");
        }
        if (random() % 2 == 0) text.insert(0, "-");
        float expected = 0.0f;
        std::from_chars(text.data(), text.data() + text.size(), expected);
        float value = 0.0f;
        ASSERT_TRUE(textio::read_plain_decimal(text, 0, value)) << text;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(value), std::bit_cast<std::uint32_t>(expected)) << text;
    }
}

}  // namespace
