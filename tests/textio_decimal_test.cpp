// Decimals: plain ones the nearest float at once (or a refusal that sends
// them to the general reader), any others through the general reader.
#include "textio/decimal.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

namespace {

// One case: the text, how many of its last digits count as decimals when it has no point, and the
// float expected, compared by bit pattern so that the sign of a zero counts too.
struct DecimalCase {
    std::string_view text;
    int implied_decimals;
    float expected;
};

TEST(PlainDecimal, ReadsTheNearestFloat) {
    // "1234" with two implied decimals reads as 12.34, while "5." stays 5 because a written point
    // overrides them. 16777217 lies halfway between the floats 16777216 and 16777218 and goes to
    // the even one; 16777219, halfway between 16777218 and 16777220, goes to 16777220.
    const DecimalCase cases[] = {
        {"12.34", 2, 12.34f},
        {"-5.00", 2, -5.0f},
        {"1234", 2, 12.34f},
        {"-999", 0, -999.0f},
        {"+3.5", 0, 3.5f},
        {"-0", 0, -0.0f},
        {".5", 0, 0.5f},
        {"5.", 2, 5.0f},
        {"0.1", 0, 0x1.99999ap-4f},
        {"16777217", 0, 16777216.0f},  // a tie goes to even
        {"16777219", 0, 16777220.0f},
        {"0.00000001", 0, 1e-8f},
        {"999999999999999", 0, 999999999999999.0f},
    };
    for (const DecimalCase& c : cases) {
        // The target starts at 42 so that a success that never writes it shows.
        float value = 42.0f;
        ASSERT_TRUE(textio::read_plain_decimal(c.text, c.implied_decimals, value)) << c.text;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(value), std::bit_cast<std::uint32_t>(c.expected))
            << c.text << ": " << value;
    }
}

TEST(PlainDecimal, RefusesOtherFormsAndLeavesTheValue) {
    // Only an optional sign, digits and at most one point are taken: no exponent, blank or second
    // sign. The bounds show too: 15 digits read but 16 do not, and eight decimals read but nine do
    // not.
    for (std::string_view text : {"",
                                  "-",
                                  "+",
                                  ".",
                                  "-.",
                                  "1..2",
                                  "1.2.3",
                                  "1e5",
                                  "1 2",
                                  " 1",
                                  "1 ",
                                  "+-5",
                                  "--5",
                                  "5-",
                                  "NaN",
                                  "2*5",
                                  "1,5",
                                  "1234567890123456",
                                  "0.000000001",
                                  "0.123456789"}) {
        float value = 42.0f;
        EXPECT_FALSE(textio::read_plain_decimal(text, 0, value)) << text;
        EXPECT_EQ(value, 42.0f) << text;
    }
    float value = 42.0f;
    // Implied decimals count against the same bound as written ones, so nine of them are refused.
    EXPECT_FALSE(textio::read_plain_decimal("123456789", 9, value));  // nine implied decimals
}

// Random plain decimals of every length the fast way takes, against a
// correctly rounding parser.
TEST(PlainDecimal, AgreesWithFromCharsOnRandomDecimals) {
    // A fixed seed draws the same texts on every run, so a failure repeats.
    std::mt19937_64 random(20261216);
    for (int i = 0; i < 300000; ++i) {
        // One to 15 digits and none to eight decimals, the range the plain reader accepts.
        const int digits = 1 + static_cast<int>(random() % 15);
        const int decimals = static_cast<int>(random() % 9);
        std::string text;
        for (int d = 0; d < digits; ++d) text += static_cast<char>('0' + random() % 10);
        if (decimals > 0) {
            // Fewer digits than decimals get zeros in front first: digits "7" with three decimals
            // become "007", then ".007".
            if (decimals > digits) text.insert(0, static_cast<std::size_t>(decimals - digits), '0');
            text.insert(text.size() - static_cast<std::size_t>(decimals), ".");
        }
        if (random() % 2 == 0) text.insert(0, "-");
        float expected = 0.0f;
        // These magnitudes, from 1e-8 up to below 1e15, stay inside the float range, so the status
        // of from_chars is not checked.
        std::from_chars(text.data(), text.data() + text.size(), expected);
        float value = 0.0f;
        ASSERT_TRUE(textio::read_plain_decimal(text, 0, value)) << text;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(value), std::bit_cast<std::uint32_t>(expected))
            << text;
    }
}

// Short decimals take a multiplication instead of the division: the same
// float for every integer below 2^24 over 10^2, the form of the series, and
// a dense sample for the other decimal counts it is used for.
TEST(PlainDecimal, ShortDecimalsRoundAsTheExactQuotient) {
    constexpr double powers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5};
    for (int decimals = 0; decimals <= 5; ++decimals) {
        // Two decimals, the series' form, are tried for all 16777216 integers below 2^24; the
        // other counts take every seventh.
        const std::uint64_t step = decimals == 2 ? 1 : 7;
        for (std::uint64_t n = 0; n < (std::uint64_t{1} << 24); n += step) {
            // The expected float is the quotient taken in double, then narrowed to float.
            const auto expected = static_cast<float>(static_cast<double>(n) / powers[decimals]);
            const float value = textio::plain_decimal_value(n, decimals, false);
            if (std::bit_cast<std::uint32_t>(value) != std::bit_cast<std::uint32_t>(expected)) {
                // FAIL() ends the test at the first mismatch, so one value is reported instead of
                // millions.
                FAIL() << n << " over 10^" << decimals << ": " << value << ", not " << expected;
            }
        }
    }
}

TEST(ReadDecimal, ExponentsImpliedDecimalsAndTheEndsOfTheRange) {
    constexpr float infinity = std::numeric_limits<float>::infinity();
    // An exponent may follow, marked by E, D or Q in either case; "15e1" with two implied decimals
    // gives 1.5. Past the float range comes an infinity of the text's sign, below it a zero of
    // that sign, and 1.4e-45 lands on 2^-149. Exponents too long for any integer still settle: a
    // zero mantissa stays 0, a nonzero one overflows.
    const DecimalCase cases[] = {
        {"1.5D2", 0, 150.0f},
        {"-2.5q-1", 0, -0.25f},
        {"+3E+1", 0, 30.0f},
        {"1.e5", 0, 1e5f},
        {"15e1", 2, 1.5f},
        {"1234", 2, 12.34f},  // implied decimals, with an exponent too
        {"0.000000001", 0, 1e-9f},
        {"1234567890123456789", 0, 1234567890123456789.0f},
        {"3.4028235e38", 0, 0x1.fffffep127f},
        {"1e39", 0, infinity},
        {"-3.5E38", 0, -infinity},
        {"1E+40", 0, infinity},
        {"3.4028236e38", 0, infinity},
        {"1e-50", 0, 0.0f},
        {"-1e-50", 0, -0.0f},
        {"1.4e-45", 0, 0x1p-149f},
        {"0e999999999999", 0, 0.0f},
        {"1e99999999999999999999", 0, infinity},
        {"-0.0000000000000000000000000000000000000000000000000001E60", 2, -1e8f},
    };
    for (const DecimalCase& c : cases) {
        float value = 42.0f;
        ASSERT_TRUE(textio::read_decimal(c.text, c.implied_decimals, value)) << c.text;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(value), std::bit_cast<std::uint32_t>(c.expected))
            << c.text << ": " << value;
    }
    double wide = 0.0;
    ASSERT_TRUE(textio::read_decimal("2147483647.9", 0, wide));
    // As a float 2147483647.9 would round to 2147483648; the double target keeps the fraction, and
    // 1e39 stays finite.
    EXPECT_EQ(wide, 2147483647.9);  // a double target keeps what a float would round away
    ASSERT_TRUE(textio::read_decimal("1e39", 0, wide));
    EXPECT_EQ(wide, 1e39);
    ASSERT_TRUE(textio::read_decimal("-1e400", 0, wide));
    EXPECT_EQ(wide, -std::numeric_limits<double>::infinity());
}

TEST(ReadDecimal, RefusesWhatIsNoDecimalAndLeavesTheValue) {
    // An exponent needs digits and ends the text. Unlike read_fixed_field, this reader refuses the
    // words NaN and Infinity.
    for (std::string_view text :
         {"",      "-",   "+",   ".",  "e5",  ".e5", "1e", "1e+", "1e5.",     "1.2.3", "1e5e5",
          "1e5d5", "+-5", "--5", "5-", "1 2", " 1",  "1x", "NaN", "Infinity", "2*5",   "1,5"}) {
        float value = 42.0f;
        EXPECT_FALSE(textio::read_decimal(text, 0, value)) << text;
        EXPECT_EQ(value, 42.0f) << text;
    }
}

// Random decimals with exponents and long mantissas, in both precisions,
// against a correctly rounding parser.
TEST(ReadDecimal, AgreesWithFromCharsOnRandomDecimals) {
    std::mt19937_64 random(20261217);
    for (int i = 0; i < 200000; ++i) {
        std::string text = random() % 2 == 0 ? "-" : "";
        // Up to 30 digits, more than a double holds exactly, so long mantissas must still round
        // correctly.
        const int digits = 1 + static_cast<int>(random() % 30);
        for (int d = 0; d < digits; ++d) text += static_cast<char>('0' + random() % 10);
        if (random() % 2 == 0)
            text.insert(text.size() - random() % static_cast<unsigned>(digits), ".");
        // Exponents from -350 to 349 run past both ends of the double range as well as the float
        // one.
        if (random() % 2 == 0) text += "e" + std::to_string(static_cast<int>(random() % 700) - 350);
        const char* const end = text.data() + text.size();

        float expected_float = 0.0f;
        const auto float_result = std::from_chars(text.data(), end, expected_float);
        if (float_result.ec == std::errc::result_out_of_range) {
            // Beyond the range infinity, below it zero, of the sign.
            const bool large = std::fabs(std::strtod(text.c_str(), nullptr)) >= 1;
            const float magnitude = large ? std::numeric_limits<float>::infinity() : 0.0f;
            expected_float = text.front() == '-' ? -magnitude : magnitude;
        }
        float value = 0.0f;
        ASSERT_TRUE(textio::read_decimal(text, 0, value)) << text;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(value), std::bit_cast<std::uint32_t>(expected_float))
            << text;

        double expected_double = 0.0;
        const auto double_result = std::from_chars(text.data(), end, expected_double);
        double wide = 0.0;
        ASSERT_TRUE(textio::read_decimal(text, 0, wide)) << text;
        // Double results out of range are not compared; only the float check above covers those
        // texts.
        if (double_result.ec != std::errc::result_out_of_range) {
            ASSERT_EQ(std::bit_cast<std::uint64_t>(wide),
                      std::bit_cast<std::uint64_t>(expected_double))
                << text;
        }
    }
}

}  // namespace
