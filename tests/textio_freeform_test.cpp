// Free-form reads: separators, null values, repeats, the slash, numbers
// with their 59/64 failures, text values, and where a read stops.
#include "textio/freeform.h"

#include <gtest/gtest.h>

#include "support/read_status.h"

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
using textio::ReadStatus;

// Records from memory. Every record is copied into one buffer, so a
// scanner that keeps a view of a record past the next fetch reads
// garbage (or trips the address sanitizer).
class Records final : public textio::RecordSource {
public:
    explicit Records(std::vector<std::string> lines,
                     ReadStatus end_status = ReadStatus::end_of_file)
        : lines_(std::move(lines)), end_status_(end_status) {}

    ReadStatus next_record(std::string_view& record) override {
        if (next_ == lines_.size()) return end_status_;
        current_ = lines_[next_++];
        record = current_;
        return ReadStatus::done;
    }

    std::size_t used() const { return next_; }

private:
    std::vector<std::string> lines_;
    ReadStatus end_status_;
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
        (void)std::snprintf(buffer, sizeof buffer, " %.9g (%a)", static_cast<double>(value),
                      static_cast<double>(value));
        text += buffer;
    }
    return text;
}

std::vector<std::uint32_t> bits(const std::vector<float>& values) {
    std::vector<std::uint32_t> result;
    result.reserve(values.size());
    for (const float value : values) result.push_back(std::bit_cast<std::uint32_t>(value));
    return result;
}

// A target the read left alone still holds this.
constexpr float kept = -99.0f;
constexpr std::int32_t kept_integer = -99;
constexpr float inf = std::numeric_limits<float>::infinity();

// The statuses the tables expect, short.
constexpr ReadStatus done = ReadStatus::done;
constexpr ReadStatus ran_out = ReadStatus::end_of_file;
constexpr ReadStatus syntax = ReadStatus::syntax_error;
constexpr ReadStatus conversion = ReadStatus::conversion_error;

struct RealCase {
    std::vector<std::string> records;
    std::vector<float> expected;  // one per target
    ReadStatus status;
    int items_done;
};

TEST(FreeformReal, ReadsRecordsIntoReals) {
    const std::string long_zeros(400, '0');
    const std::vector<RealCase> cases = {
        // Separators: blanks, tabs, commas, record ends, empty records.
        {{"1.0 2.0 3.0 4.0"}, {1, 2, 3}, done, 3},
        {{"1.0", "2.0 3.0"}, {1, 2, 3}, done, 3},
        {{"", " \t ", "1.0", "", "2.0\t3.0"}, {1, 2, 3}, done, 3},
        {{"  1.0 , 2.0,3.0  "}, {1, 2, 3}, done, 3},
        {{"12,5 3,0 80"}, {12, 5, 3, 0, 80}, done, 5},
        // Null values keep the target.
        {{"1.0,,3.0"}, {1, kept, 3}, done, 3},
        {{"1.0, ,3.0"}, {1, kept, 3}, done, 3},
        {{"1.0,,,4.0"}, {1, kept, kept, 4}, done, 4},
        {{",2.0,3.0"}, {kept, 2, 3}, done, 3},
        {{" , 2.0"}, {kept, 2}, done, 2},
        {{"1.0,", ",3.0"}, {1, kept, 3}, done, 3},
        {{"1.0", ",3.0"}, {1, 3}, done, 2},
        // Repeats.
        {{"2*5.0 7"}, {5, 5, 7}, done, 3},
        {{"3*1.5"}, {1.5f, 1.5f, 1.5f}, done, 3},
        {{"2* 7"}, {kept, kept, 7}, done, 3},
        {{"2*,7"}, {kept, kept, 7}, done, 3},
        {{"1*2 2*"}, {2, kept, kept}, done, 3},
        {{"5*1"}, {1, 1}, done, 2},
        // A slash ends the read with what it has.
        {{"1.0/"}, {1, kept, kept}, done, 1},
        {{"1.0 / 2.0"}, {1, kept, kept}, done, 1},
        {{"1.0,/"}, {1, kept}, done, 1},
        {{"/ 1.0"}, {kept, kept}, done, 0},
        {{"2*5/ 6"}, {5, 5, kept}, done, 2},
        {{"2*/ 6"}, {kept, kept, kept}, done, 2},
        // Number forms: exponent letters, signs, lone points.
        {{"1.5D2 -2.5q-1 +3E+1 4e0 5d-0 6Q1"}, {150, -0.25f, 30, 4, 5, 60}, done, 6},
        {{".5 5. -0 +0."}, {0.5f, 5, -0.0f, 0}, done, 4},
        {{"0.1 16777217 3.4028235e38"}, {0x1.99999ap-4f, 16777216, FLT_MAX}, done, 3},
        // Underflow reads as zero of its sign; the smallest values round.
        {{"1e-50 -1e-50 1.4e-45 7.1e-46 7e-46"}, {0, -0.0f, 0x1p-149f, 0x1p-149f, 0}, done, 5},
        {{"0." + long_zeros + "1 1e-400 0e999999"}, {0, 0, 0}, done, 3},
        // Beyond single precision a real reads as infinity of its sign.
        {{"2.0 1e39 1E+40"}, {2, inf, inf}, done, 3},
        {{"-3.5e38 -3.4028236e38"}, {-inf, -inf}, done, 2},
        {{"1" + long_zeros + " 1e99999999999999999999"}, {inf, inf}, done, 2},
        // A character that cannot be in a number is a syntax error.
        {{"abc"}, {kept}, syntax, 0},
        {{"1.0 1.0x"}, {1, kept}, syntax, 1},
        {{"Infinity"}, {kept}, syntax, 0},
        {{"NaN"}, {kept}, syntax, 0},
        {{"1.2.3"}, {kept}, syntax, 0},
        {{"1e5e5"}, {kept}, syntax, 0},
        {{"1e5d5"}, {kept}, syntax, 0},
        {{"1;2"}, {kept}, syntax, 0},
        {{"'1.0'"}, {kept}, syntax, 0},
        {{"2*abc"}, {kept, kept}, syntax, 0},
        {{"1" + std::string(2048, '0')}, {kept}, syntax, 0},
        // Allowed characters that make no number are a conversion error.
        {{"+"}, {kept}, conversion, 0},
        {{"-"}, {kept}, conversion, 0},
        {{"."}, {kept}, conversion, 0},
        {{"1-2"}, {kept}, conversion, 0},
        {{"E5"}, {kept}, conversion, 0},
        {{"1e"}, {kept}, conversion, 0},
        {{"1e+"}, {kept}, conversion, 0},
        {{"+-5"}, {kept}, conversion, 0},
        {{"--5"}, {kept}, conversion, 0},
        {{"*5"}, {kept}, conversion, 0},
        {{"0*5"}, {kept}, conversion, 0},
        {{"2*3*4"}, {kept, kept}, conversion, 0},
        {{"99999999999*1"}, {kept}, conversion, 0},
        // Records run out before the targets are filled.
        {{}, {kept}, ran_out, 0},
        {{"", "  "}, {kept}, ran_out, 0},
        {{"1.0 2.0"}, {1, 2, kept}, ran_out, 2},
        {{"1.0,"}, {1, kept}, ran_out, 1},
    };
    for (const RealCase& c : cases) {
        Records source(c.records);
        std::vector<float> actual(c.expected.size(), kept);
        std::vector<InTarget> targets;
        targets.reserve(actual.size());
        for (float& value : actual) targets.emplace_back(&value);

        const ReadResult result = textio::scan_free(source, targets);

        const std::string context =
            "records " + show(c.records) + "\n  expected" + show(c.expected) + " status " +
            testing::PrintToString(c.status) + " items " + std::to_string(c.items_done) +
            "\n  actual  " + show(actual) + " status " + testing::PrintToString(result.status) +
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
    ReadStatus status;
    int items_done;
};

TEST(FreeformInteger, ReadsIntegersAndTruncatesReals) {
    const std::vector<IntegerCase> cases = {
        {"1990", {1990}, done, 1},
        {"+42 -7 007", {42, -7, 7}, done, 3},
        {"2147483647 -2147483648", {2147483647, -2147483648}, done, 2},
        {"3*7", {7, 7, 7}, done, 3},
        {"1,,3", {1, kept_integer, 3}, done, 3},
        // A real gives its integer part, truncated toward zero.
        {"1990.9 -1.5 0.99 -0.5", {1990, -1, 0, 0}, done, 4},
        {"1d3 2.5E1 1e-400 -1e-400", {1000, 25, 0, 0}, done, 4},
        {"2147483647.9 -2147483648.9", {2147483647, -2147483648}, done, 2},
        // Out of the 32-bit range.
        {"99999999999", {kept_integer}, conversion, 0},
        {"2147483648", {kept_integer}, conversion, 0},
        {"-2147483649", {kept_integer}, conversion, 0},
        {"2147483648.0", {kept_integer}, conversion, 0},
        {"-2147483649.0", {kept_integer}, conversion, 0},
        {"2.5e9", {kept_integer}, conversion, 0},
        {"1e400", {kept_integer}, conversion, 0},
        {"5 1-2", {5, kept_integer}, conversion, 1},
        {"abc", {kept_integer}, syntax, 0},
        {"12abc", {kept_integer}, syntax, 0},
        {"1990/", {1990, kept_integer}, done, 1},
    };
    for (const IntegerCase& c : cases) {
        Records source({c.record});
        std::vector<std::int32_t> actual(c.expected.size(), kept_integer);
        std::vector<InTarget> targets;
        targets.reserve(actual.size());
        for (std::int32_t& value : actual) targets.emplace_back(&value);

        const ReadResult result = textio::scan_free(source, targets);

        const std::string context =
            "record [" + c.record + "] expected status " + testing::PrintToString(c.status) +
            " items " + std::to_string(c.items_done) + ", actual status " +
            testing::PrintToString(result.status) + " items " + std::to_string(result.items_done);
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
    ReadStatus status;
    int items_done;
};

TEST(FreeformText, ReadsQuotedAndUnquotedValues) {
    const std::vector<TextCase> cases = {
        // Unquoted values run to a blank, tab, comma or record end; a
        // slash is part of a file name.
        {{"data/in.txt"}, {"data/in.txt"}, done, 1},
        {{"  /home/u/in.txt   rest"}, {"/home/u/in.txt"}, done, 1},
        {{"C:\\My Files\\in.txt"}, {"C:\\My"}, done, 1},
        {{"a/b,c/d\te/"}, {"a/b", "c/d", "e/"}, done, 3},
        {{"/", "x"}, {"/"}, done, 1},
        {{"", "out.txt"}, {"out.txt"}, done, 1},
        {{"it's"}, {"it's"}, done, 1},
        {{"abcdefghijklmnopqrstuvwxyz"}, {"abcdefghijklmnop"}, done, 1},
        // Quoted values keep blanks and slashes; doubled marks stand for one.
        {{"'C:\\My Files\\a'"}, {"C:\\My Files\\a"}, done, 1},
        {{"'it''s' \"say \"\"hi\"\"\""}, {"it's", "say \"hi\""}, done, 2},
        {{"'a \"b\"' \"c 'd'\""}, {"a \"b\"", "c 'd'"}, done, 2},
        {{"'' x"}, {"", "x"}, done, 2},
        // A quoted value goes on over record ends, which are no part of it.
        {{"'first", "", "second''s' next"}, {"firstsecond's", "next"}, done, 2},
        {{"'unended", "still"}, {kept_text}, ran_out, 0},
        // Null values and repeats.
        {{",name"}, {kept_text, "name"}, done, 2},
        {{"a,,c"}, {"a", kept_text, "c"}, done, 3},
        {{"2*xy z"}, {"xy", "xy", "z"}, done, 3},
        {{"2*'p q'"}, {"p q", "p q"}, done, 2},
        {{"2* z"}, {kept_text, kept_text, "z"}, done, 3},
        {{"12"}, {"12"}, done, 1},
        {{"one"}, {"one", kept_text}, ran_out, 1},
    };
    for (const TextCase& c : cases) {
        Records source(c.records);
        std::vector<std::string> actual(c.expected.size(), padded(kept_text));
        std::vector<InTarget> targets;
        targets.reserve(actual.size());
        for (std::string& value : actual) targets.emplace_back(std::span<char>(value));

        const ReadResult result = textio::scan_free(source, targets);

        std::vector<std::string> expected;
        for (const std::string& value : c.expected) expected.push_back(padded(value));
        const std::string context =
            "records " + show(c.records) + " expected status " + testing::PrintToString(c.status) +
            " items " + std::to_string(c.items_done) + ", actual status " +
            testing::PrintToString(result.status) + " items " + std::to_string(result.items_done);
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
        ReadStatus status;
    };
    const std::vector<Case> cases = {
        {{"my data.txt"}, "my data.txt", done},
        {{" my report, 2000.txt \t "}, "my report, 2000.txt", done},
        {{"", "\t a\tb/c.txt"}, "a\tb/c.txt", done},
        // Quotes, null values and the length limit work as for any value.
        {{"'quoted' rest"}, "quoted", done},
        {{"\"say \"\"hi\"\" \" more"}, "say \"hi\" ", done},
        {{", not this"}, kept_text, done},
        {{std::string(2048, 'n') + "  "}, std::string(2048, 'n'), done},
        {{std::string(2047, 'n') + " nn"}, kept_text, syntax},
        {{"  "}, kept_text, ran_out},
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
        ReadStatus status;
    };
    const std::vector<Case> cases = {
        {{longest}, done},
        {{longest + "n"}, syntax},
        {{"'" + longest.substr(0, 1000), longest.substr(0, 1048) + "'"}, done},
        {{"'" + longest.substr(0, 1000), longest.substr(0, 1049) + "'"}, syntax},
        {{"'" + longest + "'''"}, syntax},
    };
    for (const Case& c : cases) {
        Records source(c.records);
        std::string name(255, '-');
        const InTarget targets[] = {std::span<char>(name)};

        const ReadResult result = textio::scan_free(source, targets);

        EXPECT_EQ(result.status, c.status)
            << "value of " << c.records.front().size() << " characters";
        EXPECT_EQ(name, c.status == done ? longest.substr(0, 255) : std::string(255, '-'));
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

    EXPECT_EQ(result.status, done);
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
        EXPECT_EQ(result.status, done) << c.record;
        EXPECT_EQ(result.items_done, c.items_done) << c.record;
    }
}

// Each read starts on a new record and takes no record it does not need.
TEST(FreeformRecords, EachReadStartsOnANewRecord) {
    Records source({"1.0 2.0 3.0 4.0", "5.0", "6.0 7.0,", "8.0 9.0", "", "   "});
    float v[3] = {0, 0, 0};
    const InTarget three[] = {&v[0], &v[1], &v[2]};
    const InTarget one[] = {&v[0]};

    EXPECT_EQ(textio::scan_free(source, three).status, done);
    EXPECT_EQ(source.used(), 1u);
    EXPECT_EQ(v[2], 3.0f);

    // Spans two records, and stops at the separator after its last value.
    EXPECT_EQ(textio::scan_free(source, three).status, done);
    EXPECT_EQ(source.used(), 3u);
    EXPECT_EQ(v[0], 5.0f);
    EXPECT_EQ(v[2], 7.0f);

    EXPECT_EQ(textio::scan_free(source, one).status, done);
    EXPECT_EQ(source.used(), 4u);
    EXPECT_EQ(v[0], 8.0f);

    // A read with no targets still passes over a record.
    EXPECT_EQ(textio::scan_free(source, {}).status, done);
    EXPECT_EQ(source.used(), 5u);

    // Only blank records are left: a clean end of file, no item taken.
    const ReadResult end = textio::scan_free(source, one);
    EXPECT_EQ(end.status, ReadStatus::end_of_file);
    EXPECT_EQ(end.items_done, 0);
    EXPECT_EQ(v[0], 8.0f);
}

TEST(FreeformRecords, PassesOnTheStatusOfAFailedFetch) {
    for (const ReadStatus failure : {ReadStatus::read_failed, ReadStatus::record_too_long}) {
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
