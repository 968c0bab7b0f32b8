// Free-form reads: separators, null values, repeats, the slash, numbers
// with their 59/64 failures, text values, and where a read stops.
#include "textio/freeform.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using textio::InTarget;
using textio::ReadResult;

// Records from memory. Every record is copied into one buffer, so a
// scanner that keeps a view of a record past the next fetch reads
// garbage (or trips the address sanitizer).
class Records final : public textio::RecordSource {
public:
    explicit Records(std::vector<std::string> lines, int end_status = textio::read_end_of_file)
        : lines_(std::move(lines)), end_status_(end_status) {}

    int next_record(std::string_view& record) override {
        if (next_ == lines_.size()) return end_status_;
        current_ = lines_[next_++];
        record = current_;
        return 0;
    }

    std::size_t used() const { return next_; }

private:
    std::vector<std::string> lines_;
    int end_status_;
    std::size_t next_ = 0;
    std::string current_;
};

std::string show(const std::vector<std::string>& records) {
    std::string text;
    for (const std::string& record : records) text += "[" + record + "]";
    return text;
}

// Reals are compared by their bits: -0.0 and 0.0 differ, and so does the
// last bit of a rounding.
std::string show(const std::vector<float>& values) {
    std::string text;
    for (const float value : values) {
        char buffer[48];
        std::snprintf(buffer, sizeof buffer, " %.9g (%a)", static_cast<double>(value),
                      static_cast<double>(value));
        text += buffer;
    }
    return text;
}

std::vector<std::uint32_t> bits(const std::vector<float>& values) {
    std::vector<std::uint32_t> result;
    for (const float value : values) result.push_back(std::bit_cast<std::uint32_t>(value));
    return result;
}

// A target the read left alone still holds this.
constexpr float kept = -99.0f;
constexpr std::int32_t kept_integer = -99;
constexpr float inf = std::numeric_limits<float>::infinity();

struct RealCase {
    std::vector<std::string> records;
    std::vector<float> expected;  // one per target
    int status;
    int items_done;
};

TEST(FreeformReal, ReadsRecordsIntoReals) {
    const std::string long_zeros(400, '0');
    const std::vector<RealCase> cases = {
        // Separators: blanks, tabs, commas, record ends, empty records.
        {{"1.0 2.0 3.0 4.0"}, {1, 2, 3}, 0, 3},
        {{"1.0", "2.0 3.0"}, {1, 2, 3}, 0, 3},
        {{"", " \t ", "1.0", "", "2.0\t3.0"}, {1, 2, 3}, 0, 3},
        {{"  1.0 , 2.0,3.0  "}, {1, 2, 3}, 0, 3},
        {{"12,5 3,0 80"}, {12, 5, 3, 0, 80}, 0, 5},
        // Null values keep the target.
        {{"1.0,,3.0"}, {1, kept, 3}, 0, 3},
        {{"1.0, ,3.0"}, {1, kept, 3}, 0, 3},
        {{"1.0,,,4.0"}, {1, kept, kept, 4}, 0, 4},
        {{",2.0,3.0"}, {kept, 2, 3}, 0, 3},
        {{" , 2.0"}, {kept, 2}, 0, 2},
        {{"1.0,", ",3.0"}, {1, kept, 3}, 0, 3},
        {{"1.0", ",3.0"}, {1, 3}, 0, 2},
        // Repeats.
        {{"2*5.0 7"}, {5, 5, 7}, 0, 3},
        {{"3*1.5"}, {1.5f, 1.5f, 1.5f}, 0, 3},
        {{"2* 7"}, {kept, kept, 7}, 0, 3},
        {{"2*,7"}, {kept, kept, 7}, 0, 3},
        {{"1*2 2*"}, {2, kept, kept}, 0, 3},
        {{"5*1"}, {1, 1}, 0, 2},
        // A slash ends the read with what it has.
        {{"1.0/"}, {1, kept, kept}, 0, 1},
        {{"1.0 / 2.0"}, {1, kept, kept}, 0, 1},
        {{"1.0,/"}, {1, kept}, 0, 1},
        {{"/ 1.0"}, {kept, kept}, 0, 0},
        {{"2*5/ 6"}, {5, 5, kept}, 0, 2},
        {{"2*/ 6"}, {kept, kept, kept}, 0, 2},
        // Number forms: exponent letters, signs, lone points.
        {{"1.5D2 -2.5q-1 +3E+1 4e0 5d-0 6Q1"}, {150, -0.25f, 30, 4, 5, 60}, 0, 6},
        {{".5 5. -0 +0."}, {0.5f, 5, -0.0f, 0}, 0, 4},
        {{"0.1 16777217 3.4028235e38"}, {0x1.99999ap-4f, 16777216, FLT_MAX}, 0, 3},
        // Underflow reads as zero of its sign; the smallest values round.
        {{"1e-50 -1e-50 1.4e-45 7.1e-46 7e-46"}, {0, -0.0f, 0x1p-149f, 0x1p-149f, 0}, 0, 5},
        {{"0." + long_zeros + "1 1e-400 0e999999"}, {0, 0, 0}, 0, 3},
        // Beyond single precision a real reads as infinity of its sign.
        {{"2.0 1e39 1E+40"}, {2, inf, inf}, 0, 3},
        {{"-3.5e38 -3.4028236e38"}, {-inf, -inf}, 0, 2},
        {{"1" + long_zeros + " 1e99999999999999999999"}, {inf, inf}, 0, 2},
        // A character that cannot be in a number is a syntax error.
        {{"abc"}, {kept}, 59, 0},
        {{"1.0 1.0x"}, {1, kept}, 59, 1},
        {{"Infinity"}, {kept}, 59, 0},
        {{"NaN"}, {kept}, 59, 0},
        {{"1.2.3"}, {kept}, 59, 0},
        {{"1e5e5"}, {kept}, 59, 0},
        {{"1e5d5"}, {kept}, 59, 0},
        {{"1;2"}, {kept}, 59, 0},
        {{"'1.0'"}, {kept}, 59, 0},
        {{"2*abc"}, {kept, kept}, 59, 0},
        {{"1" + std::string(2048, '0')}, {kept}, 59, 0},
        // Allowed characters that make no number are a conversion error.
        {{"+"}, {kept}, 64, 0},
        {{"-"}, {kept}, 64, 0},
        {{"."}, {kept}, 64, 0},
        {{"1-2"}, {kept}, 64, 0},
        {{"E5"}, {kept}, 64, 0},
        {{"1e"}, {kept}, 64, 0},
        {{"1e+"}, {kept}, 64, 0},
        {{"+-5"}, {kept}, 64, 0},
        {{"--5"}, {kept}, 64, 0},
        {{"*5"}, {kept}, 64, 0},
        {{"0*5"}, {kept}, 64, 0},
        {{"2*3*4"}, {kept, kept}, 64, 0},
        {{"99999999999*1"}, {kept}, 64, 0},
        // Records run out before the targets are filled.
        {{}, {kept}, -1, 0},
        {{"", "  "}, {kept}, -1, 0},
        {{"1.0 2.0"}, {1, 2, kept}, -1, 2},
        {{"1.0,"}, {1, kept}, -1, 1},
    };
    for (const RealCase& c : cases) {
        Records source(c.records);
        std::vector<float> actual(c.expected.size(), kept);
        std::vector<InTarget> targets;
        for (float& value : actual) targets.emplace_back(&value);

        const ReadResult result = textio::scan_free(source, targets);

        const std::string context = "records " + show(c.records) + "\n  expected" +
                                    show(c.expected) + " status " + std::to_string(c.status) +
                                    " items " + std::to_string(c.items_done) + "\n  actual  " +
                                    show(actual) + " status " + std::to_string(result.status) +
                                    " items " + std::to_string(result.items_done);
        EXPECT_EQ(bits(actual), bits(c.expected)) << context;
        EXPECT_EQ(result.status, c.status) << context;
        EXPECT_EQ(result.items_done, c.items_done) << context;
    }
}

// A record that begins a read is taken whole when it is plain decimals and
// separators; behind an empty record the same text is read item by item.
// Both ways must fill the same targets with the same bits and end alike.
TEST(FreeformReal, WholeRecordsReadAsItemByItem) {
    std::mt19937 random(20261217);
    const auto pick = [&](std::string_view from) { return from[random() % from.size()]; };
    for (int i = 0; i < 100000 && !HasFailure(); ++i) {
        std::string record;
        const int tokens = static_cast<int>(random() % 5);
        for (int t = 0; t < tokens; ++t) {
            // Mostly separators and plain decimals, now and then anything.
            for (int c = static_cast<int>(random() % 3); c > 0; --c) record += pick("  \t,");
            for (int c = 1 + static_cast<int>(random() % 7); c > 0; --c) {
                record += random() % 8 == 0 ? pick("+-.eE*/x'") : pick("0123456789.-");
            }
        }
        for (std::size_t count = 1; count <= 3; ++count) {
            Records whole({record});
            Records itemwise({"", record});
            std::vector<float> a(count, kept), b(count, kept);
            std::vector<InTarget> targets_a, targets_b;
            for (std::size_t k = 0; k < count; ++k) {
                targets_a.emplace_back(&a[k]);
                targets_b.emplace_back(&b[k]);
            }
            const ReadResult ra = textio::scan_free(whole, targets_a);
            const ReadResult rb = textio::scan_free(itemwise, targets_b);
            EXPECT_EQ(bits(a), bits(b)) << "[" << record << "] " << count;
            EXPECT_EQ(ra.status, rb.status) << "[" << record << "] " << count;
            EXPECT_EQ(ra.items_done, rb.items_done) << "[" << record << "] " << count;
        }
    }
}

struct IntegerCase {
    std::string record;
    std::vector<std::int32_t> expected;
    int status;
    int items_done;
};

TEST(FreeformInteger, ReadsIntegersAndTruncatesReals) {
    const std::vector<IntegerCase> cases = {
        {"1990", {1990}, 0, 1},
        {"+42 -7 007", {42, -7, 7}, 0, 3},
        {"2147483647 -2147483648", {2147483647, -2147483648}, 0, 2},
        {"3*7", {7, 7, 7}, 0, 3},
        {"1,,3", {1, kept_integer, 3}, 0, 3},
        // A real gives its integer part, truncated toward zero.
        {"1990.9 -1.5 0.99 -0.5", {1990, -1, 0, 0}, 0, 4},
        {"1d3 2.5E1 1e-400 -1e-400", {1000, 25, 0, 0}, 0, 4},
        {"2147483647.9 -2147483648.9", {2147483647, -2147483648}, 0, 2},
        // Out of the 32-bit range.
        {"99999999999", {kept_integer}, 64, 0},
        {"2147483648", {kept_integer}, 64, 0},
        {"-2147483649", {kept_integer}, 64, 0},
        {"2147483648.0", {kept_integer}, 64, 0},
        {"-2147483649.0", {kept_integer}, 64, 0},
        {"2.5e9", {kept_integer}, 64, 0},
        {"1e400", {kept_integer}, 64, 0},
        {"5 1-2", {5, kept_integer}, 64, 1},
        {"abc", {kept_integer}, 59, 0},
        {"12abc", {kept_integer}, 59, 0},
        {"1990/", {1990, kept_integer}, 0, 1},
    };
    for (const IntegerCase& c : cases) {
        Records source({c.record});
        std::vector<std::int32_t> actual(c.expected.size(), kept_integer);
        std::vector<InTarget> targets;
        for (std::int32_t& value : actual) targets.emplace_back(&value);

        const ReadResult result = textio::scan_free(source, targets);

        const std::string context =
            "record [" + c.record + "] expected status " + std::to_string(c.status) + " items " +
            std::to_string(c.items_done) + ", actual status " + std::to_string(result.status) +
            " items " + std::to_string(result.items_done);
        EXPECT_EQ(actual, c.expected) << context;
        EXPECT_EQ(result.status, c.status) << context;
        EXPECT_EQ(result.items_done, c.items_done) << context;
    }
}

// Text targets are 16 characters long and start out as "old".
constexpr std::size_t text_length = 16;
const std::string kept_text = "old";

std::string padded(std::string text, std::size_t length = text_length) {
    text.resize(length, ' ');
    return text;
}

struct TextCase {
    std::vector<std::string> records;
    std::vector<std::string> expected;  // before padding
    int status;
    int items_done;
};

TEST(FreeformText, ReadsQuotedAndUnquotedValues) {
    const std::vector<TextCase> cases = {
        // Unquoted values run to a blank, tab, comma or record end; a
        // slash is part of a file name.
        {{"data/in.txt"}, {"data/in.txt"}, 0, 1},
        {{"  /home/u/in.txt   rest"}, {"/home/u/in.txt"}, 0, 1},
        {{"C:\\My Files\\in.txt"}, {"C:\\My"}, 0, 1},
        {{"a/b,c/d\te/"}, {"a/b", "c/d", "e/"}, 0, 3},
        {{"/", "x"}, {"/"}, 0, 1},
        {{"", "out.txt"}, {"out.txt"}, 0, 1},
        {{"it's"}, {"it's"}, 0, 1},
        {{"abcdefghijklmnopqrstuvwxyz"}, {"abcdefghijklmnop"}, 0, 1},
        // Quoted values keep blanks and slashes; doubled marks stand for one.
        {{"'C:\\My Files\\a'"}, {"C:\\My Files\\a"}, 0, 1},
        {{"'it''s' \"say \"\"hi\"\"\""}, {"it's", "say \"hi\""}, 0, 2},
        {{"'a \"b\"' \"c 'd'\""}, {"a \"b\"", "c 'd'"}, 0, 2},
        {{"'' x"}, {"", "x"}, 0, 2},
        // A quoted value goes on over record ends, which are no part of it.
        {{"'first", "", "second''s' next"}, {"firstsecond's", "next"}, 0, 2},
        {{"'unended", "still"}, {kept_text}, -1, 0},
        // Null values and repeats.
        {{",name"}, {kept_text, "name"}, 0, 2},
        {{"a,,c"}, {"a", kept_text, "c"}, 0, 3},
        {{"2*xy z"}, {"xy", "xy", "z"}, 0, 3},
        {{"2*'p q'"}, {"p q", "p q"}, 0, 2},
        {{"2* z"}, {kept_text, kept_text, "z"}, 0, 3},
        {{"12"}, {"12"}, 0, 1},
        {{"one"}, {"one", kept_text}, -1, 1},
    };
    for (const TextCase& c : cases) {
        Records source(c.records);
        std::vector<std::string> actual(c.expected.size(), padded(kept_text));
        std::vector<InTarget> targets;
        for (std::string& value : actual) targets.emplace_back(std::span<char>(value));

        const ReadResult result = textio::scan_free(source, targets);

        std::vector<std::string> expected;
        for (const std::string& value : c.expected) expected.push_back(padded(value));
        const std::string context =
            "records " + show(c.records) + " expected status " + std::to_string(c.status) +
            " items " + std::to_string(c.items_done) + ", actual status " +
            std::to_string(result.status) + " items " + std::to_string(result.items_done);
        EXPECT_EQ(actual, expected) << context;
        EXPECT_EQ(result.status, c.status) << context;
        EXPECT_EQ(result.items_done, c.items_done) << context;
    }
}

// A file name answer: unquoted, it is the rest of its line.
TEST(FreeformText, UnquotedNameToLineEndTakesTheRestOfTheLine) {
    struct Case {
        std::vector<std::string> records;
        std::string expected;  // before padding
        int status;
    };
    const std::vector<Case> cases = {
        {{"my data.txt"}, "my data.txt", 0},
        {{" my report, 2000.txt \t "}, "my report, 2000.txt", 0},
        {{"", "\t a\tb/c.txt"}, "a\tb/c.txt", 0},
        // Quotes, null values and the length limit work as for any value.
        {{"'quoted' rest"}, "quoted", 0},
        {{"\"say \"\"hi\"\" \" more"}, "say \"hi\" ", 0},
        {{", not this"}, kept_text, 0},
        {{std::string(2048, 'n') + "  "}, std::string(2048, 'n'), 0},
        {{std::string(2047, 'n') + " nn"}, kept_text, 59},
        {{"  "}, kept_text, -1},
    };
    for (const Case& c : cases) {
        Records source(c.records);
        std::string name = padded(kept_text, 2048);
        const InTarget targets[] = {std::span<char>(name)};

        const ReadResult result =
            textio::scan_free(source, targets, textio::UnquotedText::to_line_end);

        EXPECT_EQ(result.status, c.status) << "records " << show(c.records);
        EXPECT_EQ(name, padded(c.expected, 2048)) << "records " << show(c.records);
    }
}

TEST(FreeformText, TakesValuesUpTo2048Characters) {
    const std::string longest(2048, 'n');
    struct Case {
        std::vector<std::string> records;
        int status;
    };
    const std::vector<Case> cases = {
        {{longest}, 0},
        {{longest + "n"}, 59},
        {{"'" + longest.substr(0, 1000), longest.substr(0, 1048) + "'"}, 0},
        {{"'" + longest.substr(0, 1000), longest.substr(0, 1049) + "'"}, 59},
        {{"'" + longest + "'''"}, 59},
    };
    for (const Case& c : cases) {
        Records source(c.records);
        std::string name(255, '-');
        const InTarget targets[] = {std::span<char>(name)};

        const ReadResult result = textio::scan_free(source, targets);

        EXPECT_EQ(result.status, c.status)
            << "value of " << c.records.front().size() << " characters";
        EXPECT_EQ(name, c.status == 0 ? longest.substr(0, 255) : std::string(255, '-'));
    }
}

TEST(FreeformMixed, FillsTargetsOfEveryKind) {
    Records source({"'in file.txt' 1990.9, 2*-3.5 data/out.txt"});
    std::string name(12, '-');
    std::string other(12, '-');
    std::int32_t year = 0;
    float a = 0;
    float b = 0;
    const InTarget targets[] = {std::span<char>(name), &year, &a, &b, std::span<char>(other)};

    const ReadResult result = textio::scan_free(source, targets);

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.items_done, 5);
    EXPECT_EQ(name, "in file.txt ");
    EXPECT_EQ(year, 1990);
    EXPECT_EQ(a, -3.5f);
    EXPECT_EQ(b, -3.5f);
    EXPECT_EQ(other, "data/out.txt");
}

// A slash that ends a number ends the read, even before a text target;
// a slash where a text value begins is the start of that value.
TEST(FreeformMixed, SlashEndsTheReadOnlyInANumber) {
    struct Case {
        std::string record;
        std::string expected_name;
        int items_done;
    };
    const std::vector<Case> cases = {
        {"5/abc", "old", 1},
        {"5 /abc", "/abc", 2},
        {"5,/abc", "/abc", 2},
    };
    for (const Case& c : cases) {
        Records source({c.record});
        std::int32_t number = 0;
        std::string name = padded("old", 8);
        const InTarget targets[] = {&number, std::span<char>(name)};

        const ReadResult result = textio::scan_free(source, targets);

        EXPECT_EQ(number, 5) << c.record;
        EXPECT_EQ(name, padded(c.expected_name, 8)) << c.record;
        EXPECT_EQ(result.status, 0) << c.record;
        EXPECT_EQ(result.items_done, c.items_done) << c.record;
    }
}

// Each read starts on a new record and takes no record it does not need.
TEST(FreeformRecords, EachReadStartsOnANewRecord) {
    Records source({"1.0 2.0 3.0 4.0", "5.0", "6.0 7.0,", "8.0 9.0", "", "   "});
    float v[3] = {0, 0, 0};
    const InTarget three[] = {&v[0], &v[1], &v[2]};
    const InTarget one[] = {&v[0]};

    EXPECT_EQ(textio::scan_free(source, three).status, 0);
    EXPECT_EQ(source.used(), 1u);
    EXPECT_EQ(v[2], 3.0f);

    // Spans two records, and stops at the separator after its last value.
    EXPECT_EQ(textio::scan_free(source, three).status, 0);
    EXPECT_EQ(source.used(), 3u);
    EXPECT_EQ(v[0], 5.0f);
    EXPECT_EQ(v[2], 7.0f);

    EXPECT_EQ(textio::scan_free(source, one).status, 0);
    EXPECT_EQ(source.used(), 4u);
    EXPECT_EQ(v[0], 8.0f);

    // A read with no targets still passes over a record.
    EXPECT_EQ(textio::scan_free(source, {}).status, 0);
    EXPECT_EQ(source.used(), 5u);

    // Only blank records are left: a clean end of file, no item taken.
    const ReadResult end = textio::scan_free(source, one);
    EXPECT_EQ(end.status, -1);
    EXPECT_EQ(end.items_done, 0);
    EXPECT_EQ(v[0], 8.0f);
}

TEST(FreeformRecords, PassesOnTheStatusOfAFailedFetch) {
    for (const int failure : {39, 22}) {
        Records source({"1.0", ""}, failure);
        float v[3] = {0, 0, 0};
        const InTarget targets[] = {&v[0], &v[1], &v[2]};

        const ReadResult result = textio::scan_free(source, targets);

        EXPECT_EQ(result.status, failure);
        EXPECT_EQ(result.items_done, 1);
        EXPECT_EQ(v[0], 1.0f);

        Records empty({}, failure);
        EXPECT_EQ(textio::scan_free(empty, targets).status, failure);
    }
}

}  // namespace
