// Field editing: values and the fields they give, fields and the values they
// read as, and a sampled check against the exact decimal reference.
#include "textio/edit.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "support/read_status.h"
#include "tools/edit_reference.h"

namespace {

using textio::BlankMode;
using textio::ReadStatus;

// A float from an exact bit pattern: bits(1) is 2^-149, bits(0x80000001) its negative.
constexpr float bits(std::uint32_t b) { return std::bit_cast<float>(b); }

// "0x402b3333 (2.675)": the exact pattern and a readable value.
std::string describe(float value) {
    // Nine significant digits are enough to tell any two floats apart.
    char text[64];
    (void)std::snprintf(text, sizeof text, "0x%08x (%.9g)", std::bit_cast<std::uint32_t>(value),
                  static_cast<double>(value));
    return text;
}

std::string fixed_field(float value, int width, int decimals) {
    std::string record;
    textio::append_fixed_field(record, value, width, decimals);
    return record;
}

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();
constexpr float largest = std::numeric_limits<float>::max();

// ------------------------------------------------------------------ A and I

struct TextCase {
    std::string_view text;
    int width;
    std::string_view expected;
};

TEST(TextField, RightAlignsOrCuts) {
    // Shorter text is right-aligned behind blanks, longer text keeps its first width characters,
    // and an empty text gives only blanks.
    const TextCase cases[] = {
        {"Jan", 8, "     Jan"}, {"Input Filename: ", 25, "         Input Filename: "},
        {"abc", 3, "abc"},      {"abcd", 3, "abc"},
        {"ab  ", 6, "  ab  "},  // trailing blanks are part of the text
        {"", 2, "  "},
    };
    for (const auto& c : cases) {
        std::string record;
        textio::append_text_field(record, c.text, c.width);
        EXPECT_EQ(record, c.expected) << "\"" << c.text << "\" in (A" << c.width << ")";
    }
}

struct IntegerCase {
    std::int32_t value;
    int width;
    std::string_view expected;
};

TEST(IntegerField, RightAlignsOrFillsWithAsterisks) {
    // The minus counts toward the width: -999 fits four places, -1000 does not, and the smallest
    // int needs eleven. A value that does not fit fills the field with asterisks.
    const IntegerCase cases[] = {
        {0, 1, "0"},
        {10, 12, "          10"},
        {-999, 4, "-999"},
        {-1000, 4, "****"},
        {10000, 4, "****"},
        {9999, 4, "9999"},
        {-5, 1, "*"},
        {2147483647, 12, "  2147483647"},
        {-2147483647 - 1, 11, "-2147483648"},
        {-2147483647 - 1, 10, "**********"},
    };
    for (const auto& c : cases) {
        std::string record;
        textio::append_integer_field(record, c.value, c.width);
        EXPECT_EQ(record, c.expected) << c.value << " in (I" << c.width << ")";
    }
}

TEST(Fields, AppendBehindWhatTheRecordHolds) {
    // One line of a report: (A8,4F12.2).
    std::string record;
    textio::append_text_field(record, "Jan", 8);
    for (float value : {1.5f, -12.345f, nan, 1e12f})
        textio::append_fixed_field(record, value, 12, 2);
    EXPECT_EQ(record, "     Jan        1.50      -12.35 NaN        ************");
}

// ------------------------------------------------------------------------ F

struct FixedCase {
    float value;
    int width;
    int decimals;
    std::string expected;
};

void expect_fixed_cases(std::initializer_list<FixedCase> cases) {
    for (const auto& c : cases)
        EXPECT_EQ(fixed_field(c.value, c.width, c.decimals), c.expected)
            << describe(c.value) << " in (F" << c.width << "." << c.decimals << ")";
}

TEST(FixedField, RoundsTheExactBinaryValueHalfAwayFromZero) {
    // Rounding works on the exact value the float holds: 2.675f holds 2.67499995 and gives 2.67.
    // Exact halves such as 0.125 or 2.5 go away from zero with either sign, no decimals still
    // writes the point, and 123456789.0f prints as the 123456792 it holds.
    expect_fixed_cases({
        {0.125f, 6, 2, "  0.13"},
        {-0.125f, 6, 2, " -0.13"},
        {1.125f, 6, 2, "  1.13"},
        {-0.375f, 6, 2, " -0.38"},
        {bits(0x402b3333), 6, 2, "  2.67"},  // 2.675f holds 2.67499995...
        {bits(0x4145851f), 6, 2, " 12.35"},  // 12.345f holds 12.3450003...
        {bits(0xc14570a4), 6, 2, "-12.34"},
        {100.0f, 6, 2, "100.00"},
        {0.5f, 4, 0, "  1."},
        {-0.5f, 4, 0, " -1."},
        {2.5f, 4, 0, "  3."},
        {bits(0x4ceb79a3), 12, 2, "123456792.00"},  // 123456789.0f
        {16777216.0f, 12, 2, " 16777216.00"},
    });
}

TEST(FixedField, ZeroResultHasNoMinusSign) {
    // When every written digit is zero the minus is dropped, for -0 as for -0.004, or -0.25 with
    // no decimals.
    expect_fixed_cases({
        {0.0f, 6, 2, "  0.00"},
        {-0.0f, 6, 2, "  0.00"},
        {bits(0x3b83126f), 6, 2, "  0.00"},  // 0.004f
        {bits(0xbb83126f), 6, 2, "  0.00"},  // -0.004f
        {bits(0x80000001), 6, 2, "  0.00"},  // the smallest negative subnormal
        {-0.25f, 3, 0, " 0."},
    });
}

TEST(FixedField, DropsTheLeadingZeroThenGivesAsterisks) {
    // A field one place short drops the zero before the point; one shorter still gives asterisks.
    // Rounding can add a digit: 99.995f gives 100.00, which fits six places, while -100.00 needs
    // seven; 999.995056 becomes 1000.00 and overflows. In (F1.0), 0.25 leaves only the point.
    expect_fixed_cases({
        {0.5f, 4, 2, "0.50"},
        {0.5f, 3, 2, ".50"},
        {-0.5f, 5, 2, "-0.50"},
        {-0.5f, 4, 2, "-.50"},
        {-0.5f, 3, 2, "***"},
        {0.0f, 3, 2, ".00"},
        {0.25f, 2, 0, "0."},
        {0.25f, 1, 0, "."},
        {1234.5f, 6, 2, "******"},
        {bits(0xc2c7fd71), 6, 2, "******"},  // -99.995f becomes -100.00
        {bits(0x42c7fd71), 6, 2, "100.00"},  // 99.995f becomes 100.00
        {bits(0x4479ffae), 6, 2, "999.99"},  // 999.994995...
        {bits(0x4479ffaf), 6, 2, "******"},  // 999.995056...
        {-1.0e8f, 12, 2, "************"},
        {1e30f, 6, 2, "******"},
        {largest, 12, 2, "************"},
    });
}

// Two decimals take a quick way in a field of six or more: a wider field
// must be the six-character one behind blanks, also at the bound past which
// the quick way hands over (99.995 rounds to 100.00).
TEST(FixedField, TwoDecimalsInWiderFieldsAreTheSixCharacterFieldBehindBlanks) {
    // The last values straddle the carry into a third integer digit, where the quick way hands
    // over.
    std::vector<float> values = {0.0f,   -0.0f,   0.005f,     -0.005f,     0.125f,
                                 9.995f, -9.995f, 99.994995f, -99.994995f, 99.995f};
    std::mt19937 random(20261217);
    std::uniform_real_distribution<float> below_100(-99.99f, 99.99f);
    for (int i = 0; i < 1000; ++i) values.push_back(below_100(random));
    for (const float value : values) {
        const std::string six = fixed_field(value, 6, 2);
        for (int width = 7; width <= 12; ++width) {
            // A field of width w must be w-6 blanks followed by the six-place field.
            EXPECT_EQ(fixed_field(value, width, 2), std::string(width - 6, ' ') + six)
                << describe(value) << " in (F" << width << ".2)";
        }
    }
}

TEST(FixedField, NotANumberAndInfinities) {
    // NaN of any sign or kind is written as a blank and NaN, with blanks behind; below four places
    // it is asterisks. Infinity takes nine places with its leading blank, -Infinity ten, and a
    // narrower field gets asterisks.
    expect_fixed_cases({
        {nan, 12, 2, " NaN        "},
        {nan, 6, 2, " NaN  "},
        {nan, 4, 2, " NaN"},
        {nan, 3, 2, "***"},
        {bits(0xffc00000), 6, 2, " NaN  "},  // negative
        {bits(0x7f800001), 6, 2, " NaN  "},  // signalling
        {infinity, 9, 2, " Infinity"},
        {infinity, 12, 2, " Infinity   "},
        {infinity, 8, 2, "********"},
        {-infinity, 10, 2, " -Infinity"},
        {-infinity, 9, 2, "*********"},
    });
}

TEST(FixedField, WideFieldsAndManyDecimals) {
    const std::string tiny_zeros(44, '0');  // 2^-149 = 1.40129846...e-45
    const std::string tiny_digits =
        "1401298464324817070923729583289916131280261941876515771757068283889791082685860601486638"
        "188362121582031";
    // The largest float prints all 39 integer digits, 42 places with point and decimals; its minus
    // makes 43. The exact expansion of 2^-149 ends in ...25 at the 149th decimal, so 150 decimals
    // show it whole with a zero behind, and 148 stop on an exact half, turning the 2 into 3. The
    // negative subnormal rounds to zero in 44 decimals and loses its minus, filling 46 places;
    // with 50 it stays nonzero, "-0." would need 53 places, and the zero goes.
    expect_fixed_cases({
        {largest, 45, 2, "   340282346638528859811704183484516925440.00"},
        {-largest, 43, 2, "-340282346638528859811704183484516925440.00"},
        {-largest, 42, 2, std::string(42, '*')},
        {bits(0x3dcccccd), 25, 20, "   0.10000000149011611938"},  // 0.1f
        {bits(0x3dcccccd), 25, 21, "  0.100000001490116119385"},
        {bits(1), 150, 148, "0." + tiny_zeros + tiny_digits + "3"},  // an exact half goes up
        {bits(1), 152, 150, "0." + tiny_zeros + tiny_digits + "250"},
        {bits(0x80000001), 46, 44, "0." + tiny_zeros},
        {bits(0x80000001), 52, 50, "-." + tiny_zeros + "140130"},
    });
}

// --------------------------------------------------------------------- read

struct ReadCase {
    std::string_view field;
    int decimals;
    BlankMode mode;
    float expected;
};

void expect_read_cases(std::initializer_list<ReadCase> cases) {
    for (const auto& c : cases) {
        // The target starts at 99 so an untouched target shows as a wrong value.
        float value = 99.0f;
        const ReadStatus status = textio::read_fixed_field(c.field, c.decimals, c.mode, value);
        EXPECT_EQ(status, ReadStatus::done) << "\"" << c.field << "\"";
        EXPECT_EQ(std::bit_cast<std::uint32_t>(value), std::bit_cast<std::uint32_t>(c.expected))
            << "\"" << c.field << "\" with " << c.decimals << " decimals"
            << (c.mode == BlankMode::zero ? ", blanks as zeros" : "") << ": expected "
            << describe(c.expected) << ", got " << describe(value);
    }
}

constexpr BlankMode null = BlankMode::null;
constexpr BlankMode zero = BlankMode::zero;

TEST(ReadFixedField, PointOrImpliedDecimals) {
    // Without a point the implied decimals place it: "    12" with four is 0.0012. A written point
    // overrides them, and " -0.00" keeps its minus as -0.
    expect_read_cases({
        {"  1234", 2, null, 12.34f},
        {" 12.34", 2, null, 12.34f},
        {"  1.5 ", 2, null, 1.5f},
        {"  -1.5", 2, null, -1.5f},
        {"+.5", 2, null, 0.5f},
        {"5.", 2, null, 5.0f},
        {"    12", 4, null, 0.0012f},
        {"  1234", 0, null, 1234.0f},
        {"-99.99", 2, null, -99.99f},
        {"999.99", 2, null, 999.99f},
        {" -0.00", 2, null, -0.0f},
    });
}

TEST(ReadFixedField, BlanksAreIgnoredOrZeros) {
    // In null mode blanks are dropped and the rest closes up: "1 2 3 4" is 1234 over 100, "  12  "
    // is 0.12. In zero mode each blank is a zero: 1020304 over 100 is 10203.04, "  12  " is 12. A
    // blank or empty field is 0 either way, and a blank exponent in zero mode is 0.
    expect_read_cases({
        {"      ", 2, null, 0.0f},
        {"      ", 2, zero, 0.0f},
        {"", 2, null, 0.0f},
        {"1 2 3 4", 2, null, 12.34f},
        {"1 2 3 4", 2, zero, 10203.04f},
        {"  12  ", 2, null, 0.12f},
        {"  12  ", 2, zero, 12.0f},
        {"- 1.5", 2, null, -1.5f},
        {"1.5e 2", 2, null, 150.0f},
        {"1.5E ", 2, zero, 1.5f},
        {" NaN  ", 2, zero, nan},
    });
}

TEST(ReadFixedField, ExponentsAndWords) {
    // Implied decimals apply before the exponent: 15 over 100 is 0.15, times 10 is 1.5. NaN and
    // Infinity are read in any case, Infinity with a sign, and blanks may surround them.
    expect_read_cases({
        {" 1.5E2", 2, null, 150.0f},
        {"1.5d-1", 2, null, 0.15f},
        {"1.5Q+1", 2, null, 15.0f},
        {"  15e1", 2, null, 1.5f},  // the implied decimals hold with an exponent too
        {" NaN  ", 2, null, nan},
        {"nan", 2, null, nan},
        {" Infinity", 2, null, infinity},
        {"-infinity", 2, null, -infinity},
        {"+INFINITY ", 2, null, infinity},
    });
}

TEST(ReadFixedField, GivesTheNearestFloat) {
    expect_read_cases({
        // 1 + 2^-24 lies halfway between 1 and the next float
        {"1.000000059604644775390625", 0, null, 1.0f},
        {"1.000000059604644775390626", 0, null, bits(0x3f800001)},
        {"1.0000000596046447753906249", 0, null, 1.0f},
        {"0.00000001", 2, null, 1e-8f},
        {"0.000000001", 2, null, 1e-9f},
        {"1234567890123456789", 0, null, 1234567890123456789.0f},
        {"3.4028235e38", 2, null, largest},
        {"1E39", 0, null, infinity},
        {"-1d39", 0, null, -infinity},
        {"1e-45", 0, null, bits(1)},
        {"1e-50", 0, null, 0.0f},
        {"-1e-50", 0, null, -0.0f},
        {"0.0000000000000000000000000000000000000000000000000001E60", 2, null, 1e8f},
        {"0e99999999999999", 2, null, 0.0f},
        {"9e-99999999999999", 2, null, 0.0f},
        {"1e99999999999999", 2, null, infinity},
    });
}

// A field in the form the writer gives (blanks, a minus, digits, the point
// in its place, every decimal) is read at once; the same field with a blank
// behind it has its point elsewhere and is read the general way. In null
// mode the blank changes nothing, so both must agree, also on refusals.
TEST(ReadFixedField, WrittenFormReadAsTheGeneralWay) {
    std::mt19937 random(20261217);
    const std::string_view characters = "  -0123456789.+e";
    // HasFailure stops the loop at the first failing field instead of reporting thousands.
    for (int i = 0; i < 200000 && !HasFailure(); ++i) {
        const int width = 1 + static_cast<int>(random() % 9);
        const int decimals = static_cast<int>(random() % 4);
        std::string field(static_cast<std::size_t>(width), ' ');
        for (char& c : field) {
            // Three characters in four come from blanks, a minus and digits; the fourth may also
            // be a point, a plus or an e.
            c = random() % 4 == 0 ? characters[random() % characters.size()]
                                  : "  -0123456789"[random() % 13];
        }
        if (width > decimals && random() % 2 == 0) {
            // Half the fields get a point where the writer puts it: width 6 with two decimals puts
            // it at index 3, as in " 12.34".
            field[static_cast<std::size_t>(width - decimals - 1)] = '.';
        }
        float at_once = 42.0f, general = 42.0f;
        const ReadStatus status = textio::read_fixed_field(field, decimals, null, at_once);
        // The blank behind moves the point from the writer's place and forces the general way; in
        // null mode it means nothing, so status and value must match, 42 on both sides after a
        // refusal.
        ASSERT_EQ(textio::read_fixed_field(field + " ", decimals, null, general), status)
            << "\"" << field << "\"";
        EXPECT_EQ(std::bit_cast<std::uint32_t>(at_once), std::bit_cast<std::uint32_t>(general))
            << "\"" << field << "\"";
    }
}

TEST(ReadFixedField, AnythingElseIsConversionError64) {
    // A tab is no blank, NaN takes no sign, Infinity is neither shortened nor lengthened, and a
    // NUL inside the view counts as a character.
    const std::string_view fields[] = {
        "******",
        "  abc ",
        "1.2.3",
        "-",
        ".",
        "  + ",
        "1.5E",
        "1.5E+",
        "1E2.5",
        "1e5e5",
        "1.5-3",
        "++1",
        "12,3",
        "\t1.5",
        "-NaN",
        " Inf  ",
        "Infinityy",
        "1.5x",
        "NaN 1",
        {"1.5\0"
         "9",
         5},
        {"\0", 1},  // a NUL byte does not end the field
    };
    for (std::string_view field : fields) {
        float value = 42.0f;
        EXPECT_EQ(textio::read_fixed_field(field, 2, null, value), ReadStatus::conversion_error)
            << "\"" << field << "\" (" << field.size() << " bytes)";
        EXPECT_EQ(value, 42.0f) << "\"" << field << "\" changed the target";
    }
}

// ------------------------------------------------------ against the reference

// Writes (F6.2) and (F12.2) as the exact reference does, and reads every
// (F6.2) field that is not asterisks back to the float nearest its digits.
void check_against_reference(float value) {
    // Filled by the reference's (F6.2) writing and handed with two decimals to is_nearest_float.
    long long scaled = 0;
    edit_reference::DecimalExpansion exact(value);
    ASSERT_EQ(fixed_field(value, 12, 2), exact.fixed_field(12, 2))
        << describe(value) << " in (F12.2)";
    std::string field = fixed_field(value, 6, 2);
    ASSERT_EQ(field, exact.fixed_field(6, 2, &scaled)) << describe(value) << " in (F6.2)";
    // A field of asterisks has no value to read back.
    if (field[0] == '*') return;
    float read = 0.0f;
    ASSERT_EQ(textio::read_fixed_field(field, 2, null, read), ReadStatus::done)
        << "\"" << field << "\"";
    // A NaN never equals itself, so only that it is a NaN is checked.
    if (std::isnan(value)) {
        ASSERT_TRUE(std::isnan(read)) << "\"" << field << "\" read as " << describe(read);
        return;
    }
    ASSERT_TRUE(edit_reference::is_nearest_float(scaled, 2, read))
        << "\"" << field << "\" read as " << describe(read);
}

TEST(FixedFieldRoundTrip, SampledBitPatternsOfEveryKind) {
    // A 64-bit counter lets the loop pass 0xffffffff and stop, where a 32-bit one would wrap. The
    // stride visits about 65550 patterns, every exponent range and both signs, subnormals and NaNs
    // included.
    for (std::uint64_t b = 0; b <= 0xffffffff && !HasFailure(); b += 65521)
        check_against_reference(bits(static_cast<std::uint32_t>(b)));
}

TEST(FixedFieldRoundTrip, DenseBelowOneThousand) {
    // Every 9973rd pattern of either sign up to 1000.0, and every pattern
    // around values where the rounding or the field width turns.
    for (std::uint32_t b = 0; b < 0x447a0000 && !HasFailure(); b += 9973) {
        // Each sampled magnitude is checked with both signs by setting the top bit.
        check_against_reference(bits(b));
        check_against_reference(bits(b | 0x80000000));
    }
    for (float turn : {0.005f, 0.125f, 2.675f, 12.345f, 99.995f, 999.995f}) {
        auto middle = std::bit_cast<std::uint32_t>(turn);
        // 3000 patterns on either side of each turning value, every one with both signs.
        for (std::uint32_t b = middle - 3000; b <= middle + 3000 && !HasFailure(); ++b) {
            check_against_reference(bits(b));
            check_against_reference(bits(b | 0x80000000));
        }
    }
}

}  // namespace
