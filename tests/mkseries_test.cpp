// mkseries: decimal scaling and sums, missing marks, dates, the
// completeness rule, tables as the archives deliver them, several inputs
// joined by date, the station split, its errors, what a killed or limited
// run leaves, and whole runs from a dated table to a mirel report.

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "apps/mkseries/coverage.h"
#include "apps/mkseries/dated_table.h"
#include "apps/mkseries/decimal.h"
#include "apps/mkseries/join.h"
#include "apps/mkseries/series.h"
#include "core/completeness.h"
#include "support/files.h"
#include "support/mkseries_run.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;
namespace chrono = std::chrono;
using namespace mkseries;
using testsupport::lines_of;
using testsupport::read_file;
using testsupport::with;
using testsupport::write_file;

// Shorthand for the support helper that turns a fixture's file name into the path that read_file
// and the runs below read it from.
constexpr auto fixture = testsupport::mkseries_fixture;

// Each case is parsed, multiplied by its scale and formatted, so the expected text fixes the
// output form: no trailing zeros ("3.0" * 1 gives "3"), no negative zero ("-0" gives "0"), an
// exponent taken as a power of ten ("1e2" * 0.1 gives "10"), and a 21-digit value, beyond any
// 64-bit integer, still scaled exactly to 99999999999999999999.9.
TEST(MkseriesDecimal, ScalesInDecimal) {
    struct Case {
        const char* value;
        const char* scale;
        const char* expected;
    };
    // The cases are built in place as a vector, so a failure names the case through the streamed
    // value and scale rather than an index.
    for (const Case& c :
         std::vector<Case>{{"52", "0.1", "5.2"},
                           {"-5", "0.1", "-0.5"},
                           {"0", "0.1", "0"},
                           {"-0", "1", "0"},
                           {"90", "1", "90"},
                           {"3.0", "1", "3"},
                           {"1234", "0.01", "12.34"},
                           {"7", "0.001", "0.007"},
                           {"1.5", "10", "15"},
                           {"1e2", "0.1", "10"},
                           {"+4", "0.5", "2"},
                           {"-.5", "-1", "0.5"},
                           {"999999999999999999999", "0.1", "99999999999999999999.9"}}) {
        const auto value = parse_decimal(c.value);
        const auto scale = parse_decimal(c.scale);
        // An ASSERT, not an EXPECT: a case that does not parse must stop the test before the
        // dereferences below read an empty result.
        ASSERT_TRUE(value && scale) << c.value << " * " << c.scale;
        // The same operands are streamed again so a wrong product names its case.
        EXPECT_EQ(format_decimal(multiply(*value, *scale)), c.expected)
            << c.value << " * " << c.scale;
    }
}

// Sums must be exact in decimal: 0.1 + 0.2 gives "0.3", where binary floating point would not, and
// 99.9 + 0.1 gives "100" with no ".0" left over. Either operand may carry the sign.
TEST(MkseriesDecimal, AddsInDecimal) {
    struct Case {
        const char* a;
        const char* b;
        const char* sum;
    };
    for (const Case& c : std::vector<Case>{{"105", "21", "126"},
                                           {"87", "-12", "75"},
                                           {"-12", "87", "75"},
                                           {"12", "-87", "-75"},
                                           {"-5", "-0.25", "-5.25"},
                                           {"0.1", "0.2", "0.3"},
                                           {"99.9", "0.1", "100"},
                                           {"5", "-5", "0"},
                                           {"1e2", "1", "101"},
                                           {"0", "-3", "-3"}}) {
        // The results are dereferenced unchecked because every operand here is a number that
        // ScalesInDecimal shows parses.
        const auto sum = add(*parse_decimal(c.a), *parse_decimal(c.b));
        EXPECT_EQ(format_decimal(sum), c.sum) << c.a << " + " << c.b;
    }
    // A daily mean from maximum and minimum in tenths: (TX + TN) * 0.05.
    EXPECT_EQ(format_decimal(multiply(add(*parse_decimal("87"), *parse_decimal("-12")),
                                      *parse_decimal("0.05"))),
              "3.75");
}

// Missing marks: numbers match as numbers, words as text.
TEST(MkseriesDecimal, MissingMarksMatchNumbersAsNumbers) {
    // The marks are matched by value when both sides are numbers, so "-9999.00" and "-9.999e3" are
    // the mark -9999, "-999,0" under a decimal comma is -999, but "-999.9", "9999" and "-99990"
    // are not. A word mark matches only its exact text, so "na" is not "NA".
    const std::vector<std::string> marks{"NA", "-999", "-9999"};
    struct Case {
        const char* field;
        DecimalMark mark;
        bool missing;
    };
    for (const Case& c : std::vector<Case>{{"-9999", DecimalMark::point, true},
                                           {"-9999.0", DecimalMark::point, true},
                                           {"-9999.00", DecimalMark::point, true},
                                           {"-999.9", DecimalMark::point, false},
                                           {"-999,0", DecimalMark::comma, true},
                                           {"-9.999e3", DecimalMark::point, true},
                                           {"9999", DecimalMark::point, false},
                                           {"NA", DecimalMark::point, true},
                                           {"na", DecimalMark::point, false},
                                           {"-99990", DecimalMark::point, false}})
        EXPECT_EQ(matches_mark(c.field, marks, c.mark), c.missing) << c.field;
    // A mark of 0 catches every way of writing zero, including "00" and the signed "-0".
    EXPECT_TRUE(matches_mark("00", {"0"}, DecimalMark::point));
    EXPECT_TRUE(matches_mark("-0", {"0"}, DecimalMark::point));
}

// Refused: the empty text, a sign or point alone, an exponent with no digits before or after it,
// two points, a comma under the point mark, trailing letters, a leading blank, hexadecimal, and an
// exponent as large as 101.
TEST(MkseriesDecimal, RefusesWhatIsNoNumber) {
    for (const char* text :
         {"", "-", ".", "e5", "1.2.3", "5,2", "1e", "1e+", "abc", "12a", "1e101", " 1", "0x10"})
        EXPECT_FALSE(parse_decimal(text)) << '"' << text << '"';
}

// Under the comma mark "5,2" reads as 5.2 and is formatted with a point, while "5.2" is then
// refused rather than read as the same number.
TEST(MkseriesDecimal, DecimalCommaTakesTheCommaOnly) {
    EXPECT_EQ(format_decimal(*parse_decimal("5,2", DecimalMark::comma)), "5.2");
    EXPECT_EQ(format_decimal(*parse_decimal("-0,25", DecimalMark::comma)), "-0.25");
    EXPECT_FALSE(parse_decimal("5.2", DecimalMark::comma));
}

// Only days of the Gregorian calendar, written YYYYMMDD or YYYY-MM-DD with two-digit month and
// day, are dates. 2000 and 1992 are leap years while 1900 and 1991 are not, so 1900-02-29 and
// 19910229 are refused.
TEST(MkseriesDates, OnlyDaysOfTheCalendar) {
    struct Case {
        const char* text;
        bool exists;
    };
    for (const Case& c : std::vector<Case>{{"19910101", true},
                                           {"1991-12-31", true},
                                           {"20000229", true},
                                           {"1992-02-29", true},
                                           {"19910230", false},
                                           {"1991-02-30", false},
                                           {"19910229", false},
                                           {"1900-02-29", false},
                                           {"1991-13-01", false},
                                           {"19910100", false},
                                           {"1991-1-1", false},
                                           {"1991/01/01", false},
                                           {"1991010", false},
                                           {"1991-01-01x", false},
                                           {"", false}}) {
        EXPECT_EQ(parse_date(c.text).has_value(), c.exists) << c.text;
    }
    // The three-field form takes year, month and day as separate texts and returns a value that
    // compares equal to the chrono date.
    EXPECT_EQ(parse_date("1992", "2", "29"), chrono::year{1992} / 2 / 29);
    EXPECT_FALSE(parse_date("1991", "2", "29"));
    EXPECT_FALSE(parse_date("1991", "0", "1"));
    EXPECT_FALSE(parse_date("1991", "1", "x"));
    // Year 0000 is refused, as are a negative year and a five-digit one.
    EXPECT_FALSE(parse_date("00000101"));
    EXPECT_FALSE(parse_date("-5", "1", "1"));
    EXPECT_FALSE(parse_date("10000", "1", "1"));
}

// A series of dew over 1991, every day present except those listed (days
// of the year from 1), whose temperature is missing.
Series year_missing(const std::vector<int>& missing_days) {
    // Every one of the 365 days of 1991 is present with a temperature of "1" and a humidity of
    // "80".
    Series series;
    series.first_day = chrono::year{1991} / 1 / 1;
    series.column_count = 2;
    series.days.assign(365, SeriesDay{true, {std::string("1"), std::string("80")}});
    // A day of the year d is index d - 1, so day 32 is 1 February. Only column 0, the temperature,
    // is reset.
    for (int day : missing_days) series.days[static_cast<std::size_t>(day - 1)].values[0].reset();
    return series;
}

// month_coverage gives 24 entries for the year, two columns for each month, at index 2 * (month -
// 1) + column. Each case is judged under the usual rule (at most 5 days missing, at most 3 in a
// row) and the WMO rule (at most 10, at most 4). A run across a month's end is split between the
// months: days 30 to 33 count 2 in January and 2 in February, and days 28 to 34 count 4 in January
// (which fails 5/3) and 3 in February (which meets it).
TEST(MkseriesCoverage, CompletenessRuleAtItsEdges) {
    struct Case {
        const char* what;
        std::vector<int> missing;  // days of 1991
        unsigned month;
        int missing_in_month, longest_run;
        bool meets, meets_wmo;  // 5/3 and 10/4
    };
    const std::vector<Case> cases{
        {"5 days apart", {1, 3, 5, 7, 9}, 1, 5, 1, true, true},
        {"6 days apart", {1, 3, 5, 7, 9, 11}, 1, 6, 1, false, true},
        {"3 in a row", {10, 11, 12}, 1, 3, 3, true, true},
        {"4 in a row", {10, 11, 12, 13}, 1, 4, 4, false, true},
        {"5 in a row", {10, 11, 12, 13, 14}, 1, 5, 5, false, false},
        {"5 with 3 in a row", {2, 3, 4, 20, 31}, 1, 5, 3, true, true},
        {"10 days apart", {1, 3, 5, 7, 9, 11, 13, 15, 17, 19}, 1, 10, 1, false, true},
        {"11 days apart", {1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21}, 1, 11, 1, false, false},
        {"4 across January's end: January", {30, 31, 32, 33}, 1, 2, 2, true, true},
        {"4 across January's end: February", {30, 31, 32, 33}, 2, 2, 2, true, true},
        {"7 across January's end: January", {28, 29, 30, 31, 32, 33, 34}, 1, 4, 4, false, true},
        {"7 across January's end: February", {28, 29, 30, 31, 32, 33, 34}, 2, 3, 3, true, true},
        {"none", {}, 2, 0, 0, true, true},
    };
    // The same case runs once for each rule, with the outcome that rule must give.
    for (const Case& c : cases) {
        for (const auto& [rule, meets] : {std::pair{core::usual_completeness_rule, c.meets},
                                          std::pair{core::wmo_completeness_rule, c.meets_wmo}}) {
            const auto coverage = month_coverage(year_missing(c.missing), rule);
            // 12 months times 2 columns.
            ASSERT_EQ(coverage.size(), 24u);
            // c.month is unsigned and at least 1, so the index is the temperature entry of that
            // month.
            const MonthCoverage& month = coverage[2 * std::size_t{c.month - 1}];
            EXPECT_EQ(month.month, c.month) << c.what;
            EXPECT_EQ(month.missing, c.missing_in_month) << c.what;
            EXPECT_EQ(month.longest_run, c.longest_run) << c.what;
            EXPECT_EQ(month.meets_rule, meets) << c.what << ", rule " << rule.name();
            // year_missing never touches the humidity, so its entry for the same month must show
            // no day missing.
            EXPECT_EQ(coverage[2 * (c.month - 1) + 1].missing, 0) << c.what;
        }
    }
    // Without a rule month_coverage uses its default. Entry 2 is February's temperature, which has
    // 28 days in 1991.
    EXPECT_EQ(month_coverage(year_missing({}))[2].days, 28);
}

// A value the programs take as NoData is as missing as an absent one, by
// the rule of its column: the profile's temperature or humidity.
TEST(MkseriesCoverage, NoDataValuesCountAsMissing) {
    struct Case {
        std::string temperature, humidity;
        int temperature_missing, humidity_missing;
    };
    for (const Case& c : std::vector<Case>{
             {"-99.99", "100", 0, 0},
             {"100", "0", 31, 31},
             {"-100", "100.01", 31, 31},
             {"1e40", "-5", 31, 31},
             {"80", "0.5", 0, 0},
         }) {
        // Two columns, in the order the profile takes them: temperature, then humidity.
        Series series;
        series.first_day = chrono::year{1991} / 1 / 1;
        series.column_count = 2;
        series.days.assign(365, SeriesDay{true, {c.temperature, c.humidity}});
        const auto coverage = month_coverage(series);
        // coverage[0] and coverage[1] are January's temperature and humidity.
        EXPECT_EQ(coverage[0].missing, c.temperature_missing) << c.temperature;
        EXPECT_EQ(coverage[1].missing, c.humidity_missing) << c.humidity;
    }
}

// A default SeriesDay is an absent day and counts as missing in every column, while a single reset
// value counts in its own column only. Days 2 to 5 of January are absent and the 11th lacks its
// humidity, so TG shows 4 missing with a run of 4 and RH shows 5 missing with a longest run of 4.
// Both fail the default rule because 4 in a row exceeds 3.
TEST(MkseriesCoverage, AbsentDaysCountForEveryColumn) {
    Series series;
    series.first_day = chrono::year{1991} / 1 / 1;
    series.column_count = 2;
    series.days.assign(365, SeriesDay{true, {std::string("1"), std::string("2")}});
    // Indices 1 to 4 are 2 to 5 January; index 0 stays present.
    for (int day = 1; day <= 4; ++day) series.days[static_cast<std::size_t>(day)] = SeriesDay{};
    series.days[10].values[1].reset();
    const auto coverage = month_coverage(series);
    // The CSV ends each line with CR LF and quotes any field that holds a comma: the station and
    // the column name "RH, %".
    EXPECT_EQ(coverage_csv_header() +
                  coverage_csv_rows({coverage[0], coverage[1]}, {"TG", "RH, %"}, "De Bilt, 260"),
              "station,year,month,column,days,missing,longest_run,meets_rule\r\n"
              "\"De Bilt, 260\",1991,1,TG,31,4,4,no\r\n"
              "\"De Bilt, 260\",1991,1,\"RH, %\",31,5,4,no\r\n");
}

// A forgotten scale or a swapped column shows as values the programs would
// take as NoData; a humidity that never exceeds 1 as a likely fraction.
TEST(MkseriesSummary, ValuesOutsideTheProgramsRange) {
    struct Case {
        std::vector<std::string> day;  // every day of 1991 holds these
        const char* range_line;
        bool fraction_hint;
    };
    for (const Case& c : std::vector<Case>{
             {{"99.99", "-99.99", "100"}, "outside the range:     TX: 0, TN: 0, UG: 0\n", false},
             {{"100", "-100", "0"},
              "outside the range:     TX: 365, TN: 365, UG: 365 (taken as NoData by the programs: "
              "check "
              "--columns and --scale)\n",
              false},
             {{"215", "1e40", "100.01"},
              "outside the range:     TX: 365, TN: 365, UG: 365 (taken as NoData by the programs: "
              "check "
              "--columns and --scale)\n",
              false},
             {{"21.5", "11", "0.85"}, "outside the range:     TX: 0, TN: 0, UG: 0\n", true},
             {{"21.5", "11", "1.5"}, "outside the range:     TX: 0, TN: 0, UG: 0\n", false},
         }) {
        Series series;
        series.first_day = chrono::year{1991} / 1 / 1;
        series.column_count = 3;
        // The day starts with no values and takes one optional per text, so its width follows the
        // case.
        SeriesDay day{true, {}};
        for (const auto& value : c.day) day.values.emplace_back(value);
        series.days.assign(365, day);
        // The names passed here are the ones the summary lines print.
        const std::string summary =
            summary_text(series, month_coverage(series), {"TX", "TN", "UG"});
        EXPECT_NE(summary.find(c.range_line), std::string::npos) << summary;
        EXPECT_EQ(summary.find("UG is never above 1: a fraction? (--units ...,fraction)\n") !=
                      std::string::npos,
                  c.fraction_hint)
            << summary;
    }
}

// Temperatures in another unit than the programs' degrees Celsius, judged
// per column from every number read, in range or not; missing values do
// not count.
TEST(MkseriesSummary, TemperaturesInAnotherUnit) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, std::string>> tx;  // runs of days from 1 January; "" missing
        std::vector<std::string> warnings;
    };
    // The head and tail of every Fahrenheit warning; each case supplies the evidence between them.
    const std::string fahrenheit = "TX looks like degrees Fahrenheit (";
    const std::string celsius = "): the programs take degrees Celsius (--units F)";
    // Worked edges: 182 of 364 values above 40 is exactly half and gives no warning, while 183 of
    // 365 does. A value of 60 is not beyond +-60. When both units fit, a value above 140 or below
    // -130 puts tenths first, with the extreme converted from Fahrenheit: (150 - 32) * 5 / 9 =
    // 65.6 and (-300 - 32) * 5 / 9 = -184.4. Without such a value Fahrenheit comes first: 70 to 95
    // becomes 21.1 to 35.0.
    for (const Case& c : std::vector<Case>{
             {"degrees Celsius", {{181, "12.5"}, {31, "25"}, {153, "12.5"}}, {}},
             {"a July of 45", {{181, "30"}, {31, "45"}, {153, "30"}}, {}},
             {"a July above 45",
              {{181, "30"}, {31, "45.1"}, {153, "30"}},
              {fahrenheit + "the warmest calendar month's mean is 45.1" + celsius}},
             {"half the values above 40", {{182, "41"}, {1, ""}, {182, "20"}}, {}},
             {"more than half above 40",
              {{183, "41"}, {182, "20"}},
              {fahrenheit + "183 of 365 values are above 40" + celsius}},
             {"missing values do not count",
              {{100, "41"}, {265, ""}},
              {fahrenheit + "100 of 100 values are above 40" + celsius}},
             {"tenths below freezing",
              {{365, "-75"}},
              {"TX looks like tenths of a degree (365 of 365 values are beyond +-60): --scale "
               "0.1?"}},
             {"60 is not beyond 60",
              {{365, "60"}},
              {fahrenheit +
               "the warmest calendar month's mean is 60.0, 365 of 365 values are above 40" +
               celsius}},
             {"tenths in summer look like both, a value above 140 makes them tenths",
              {{182, "-61"}, {183, "150"}},
              {"TX looks like tenths of a degree (365 of 365 values are beyond +-60; the "
               "highest, 150.0, would be 65.6 degrees Celsius in Fahrenheit), less likely "
               "degrees Fahrenheit (the warmest calendar month's mean is 150.0, 183 of 365 "
               "values are above 40): --scale 0.1?"}},
             {"a value below -130 makes them tenths",
              {{200, "-300"}, {165, "120"}},
              {"TX looks like tenths of a degree (365 of 365 values are beyond +-60; the "
               "lowest, -300.0, would be -184.4 degrees Celsius in Fahrenheit), less likely "
               "degrees Fahrenheit (the warmest calendar month's mean is 120.0): --scale 0.1?"}},
             {"Fahrenheit of a warm place looks like both",
              {{181, "70"}, {184, "95"}},
              {fahrenheit +
               "the warmest calendar month's mean is 95.0, 365 of 365 values are above 40; its "
               "values, 70.0 to 95.0, are 21.1 to 35.0 degrees Celsius in Fahrenheit, 7.0 to 9.5 "
               "in tenths), less likely tenths of a degree (365 of 365 values are beyond +-60" +
               celsius}},
             {"no value at all", {{365, ""}}, {}},
         }) {
        Series series;
        series.first_day = chrono::year{1991} / 1 / 1;
        series.column_count = 3;
        // An empty text keeps the day present but leaves TX missing, so a missing value neither
        // counts toward a share nor toward a month's mean.
        for (const auto& [days, value] : c.tx)
            for (int d = 0; d < days; ++d) {
                SeriesDay day{true, {std::nullopt, std::string("11"), std::string("85")}};
                if (!value.empty()) day.values[0] = value;
                series.days.push_back(day);
            }
        // The runs of each case must add up to the 365 days of 1991, or the months would be
        // misplaced.
        ASSERT_EQ(series.days.size(), 365u) << c.what;
        const std::string summary =
            summary_text(series, month_coverage(series), {"TX", "TN", "UG"});
        std::vector<std::string> warnings;
        // Only the text from "TX looks like" onward is kept, so the comparison is independent of
        // where the summary places the warning on its line.
        for (const auto& line : lines_of(summary)) {
            const auto at = line.find("TX looks like");
            if (at != std::string::npos) warnings.push_back(line.substr(at));
        }
        EXPECT_EQ(warnings, c.warnings) << c.what << "\n" << summary;
        // TN holds 11 on every day and must never be flagged, which shows that columns are judged
        // separately.
        EXPECT_EQ(summary.find("TN looks like"), std::string::npos) << c.what;
    }
}

// The humidity is the column the program's profile names: for dew the
// second of two, never judged as a temperature.
TEST(MkseriesSummary, HumidityIsTheProgramsColumn) {
    for (const auto& [humidity, fraction] :
         std::vector<std::pair<std::string, bool>>{{"85", false}, {"0.85", true}}) {
        Series series;
        series.first_day = chrono::year{1991} / 1 / 1;
        series.column_count = 2;
        series.days.assign(365, SeriesDay{true, {std::string("21.5"), humidity}});
        const auto summary = summary_text(series, month_coverage(series), {"TG", "UG"});
        EXPECT_EQ(summary.find("looks like"), std::string::npos) << summary;
        EXPECT_EQ(summary.find("UG is never above 1: a fraction?") != std::string::npos, fraction)
            << summary;
    }
}

// What series_of needs to read one table: where the dates and header are, and how each value
// column is scaled and which marks count as missing.
struct Reading {
    TableLayout layout;
    ValueRules rules;
};

// The layout of the table read from knmi_348.csv: dates in YYYYMMDD, and TX and TN in tenths
// (scale 0.1), while UG is taken as written (scale 1).
Reading knmi_reading() {
    Reading reading;
    reading.layout.date_columns = {"YYYYMMDD"};
    for (const char* name : {"TX", "TN", "UG"})
        reading.rules.columns.push_back({name, {name}, {std::nullopt}, {}});
    // Scales are set after the columns are built; columns 0 and 1 take 0.1 and column 2 takes 1.
    for (std::size_t c = 0; c < 3; ++c)
        reading.rules.columns[c].scale = *parse_decimal(c < 2 ? "0.1" : "1");
    reading.rules.missing_marks = {"NA", "NaN", "-999", "-9999"};
    return reading;
}

// The series of one table, read in the test's own process.
std::string series_of(const std::string& table, const Reading& reading, PartialYears ends) {
    // Reads in the test's own process through the same steps a run takes: find the header, join
    // the inputs by date, then build and format one series for each station. Every step must
    // report an empty problem.
    const std::vector<InputText> inputs{{"in.csv", table}};
    TableHeader header;
    // An empty problem() text means the step succeeded.
    EXPECT_EQ(find_header(inputs[0], reading.layout, header).problem(), "");
    JoinResult joined;
    const auto outcome = join_inputs(inputs, {header}, reading.layout, {}, reading.rules, joined);
    EXPECT_EQ(outcome.problem(), "");
    std::string text;
    std::size_t stations = 0;
    // The callback takes each station's rows by value and moves them into build_series. It returns
    // true only on its first call, and the count must end at 1, so a table that splits into
    // several stations fails the test.
    joined.for_each_station([&](const std::string&, std::vector<DatedRow> rows) {
        Series series;
        EXPECT_EQ(
            build_series(std::move(rows), reading.rules.columns.size(), ends, "in.csv", {}, series)
                .problem(),
            "");
        text = series_text(series);
        return ++stations == 1;
    });
    EXPECT_EQ(stations, 1u);
    return text;
}

// Tenths of a degree, blank fields, absent days, shuffled rows and partial
// years at both ends, against the series written by hand for it.
TEST(MkseriesTable, KnmiFileGivesTheSeriesWrittenByHand) {
    const std::string table = read_file(fixture("knmi_348.csv"));
    EXPECT_EQ(series_of(table, knmi_reading(), PartialYears::drop),
              read_file(fixture("knmi_348.series")));

    const auto padded = lines_of(series_of(table, knmi_reading(), PartialYears::pad));
    ASSERT_EQ(padded.size(), 365u + 365u + 366u);
    EXPECT_EQ(padded[0], "-999 -999 -999");
    // Indices 363 and 364 end the first year and 365 begins the second. Values in tenths come out
    // scaled: a TX of 50 is "5" and a TN of -3 is "-0.3".
    EXPECT_EQ(padded[363], "5 0 92");
    EXPECT_EQ(padded[364], "4.5 -0.3 93");
    EXPECT_EQ(padded[365], "6.7 1.2 90");
    EXPECT_EQ(padded[730], "2 1.5 96");
    EXPECT_EQ(padded[731], "3 1 95");
    EXPECT_EQ(padded[1095], "-999 -999 -999");
}

// Each case is read with padding and checked at a few line indices. Without a header, columns are
// named by their position from 1, so the date is taken from columns "1", "2" and "3" and the
// values from "4" and "5".
TEST(MkseriesTable, OtherLayouts) {
    struct Case {
        const char* what;
        std::string table;
        Reading reading;
        std::vector<std::pair<std::size_t, std::string>> lines;  // index in the series, text
        std::size_t days;
    };
    // Rules with the scale 1 for every named column and the given missing marks.
    const auto plain = [](const std::vector<const char*>& names, std::vector<std::string> marks) {
        ValueRules rules;
        for (const char* name : names) rules.columns.push_back({name, {name}, {std::nullopt}, {}});
        for (auto& column : rules.columns) column.scale = *parse_decimal("1");
        rules.missing_marks = std::move(marks);
        return rules;
    };
    Reading ymd{{}, plain({"4", "5"}, {"NA"})};
    ymd.layout.date_columns = {"1", "2", "3"};
    ymd.layout.header = HeaderLine::absent;
    Reading comma{{}, plain({"tg", "rh"}, {"-9999"})};
    comma.layout.date_columns = {"datum"};
    comma.rules.decimal_mark = DecimalMark::comma;
    // Swapping the first two column rules also swaps their scales, so TN is then set to 1 and UG
    // to 0.01. At index 365 the raw TN of 12, TX of 67 and UG of 90 become "12 6.7 0.9".
    Reading reordered = knmi_reading();
    std::swap(reordered.rules.columns[0], reordered.rules.columns[1]);
    reordered.rules.columns[0].scale = *parse_decimal("1");
    reordered.rules.columns[2].scale = *parse_decimal("0.01");
    for (const Case& c : std::vector<Case>{
             {"year, month and day in blank-separated columns",
              read_file(fixture("ymd_blanks.txt")),
              ymd,
              {{0, "-2.5 -999"}, {1, "-999 -999"}, {59, "12.5 81"}, {365, "3 90"}},
              366},
             {"decimal commas, quoted and not, between semicolons found in the header",
              read_file(fixture("decimal_comma.csv")),
              comma,
              {{0, "-0.5 88"}, {165, "17 -999"}, {364, "4.25 91.5"}},
              365},
             {"CR LF line ends, the last line without one",
              "STN,YYYYMMDD,TX,TN,UG\r\n348,19911231,4,5,6\r\n348,19910101,1,2,3",
              knmi_reading(),
              {{0, "0.1 0.2 3"}, {364, "0.4 0.5 6"}},
              365},
             {"columns taken in the order asked for, each with its own scale",
              read_file(fixture("knmi_348.csv")),
              reordered,
              {{365, "12 6.7 0.9"}, {365 + 58, "-61 -0.4 0.85"}},
              365 + 365 + 366},
         }) {
        // Each layout is read with padding, so the line count is whole years.
        const auto lines = lines_of(series_of(c.table, c.reading, PartialYears::pad));
        EXPECT_EQ(lines.size(), c.days) << c.what;
        for (const auto& [index, text] : c.lines) {
            // Guards the index before lines[index] is read.
            ASSERT_LT(index, lines.size()) << c.what;
            EXPECT_EQ(lines[index], text) << c.what << ", line " << index + 1;
        }
    }
}

// Where the header is: behind "# ", below a preamble that describes the
// date column on a line of its own or holds dates, or not at all, and the
// headers refused.
TEST(MkseriesTable, FindsTheHeaderAboveTheData) {
    struct Case {
        const char* what;
        std::string table;
        int header_line;
        std::string error;
    };
    TableLayout layout;
    layout.date_columns = {"DATE"};
    for (const Case& c : std::vector<Case>{
             {"behind a comment mark", "# SOURCE: x\n#\n# STN,DATE,TX\n\n260,20210301,5\n", 3, ""},
             {"a preamble naming the date",
              "14-21 DATE : Date YYYYMMDD\n\nID, DATE, TX\n1,20210301,5\n", 3, ""},
             {"a header without rows", "ID,DATE,TX\n", 1, ""},
             {"a preamble line holding dates is no row",
              "08-15 DATE : Date YYYYMMDD\nPeriod 20210301 to 20210331: the blended series\n"
              "\nID DATE TX\n1 20210301 5\n",
              4, ""},
             {"a misspelt date column", "# made 2021\nID;DAY;TX\n1;20210301;5\n", 0,
              "in.csv: no line names the date column \"DATE\"; line 2 looks like the header: "
              "\"ID;DAY;TX\" (its closest name is \"DAY\")"},
             {"an empty file", "\n \n", 0,
              "in.csv: no line names the date column \"DATE\"; the file is empty or blank"},
             {"dated rows above the header", "1,20210228,4\nID,DATE,TX\n1,20210301,5\n", 0,
              "in.csv:1: a dated row above the header on line 2: \"1,20210228,4\" (the header "
              "comes first: move it up, or the rows below it)"},
             {"a column named twice", "ID,DATE,TX,TX\n1,20210301,5,6\n", 0,
              "in.csv:1: the header names the column \"TX\" twice: \"ID,DATE,TX,TX\""},
             {"lines ended by a carriage return alone", "ID,DATE,TX\r1,20210301,5\r", 0,
              "in.csv: its lines end with a carriage return alone; make them line feeds first, "
              "e.g. tr '\\r' '\\n' < in.csv > fixed.csv"},
         }) {
        TableHeader found;
        EXPECT_EQ(find_header({"in.csv", c.table}, layout, found).problem(), c.error) << c.what;
        // After an error the header found is not checked.
        if (!c.error.empty()) continue;
        EXPECT_EQ(found.line, c.header_line) << c.what;
        // Every successful case has a header, and lines_before is then one less than its line.
        if (c.header_line > 0) {
            EXPECT_EQ(found.lines_before, c.header_line - 1) << c.what;
        }
    }
}

using testsupport::MkseriesRun;

// The options for the layout of knmi_348.csv, shared by most of the runs below.
const std::vector<std::string> knmi_options{"--date",   "YYYYMMDD", "--columns",
                                            "TX,TN,UG", "--scale",  "0.1,0.1,1"};

// Puts the station in place of the first "{station}", which is 9 characters. A pattern without it
// would make replace throw std::out_of_range, since find returns npos.
std::string with_station_name(std::string pattern, const std::string& station) {
    return pattern.replace(pattern.find("{station}"), 9, station);
}

// A whole run writes the hand-written series, prints nothing on standard output, and writes its
// summary on standard error. The coverage file holds a header and 12 months times 3 columns, which
// is 37 lines.
TEST_F(MkseriesRun, WritesTheSeriesAndSaysWhatItDid) {
    write_file(folder / "in.csv", read_file(fixture("knmi_348.csv")));
    const auto result =
        run(with(knmi_options, {"--coverage", "coverage.csv", "in.csv", "series.txt"}));
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(read_file(folder / "series.txt"), read_file(fixture("knmi_348.series")));
    EXPECT_EQ(result.err, read_file(fixture("knmi_348.summary")));
    const std::string coverage_text = read_file(folder / "coverage.csv");
    const auto coverage = lines_of(coverage_text, "\r\n");
    ASSERT_EQ(coverage.size(), 1u + 12 * 3);
    // The total size equals the sum of the line lengths plus 2 for each line, so every line, the
    // last included, ends with CR LF.
    EXPECT_EQ(coverage_text.size(), std::accumulate(coverage.begin(), coverage.end(), 0u,
                                                    [](std::size_t size, const std::string& line) {
                                                        return size + line.size() + 2;
                                                    }));
    EXPECT_EQ(coverage[0], "station,year,month,column,days,missing,longest_run,meets_rule");
    // Without --station the rows are keyed "series". January's TX in the fixture lacks 29 days, 27
    // of them in a row.
    EXPECT_EQ(coverage[1], "series,1991,1,TX,31,29,27,no");
    EXPECT_EQ(coverage[36], "series,1991,12,UG,31,31,31,no");
    // The input is left unchanged.
    EXPECT_EQ(read_file(folder / "in.csv"), read_file(fixture("knmi_348.csv")));
}

// The same six days of March 2021 as three archives deliver them: a gap on
// the 3rd, a missing minimum on the 4th, a maximum missing or flagged on
// the 5th, nothing usable on the 7th. Each gives the series of the plain
// table holding those values.
TEST_F(MkseriesRun, ArchiveLayoutsGiveTheSeriesOfThePlainTable) {
    // The archive that delivers one file per element: its three files are joined by date.
    const std::vector<std::string> eca{"TX_STAID000260.txt", "TN_STAID000260.txt",
                                       "HU_STAID000260.txt"};
    copy_fixtures({"plain.csv", "national.txt", "produkt_tag_260.txt"});
    copy_fixtures(eca);
    const auto plain =
        run({"--date", "date", "--columns", "tmax,tmin,rh", "--pad", "plain.csv", "plain.series"});
    ASSERT_EQ(plain.exit_status, 0) << plain.err;
    const std::string expected = read_file(folder / "plain.series");
    const auto lines = lines_of(expected);
    ASSERT_EQ(lines.size(), 365u);
    // Indices 58 to 66 are 28 February to 8 March 2021: padding, the 1st and 2nd, the gap on the
    // 3rd, TN missing on the 4th, TX missing on the 5th, the 6th, nothing on the 7th, then
    // padding.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 58, lines.begin() + 67),
              (std::vector<std::string>{"-999 -999 -999", "10.5 2.1 85", "11 3.4 90",
                                        "-999 -999 -999", "9.8 -999 88", "-999 4 79", "8.7 -1.2 95",
                                        "-999 -999 -999", "-999 -999 -999"}));

    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        const char* summary_line;  // one line the summary holds
    };
    for (const Case& c : std::vector<Case>{
             {"a national service's export, the header behind '# '",
              with(knmi_options, {"--pad", "national.txt", "out.series"}),
              "lines before the header: national.txt: 11\n"},
             {"one file per element with a preamble, flags and -9999",
              with({"--date", "DATE", "--columns", "TX,TN,HU", "--scale", "0.1,0.1,1", "--flags",
                    "Q_TX,Q_TN,Q_HU", "--pad"},
                   with(eca, {"out.series"})),
              "rejected by flag:      TX: 1, TN: 1, HU: 1 (written -999; flags accepted: 0)\n"},
             {"semicolons, padded fields, -999 and -999.0, a quality column, eor",
              {"--date", "MESS_DATUM", "--columns", "TXK,TNK,UPM", "--flags", "QN,QN,QN",
               "--accept", "3,5", "--pad", "produkt_tag_260.txt", "out.series"},
              "rejected by flag:      TXK: 1, TNK: 1, UPM: 1 (written -999; flags accepted: "
              "3,5)\n"},
             {"the same with the delimiter given",
              {"--date", "MESS_DATUM", "--columns", "TXK,TNK,UPM", "--flags", "QN,QN,QN",
               "--accept", "3,5", "--delimiter", ";", "--pad", "produkt_tag_260.txt", "out.series"},
              "days absent:           359 (-999 in every column)\n"},
         }) {
        // Removed first, so that a run writing nothing cannot pass on the previous case's file.
        fs::remove(folder / "out.series");
        const auto result = run(c.arguments);
        EXPECT_EQ(result.exit_status, 0) << c.what << ": " << result.err;
        EXPECT_EQ(read_file(folder / "out.series"), expected) << c.what;
        // Each layout must also report the one summary line that shows how it was read.
        EXPECT_NE(result.err.find(c.summary_line), std::string::npos) << c.what << ":\n"
                                                                      << result.err;
    }
}

// A daily mean from maximum and minimum in tenths, in another file than the
// humidity: missing when either is missing or flagged. A flag counts where
// it rejects a value, even when the other addend is missing anyway.
TEST_F(MkseriesRun, SumsOfColumnsFromSeveralFiles) {
    const std::vector<std::string> eca{"TX_STAID000260.txt", "TN_STAID000260.txt",
                                       "HU_STAID000260.txt"};
    copy_fixtures(eca);
    const auto result = run(with({"--date", "DATE", "--columns", "TX+TN,HU", "--scale", "0.05,1",
                                  "--flags", "Q_TX+Q_TN,Q_HU", "--pad"},
                                 with(eca, {"mean.series"})));
    ASSERT_EQ(result.exit_status, 0) << result.err;
    const auto lines = lines_of(read_file(folder / "mean.series"));
    ASSERT_EQ(lines.size(), 365u);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 59, lines.begin() + 66),
              (std::vector<std::string>{"6.3 85", "7.2 90", "-999 -999", "-999 88", "-999 79",
                                        "3.75 95", "-999 -999"}));
    // The flags reject 2 sums and 1 humidity.
    EXPECT_NE(result.err.find("rejected by flag:      TX+TN: 2, HU: 1 "), std::string::npos)
        << result.err;
}

// A date that one input has and another lacks: the other's values missing.
TEST_F(MkseriesRun, JoinsInputsByDate) {
    write_file(folder / "t.csv", "date,tx,tn\n2020-01-01,1,-1\n2020-01-02,2,-2\n");
    // The second input is also found below a comment line and split at semicolons, which differs
    // from the first.
    write_file(folder / "h.csv", "# humidity\ndate;rh\n2020-01-02;80\n2020-01-03;70\n");
    const auto result =
        run({"--date", "date", "--columns", "tx,tn,rh", "--pad", "t.csv", "h.csv", "out.series"});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    const auto lines = lines_of(read_file(folder / "out.series"));
    ASSERT_EQ(lines.size(), 366u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
              (std::vector<std::string>{"1 -1 -999", "2 -2 80", "-999 -999 70", "-999 -999 -999"}));
    EXPECT_NE(result.err.find("days absent:           363 "), std::string::npos) << result.err;
}

// One table of two stations: each series the same bytes as a run on the
// station's rows alone, the manifest and the coverage naming them.
TEST_F(MkseriesRun, SplitsStationsAsSingleRunsWouldWriteThem) {
    copy_fixtures({"network.csv"});
    const auto split =
        run(with(knmi_options, {"--station", "STN", "--pad", "--manifest", "stations.tsv",
                                "--reports", "reports/{station}.txt", "--coverage", "coverage.csv",
                                "network.csv", "series/{station}/daily.txt"}));
    ASSERT_EQ(split.exit_status, 0) << split.err;
    // Stations are listed in sorted order, each with its file, its day count, its first year and
    // its months short of the rule.
    EXPECT_EQ(split.err,
              "mkseries: wrote 2 series from network.csv\n"
              "lines before the header: network.csv: 1\n"
              "station 260: series/260/daily.txt, 365 days, first year 2021, months short of "
              "the rule: TX: 12, TN: 12, UG: 12\n"
              "station 348: series/348/daily.txt, 365 days, first year 2021, months short of "
              "the rule: TX: 12, TN: 12, UG: 12\n"
              "run-stations manifest: stations.tsv\n"
              "every month's coverage: coverage.csv\n");
    // Manifest fields, tab-separated: series, first year, report, station.
    EXPECT_EQ(read_file(folder / "stations.tsv"),
              "series/260/daily.txt\t2021\treports/260.txt\t260\n"
              "series/348/daily.txt\t2021\treports/348.txt\t348\n");
    // The reports' folder exists after the run, though no report is in it yet.
    EXPECT_TRUE(fs::is_directory(folder / "reports"));
    const auto coverage = lines_of(read_file(folder / "coverage.csv"), "\r\n");
    // A header, then 2 stations times 12 months times 3 columns.
    ASSERT_EQ(coverage.size(), 1u + 2 * 12 * 3);
    EXPECT_EQ(coverage[0], "station,year,month,column,days,missing,longest_run,meets_rule");
    EXPECT_EQ(coverage[7], "260,2021,3,TX,31,28,27,no");
    EXPECT_EQ(coverage[37 + 6], "348,2021,3,TX,31,29,29,no");

    const std::string table = read_file(fixture("network.csv"));
    for (const std::string station : {"260", "348"}) {
        std::string alone = "STN,YYYYMMDD,TX,TN,UG\n";
        // rfind at position 0 tests that the line starts with the station and a comma.
        for (const auto& line : lines_of(table))
            if (line.rfind(station + ",", 0) == 0) alone += line + "\n";
        write_file(folder / "alone.csv", alone);
        const auto single = run(with(knmi_options, {"--pad", "alone.csv", station + ".single"}));
        ASSERT_EQ(single.exit_status, 0) << single.err;
        EXPECT_EQ(read_file(folder / ("series/" + station + "/daily.txt")),
                  read_file(folder / (station + ".single")))
            << station;
    }
}

// Returns the first folder of PATH that holds the program, or an empty string when none does. A
// folder ends at the next ':' or at the end of the text; min turns npos into the end. Testing
// start <= size also tries the empty entry after a trailing ':', and an empty entry names the
// program relative to the working folder.
std::string on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "";
    for (std::size_t start = 0; start <= folders.size();) {
        const auto end = std::min(folders.find(':', start), folders.size());
        const fs::path candidate = fs::path(folders.substr(start, end - start)) / program;
        if (fs::exists(candidate)) return candidate.string();
        start = end + 1;
    }
    return {};
}

// The split's manifest through run-stations: every report the bytes of a
// single run of mirel on the series.
TEST_F(MkseriesRun, SplitManifestRunsThroughRunStations) {
#ifdef RUN_STATIONS_BINARY
    // The runner's path comes from the build; when it is not defined the test skips.
    const std::string run_stations = RUN_STATIONS_BINARY;
#else
    const std::string run_stations;
#endif
    if (run_stations.empty()) GTEST_SKIP() << "run-stations is not built";
    // The check is on PATH, as a shell would find parallel.
    if (on_path("parallel").empty()) GTEST_SKIP() << "GNU parallel is not installed";
    copy_fixtures({"network.csv"});
    const auto split = run(
        with(knmi_options, {"--station", "STN", "--pad", "--manifest", "stations.tsv", "--reports",
                            "reports/{station}.txt", "network.csv", "series/{station}.txt"}));
    ASSERT_EQ(split.exit_status, 0) << split.err;

    testsupport::ProcessOptions options;
    options.working_folder = folder.path();
    // mirel is the program run-stations runs, stations.tsv the manifest, and 2 the last argument.
    options.arguments = {"mirel", "stations.tsv", "2"};
    // mirel's own folder goes first on PATH so run-stations finds the built mirel.
    options.environment = {
        {"PATH", fs::path(MIREL_BINARY).parent_path().string() + ":" + std::getenv("PATH")}};
    const auto stations = testsupport::run_process(run_stations, "", options);
    ASSERT_EQ(stations.exit_status, 0) << stations.err;

    for (const std::string station : {"260", "348"}) {
        testsupport::ProcessOptions single;
        single.working_folder = folder.path();
        // mirel reads three lines on standard input: the series, the report to write, and the
        // first year.
        const auto mirel = testsupport::run_process(
            MIREL_BINARY, "series/" + station + ".txt\nsingle-" + station + ".txt\n2021\n", single);
        ASSERT_EQ(mirel.exit_status, 0) << mirel.err;
        const std::string report = read_file(folder / ("single-" + station + ".txt"));
        // A report of one station must show 365 records and be the same bytes as the report
        // run-stations wrote for that station.
        EXPECT_NE(report.find("Number of Records =          365"), std::string::npos) << report;
        EXPECT_EQ(read_file(folder / ("reports/" + station + ".txt")), report) << station;
    }
}

// Every error: its status, its message, the old OUTPUT and coverage as they
// were, and no file or folder left behind.
TEST_F(MkseriesRun, ErrorsSayWhatToDoAndLeaveNothing) {
    const std::string header = "STN,YYYYMMDD,TX,TN,UG\n";
    struct Case {
        const char* what;
        std::string table;
        std::vector<std::string> arguments;  // before in.csv [second.csv] OUTPUT
        std::string output;
        int status;
        std::string message;
    };
    // knmi_options followed by the case's own options.
    const auto knmi = [&](const std::vector<std::string>& more) {
        return with(knmi_options, more);
    };
    const std::vector<Case> cases{
        {"a date twice", header + "348,19910101,1,2,3\n348,19910102,1,2,3\n348,19910101,4,5,6\n",
         knmi({}), "old.txt", 1,
         "mkseries: in.csv:2,4: the date 1991-01-01 occurs twice with different values\n"},
        {"a date twice, in a table of stations",
         header + "348,19910101,1,2,3\n348,19910102,1,2,3\n260,19910101,1,2,3\n"
                  "260,19910102,4,5,6\n",
         knmi({}), "old.txt", 1,
         "mkseries: in.csv:3,5: the date 1991-01-02 occurs twice with different values; the "
         "table seems to hold several stations: try --station STN\n"},
        {"a quote never closed",
         "STN,NAME,YYYYMMDD,TX,TN,UG\n260,\"De Bilt,19910101,1,2,3\n270,X,19910101,1,2,3\n",
         knmi({"--station", "STN", "--pad"}), "s/{station}.txt", 1,
         "mkseries: in.csv:2: the quote in column 5 is never closed: \"260,\"De "
         "Bilt,19910101,1,2,3\" (every line below it would be one field)\n"},
        {"a quote never closed, one station",
         header + "348,19910101,1,2,3\n348,19910102,1,2,\"3\n348,19910103,1,2,3\n", knmi({}),
         "old.txt", 1,
         "mkseries: in.csv:3: the quote in column 18 is never closed: \"348,19910102,1,2,\"3\" "
         "(every line below it would be one field)\n"},
        {"a quote closed a line later, swallowing a day",
         "STN,NAME,YYYYMMDD,TX,TN,UG\n260,\"De Bilt,19910101,1,2,3\n260,\"De "
         "Bilt\",19910102,1,2,3\n",
         knmi({"--station", "STN", "--pad"}), "s/{station}.txt", 1,
         "mkseries: in.csv:2: the quote in column 5 is closed only on line 3: \"260,\"De "
         "Bilt,19910101,1,2,3\" (a field holds no line end: is a quote missing?)\n"},
        {"every station skipped", header + "348,19910102,1,2,3\n260,19910101,1,x,3\n",
         knmi({"--station", "STN"}), "s/{station}.txt", 1,
         "mkseries: nothing was written: every station was skipped\n"
         "  station 260: in.csv:3: \"x\" in TN is neither a number nor a missing value: "
         "\"260,19910101,1,x,3\"\n"
         "  station 348: in.csv, station 348: 1991-01-02 to 1991-01-02 holds no whole year "
         "(--pad keeps partial years)\n"},
        {"--from after --to", header, knmi({"--from", "2021", "--to", "2020"}), "old.txt", 2,
         "mkseries: --from 2021 comes after --to 2020\n"},
        {"no such date", header + "348,19910228,1,2,3\n348,19910230,1,2,3\n", knmi({}), "old.txt",
         1,
         "mkseries: in.csv:3: \"19910230\" is not a date: \"348,19910230,1,2,3\" (dates are "
         "written YYYYMMDD or YYYY-MM-DD, or as year, month and day with --date Y,M,D)\n"},
        {"not a number", header + "348,19910101,1,2,3\n348,19910102,1x2,2,3\n", knmi({}), "old.txt",
         1,
         "mkseries: in.csv:3: \"1x2\" in TX is neither a number nor a missing value: "
         "\"348,19910102,1x2,2,3\"\n"},
        {"a decimal comma unasked for", header + "348,19910101,1,2,\"5,5\"\n", knmi({}), "old.txt",
         1,
         "mkseries: in.csv:2: \"5,5\" in UG is neither a number nor a missing value: "
         "\"348,19910101,1,2,\"5,5\"\"\n"},
        {"too few fields", header + "348,19910101,1,2,3\n\n348,19910102,1,2\n", knmi({}), "old.txt",
         1, "mkseries: in.csv:4: 4 fields where 5 are needed: \"348,19910102,1,2\"\n"},
        {"a value split by a decimal comma", header + "348,19910101,1,2,5,5\n", knmi({}), "old.txt",
         1, "mkseries: in.csv:2: 6 fields where the header has 5: \"348,19910101,1,2,5,5\"\n"},
        {"no such column", "STN,YYYYMMDD,TX,TG,UG\n348,19910101,1,2,3\n", knmi({}), "old.txt", 1,
         "mkseries: in.csv:1: no column \"TN\" in the header \"STN,YYYYMMDD,TX,TG,UG\"\n"},
        {"no whole year", header + "348,19910102,1,2,3\n348,19911231,1,2,3\n", knmi({}), "old.txt",
         1,
         "mkseries: in.csv: 1991-01-02 to 1991-12-31 holds no whole year (--pad keeps partial "
         "years)\n"},
        {"nothing but a header", header, knmi({}), "old.txt", 1,
         "mkseries: in.csv: no rows of data\n"},
        {"no header: semicolons split by a comma", "STN;YYYYMMDD;TX;TN;UG\n348;19910101;1;2;3\n",
         knmi({"--delimiter", ","}), "old.txt", 1,
         "mkseries: in.csv: no line names the date column \"YYYYMMDD\"; the first line holds "
         "semicolons: try --delimiter ';'\n"},
        {"no header: tabs split by semicolons", "STN\tYYYYMMDD\tTX\tTN\tUG\n",
         knmi({"--delimiter", ";"}), "old.txt", 1,
         "mkseries: in.csv: no line names the date column \"YYYYMMDD\"; the first line holds "
         "tabs: try --delimiter tab\n"},
        {"no header: another name",
         header,
         {"--date", "DATE", "--columns", "TX,TN,UG"},
         "old.txt",
         1,
         "mkseries: in.csv: no line names the date column \"DATE\"; the first line is "
         "\"STN,YYYYMMDD,TX,TN,UG\"\n"},
        {"a second input without rows", header + "348,19910101,1,2,3\n", knmi({"second.csv"}),
         "old.txt", 1, "mkseries: second.csv: no rows of data\n"},
        {"a column in no input",
         header + "348,19910101,1,2,3\n",
         {"--date", "YYYYMMDD", "--columns", "ZZ,TN,UG", "second.csv"},
         "old.txt",
         1,
         "mkseries: no column \"ZZ\" in the headers of second.csv and in.csv\n"},
        {"an empty station", header + "348,19910101,1,2,3\n ,19910102,1,2,3\n",
         knmi({"--station", "STN", "--pad"}), "s/{station}.txt", 1,
         "mkseries: in.csv:3: no station in \" ,19910102,1,2,3\": every row needs one\n"},
        {"a folder as OUTPUT", header + "348,19910101,1,2,3\n", knmi({"--pad"}), "folder", 1,
         "mkseries: OUTPUT folder is a folder\n"},
        {"OUTPUT without {station}", header, knmi({"--station", "STN"}), "old.txt", 2,
         "mkseries: --station writes one series per station: OUTPUT needs {station} in its "
         "name\n"},
        {"a manifest without reports", header, knmi({"--station", "STN", "--manifest", "m.tsv"}),
         "{station}.txt", 2, "mkseries: --manifest and --reports go together\n"},
        {"a factor of 0",
         header,
         {"--date", "YYYYMMDD", "--columns", "TX,TN,UG", "--scale", "0.1,0,1"},
         "old.txt",
         2,
         "mkseries: --scale: a factor of 0 would make every value 0\n"},
        {"flags for two columns of three", header, knmi({"--flags", "Q_TX,Q_TN"}), "old.txt", 2,
         "mkseries: --flags needs one flag column per value column (- for none)\n"},
        {"an unknown option", header, knmi({"--bogus"}), "old.txt", 2,
         "The following argument was not expected: --bogus\nRun with --help for more "
         "information.\n"},
        {"no --date",
         header,
         {"--columns", "TX,TN,UG"},
         "old.txt",
         2,
         "mkseries: --date is required: the date column, or Y,M,D\n"},
    };
    // Recreating the folder for every case keeps one case's leftovers from hiding another's.
    for (const Case& c : cases) {
        fs::remove_all(folder.path());
        fs::create_directory(folder.path());
        fs::create_directory(folder / "folder");
        write_file(folder / "in.csv", c.table);
        write_file(folder / "second.csv", header);
        write_file(folder / "old.txt", "the previous series\n");
        write_file(folder / "coverage.csv", "the previous coverage\n");
        // Counted after the folder is set up, so any entry the failed run leaves makes the counts
        // differ.
        const auto before = folder.entries().size();
        // Every case also asks for a coverage file, so an error must leave the old one alone too.
        const auto result =
            run(with(c.arguments, {"--coverage", "coverage.csv", "in.csv", c.output}));
        EXPECT_EQ(result.exit_status, c.status) << c.what;
        EXPECT_EQ(result.err, c.message) << c.what;
        EXPECT_EQ(read_file(folder / "old.txt"), "the previous series\n") << c.what;
        EXPECT_EQ(read_file(folder / "coverage.csv"), "the previous coverage\n") << c.what;
        EXPECT_EQ(read_file(folder / "in.csv"), c.table) << c.what;
        EXPECT_EQ(folder.entries().size(), before) << c.what << ": a file left behind";
    }
    // A missing input is reported with the system's own text for the failure.
    const auto absent = run(with(knmi_options, {"absent.csv", "old.txt"}));
    EXPECT_EQ(absent.exit_status, 1);
    EXPECT_EQ(absent.err, "mkseries: cannot read absent.csv: No such file or directory\n");
}

// An OUTPUT is refused when it is the input file itself, whether by its name, by a hard link, or
// by a path through another folder, so the identity of the file decides and not its spelling. The
// input keeps its bytes.
TEST_F(MkseriesRun, RefusesAnOutputThatIsAnInput) {
    const std::string table = read_file(fixture("knmi_348.csv"));
    write_file(folder / "in.csv", table);
    write_file(folder / "h.csv", "YYYYMMDD,RH\n");
    fs::create_hard_link(folder / "in.csv", folder / "link.csv");
    fs::create_directory(folder / "sub");
    for (const std::string output : {"in.csv", "link.csv", "./sub/../in.csv"}) {
        const auto result = run(with(knmi_options, {"in.csv", output}));
        EXPECT_EQ(result.exit_status, 1) << output;
        EXPECT_EQ(result.err, "mkseries: OUTPUT " + output +
                                  " is the input file in.csv; choose another name\n");
        EXPECT_EQ(read_file(folder / "in.csv"), table) << output;
    }
    // The second input is just as protected as the first.
    const auto second = run(with(knmi_options, {"in.csv", "h.csv", "h.csv"}));
    EXPECT_EQ(second.err, "mkseries: OUTPUT h.csv is the input file h.csv; choose another name\n");
    // A --coverage onto the input is refused before any series is written.
    const auto result = run(with(knmi_options, {"--coverage", "in.csv", "in.csv", "series.txt"}));
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_FALSE(fs::exists(folder / "series.txt"));
    // A station's series onto the input is found once the stations are known.
    write_file(folder / "348.csv", table);
    // Here OUTPUT becomes 348.csv only once the station is read from the table.
    const auto onto =
        run(with(knmi_options, {"--station", "STN", "--pad", "348.csv", "{station}.csv"}));
    EXPECT_EQ(onto.err,
              "mkseries: OUTPUT 348.csv is the input file 348.csv; choose another name\n");
    EXPECT_EQ(read_file(folder / "348.csv"), table);

    // Names through folders that do not exist yet, and the reports that
    // run-stations will write: each is the file it will be once made.
    struct Case {
        std::vector<std::string> more;  // before 348.csv OUTPUT
        std::string output;
        std::string message;
    };
    // Each case splits 348.csv by station with padding, after the case's own options.
    const auto split = [](const std::vector<std::string>& more) {
        return with({"--station", "STN", "--pad"}, more);
    };
    // Paths through folders that do not exist yet are resolved by name, and the reports, which
    // run-stations writes later, are judged as the files they will be. Two outputs that are the
    // same file are refused too.
    for (const Case& c : std::vector<Case>{
             {split({}), "new/../{station}.csv",
              "OUTPUT new/../348.csv is the input file 348.csv; choose another name"},
             {split({"--coverage", "nd/../348.csv"}), "s/{station}.txt",
              "--coverage nd/../348.csv is the input file 348.csv; choose another name"},
             {split({"--manifest", "nd/../348.csv", "--reports", "r/{station}.txt"}),
              "s/{station}.txt",
              "--manifest nd/../348.csv is the input file 348.csv; choose another name"},
             {split({"--manifest", "m.tsv", "--reports", "r/../{station}.csv"}), "s/{station}.txt",
              "--reports r/../348.csv is the input file 348.csv; choose another name"},
             {split({"--manifest", "m.tsv", "--reports", "nd/../s/{station}.txt"}),
              "s/{station}.txt", "--reports nd/../s/348.txt is also OUTPUT; choose another name"},
             {split({"--manifest", "348.tsv", "--reports", "{station}.tsv"}), "s/{station}.txt",
              "--reports 348.tsv is also --manifest; choose another name"},
             {{"--coverage", "./new/x/../../out.txt"},
              "out.txt",
              "--coverage ./new/x/../../out.txt is also OUTPUT; choose another name"},
         }) {
        // Every case is refused with status 1 and its message, and the input keeps its bytes.
        const auto result = run(with(knmi_options, with(c.more, {"348.csv", c.output})));
        EXPECT_EQ(result.exit_status, 1) << c.output;
        EXPECT_EQ(result.err, "mkseries: " + c.message + "\n");
        EXPECT_EQ(read_file(folder / "348.csv"), table) << c.message;
        // The check itself must create nothing: no folder on the way, no manifest, no output.
        for (const char* made : {"new", "nd", "r", "s", "m.tsv", "348.tsv", "out.txt"})
            EXPECT_FALSE(fs::exists(folder / made)) << c.message << ": " << made;
    }
}

// A folder that may not be searched hides which file a name is: that is
// said, not taken for another file to write.
TEST_F(MkseriesRun, SaysWhenItCannotTellWhichFileANameIs) {
    write_file(folder / "in.csv", read_file(fixture("knmi_348.csv")));
    // The folder is opened to everyone so the unprivileged run can read in.csv and list the
    // folder.
    fs::permissions(folder.path(), fs::perms::all);
    // The input is made read-only for its owner and others.
    fs::permissions(folder / "in.csv", fs::perms::owner_read | fs::perms::others_read);
    fs::create_directory(folder / "locked");
    // A folder with no permissions at all, which the unprivileged run cannot search.
    fs::permissions(folder / "locked", fs::perms::none);
    testsupport::ProcessOptions options;
    options.working_folder = folder.path();
    options.unprivileged = true;
    options.arguments =
        with(knmi_options, {"--coverage", "locked/coverage.csv", "in.csv", "locked/out.txt"});
    const auto result = testsupport::run_process(
        testsupport::copy_for_others(MKSERIES_BINARY, folder.path()), "", options);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err,
              "mkseries: OUTPUT locked/out.txt: cannot tell which file this is (a folder on its "
              "way may not be searched)\n");
}

// A file-size limit is a write error; a signal while the files are staged
// removes them; the old files stay as they were.
TEST_F(MkseriesRun, NothingHalfWritten) {
    write_file(folder / "in.csv", read_file(fixture("knmi_348.csv")));
    const auto reset = [&] {
        write_file(folder / "old.txt", "the previous series\n");
        write_file(folder / "coverage.csv", "the previous coverage\n");
    };
    const auto unchanged = [&](const std::string& what) {
        EXPECT_EQ(read_file(folder / "old.txt"), "the previous series\n") << what;
        EXPECT_EQ(read_file(folder / "coverage.csv"), "the previous coverage\n") << what;
        EXPECT_EQ(staging_left(), std::vector<std::string>{}) << what;
    };
    // The run writes its series over old.txt and its coverage over coverage.csv.
    const auto arguments = with(knmi_options, {"--coverage", "coverage.csv", "in.csv", "old.txt"});

    reset();
    // The third argument to run is the file-size limit the comment above describes.
    const auto limited = run(arguments, {}, "1000");
    EXPECT_EQ(limited.exit_status, 1);
    EXPECT_EQ(limited.signal, 0);
    EXPECT_EQ(limited.err, "mkseries: cannot write old.txt: File too large\n");
    unchanged("a file-size limit");

    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        reset();
        // The preloaded fault library raises the given signal at fflush, while the files are
        // staged.
        const auto killed =
            run(arguments, {{"LD_PRELOAD", PLATFORM_FAULTS},
                            {"ASAN_OPTIONS", "verify_asan_link_order=0"},
                            {"PLATFORM_FAULT_SIGNAL_AT_FFLUSH", std::to_string(signal_number)}});
        EXPECT_EQ(killed.signal, signal_number) << killed.exit_status << killed.err;
        unchanged("signal " + std::to_string(signal_number));
    }

    // The folders made for a split go with the staged files.
    copy_fixtures({"network.csv"});
    // Folders made for the split's outputs must be removed along with the staged files when a
    // signal comes.
    const auto split = run(
        with(knmi_options, {"--station", "STN", "--pad", "network.csv", "made/deep/{station}.txt"}),
        {{"LD_PRELOAD", PLATFORM_FAULTS},
         {"ASAN_OPTIONS", "verify_asan_link_order=0"},
         {"PLATFORM_FAULT_SIGNAL_AT_FFLUSH", std::to_string(SIGTERM)}});
    EXPECT_EQ(split.signal, SIGTERM) << split.err;
    EXPECT_FALSE(fs::exists(folder / "made"));

    // A hangup that whoever started the run ignores (nohup) stays ignored.
    testsupport::ProcessOptions nohup;
    nohup.working_folder = folder.path();
    // The shell ignores SIGHUP and then execs mkseries. The run must keep that disposition and
    // finish, with status 0 and old.txt now holding the new series.
    nohup.arguments = with({"-c", "trap '' HUP; exec \"$0\" \"$@\"", MKSERIES_BINARY}, arguments);
    nohup.environment = {{"LD_PRELOAD", PLATFORM_FAULTS},
                         {"ASAN_OPTIONS", "verify_asan_link_order=0"},
                         {"PLATFORM_FAULT_SIGNAL_AT_FFLUSH", std::to_string(SIGHUP)}};
    const auto ignored = testsupport::run_process("/bin/sh", "", nohup);
    EXPECT_EQ(ignored.exit_status, 0) << ignored.err;
    EXPECT_EQ(read_file(folder / "old.txt"), read_file(fixture("knmi_348.series")));
}

// A rename that fails puts back every file replaced before it; when that
// fails too, the state of every file is listed and the backups stay.
TEST_F(MkseriesRun, CommitIsAllOrNone) {
    copy_fixtures({"network.csv"});
    const auto arguments = with(knmi_options, {"--station", "STN", "--pad", "--coverage",
                                               "coverage.csv", "network.csv", "new/{station}.txt"});
    const auto reset = [&] {
        fs::remove_all(folder / "new");
        write_file(folder / "coverage.csv", "the previous coverage\n");
    };
    const std::vector<std::pair<std::string, std::string>> faults{
        {"LD_PRELOAD", PLATFORM_FAULTS}, {"ASAN_OPTIONS", "verify_asan_link_order=0"}};

    reset();
    auto failing = faults;
    // The staged coverage is written as coverage.csv.new~, and this rename fails.
    failing.emplace_back("PLATFORM_FAULT_RENAME_FROM", "coverage.csv.new~");
    const auto put_back = run(arguments, failing);
    EXPECT_EQ(put_back.exit_status, 1);
    EXPECT_EQ(put_back.err,
              "mkseries: cannot write coverage.csv: Operation not permitted; put back the 2 files "
              "replaced before it\n");
    EXPECT_EQ(read_file(folder / "coverage.csv"), "the previous coverage\n");
    EXPECT_FALSE(fs::exists(folder / "new")) << "the folder made for the series";
    EXPECT_EQ(staging_left(), std::vector<std::string>{});

    // The old file is kept under its backup name when it cannot be put back.
    reset();
    // Both the staged coverage's rename and the one restoring 260.txt's backup fail, so the old
    // 260.txt stays under its backup name and the message lists each file's state.
    failing.back().second = "coverage.csv.new~|260.txt.old~";
    fs::create_directory(folder / "new");
    write_file(folder / "new/260.txt", "the previous series\n");
    const auto stuck = run(arguments, failing);
    EXPECT_EQ(stuck.exit_status, 1);
    const auto lines = lines_of(stuck.err);
    ASSERT_EQ(lines.size(), 4u) << stuck.err;
    EXPECT_EQ(lines[0],
              "mkseries: cannot write coverage.csv: Operation not permitted; putting back the "
              "files replaced before it failed, the files now are:");
    // Only the start of the line is checked; the backup's name is then taken from the line itself.
    EXPECT_EQ(lines[1].rfind("  new/260.txt: new, the old one kept as new/260.txt.old~", 0), 0u)
        << lines[1];
    EXPECT_EQ(lines[2], "  new/348.txt: old");
    EXPECT_EQ(lines[3], "  coverage.csv: old");
    const auto backup = lines[1].substr(lines[1].find("new/260.txt.old~"));
    EXPECT_EQ(read_file(folder / backup), "the previous series\n");
    // 348.txt had no old file, so putting it back leaves no file at all.
    EXPECT_FALSE(fs::exists(folder / "new/348.txt"));
    EXPECT_EQ(read_file(folder / "coverage.csv"), "the previous coverage\n");
}

// A signal that comes during the renames waits for them: every file is new,
// the summary tells what was written and that the run was interrupted after
// the commit, and the run ends by the signal.
TEST_F(MkseriesRun, ASignalDuringTheRenamesWaitsForThem) {
    copy_fixtures({"network.csv"});
    const auto arguments = with(knmi_options, {"--station", "STN", "--pad", "--coverage",
                                               "coverage.csv", "network.csv", "new/{station}.txt"});
    const auto done = run(arguments);
    ASSERT_EQ(done.exit_status, 0) << done.err;
    const std::string series = read_file(folder / "new/260.txt");
    const std::string coverage = read_file(folder / "coverage.csv");
    for (const auto& [signal_number, name] : std::vector<std::pair<int, std::string>>{
             {SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}}) {
        fs::remove_all(folder / "new");
        write_file(folder / "coverage.csv", "the previous coverage\n");
        const auto interrupted =
            run(arguments, {{"LD_PRELOAD", PLATFORM_FAULTS},
                            {"ASAN_OPTIONS", "verify_asan_link_order=0"},
                            {"PLATFORM_FAULT_SIGNAL_AT_RENAME", std::to_string(signal_number)}});
        EXPECT_EQ(interrupted.signal, signal_number) << interrupted.exit_status;
        EXPECT_EQ(interrupted.err, done.err + "mkseries: interrupted by " + name +
                                       " after the commit: every file above is written; the run "
                                       "ends by the signal\n");
        EXPECT_EQ(read_file(folder / "new/260.txt"), series) << name;
        EXPECT_EQ(read_file(folder / "coverage.csv"), coverage) << name;
        EXPECT_EQ(staging_left(), std::vector<std::string>{}) << name;
    }
}

// One bad station is skipped with its reason; the others are written and
// listed in the manifest, and the run ends with status 3.
TEST_F(MkseriesRun, AStationAtFaultSkipsOnlyItself) {
    const std::string good = "STN,YYYYMMDD,TX,TN,UG\n260,19910101,52,21,87\n260,19911231,1,2,3\n";
    // A 250-character name: "s/" + 250 + ".txt" is 256 characters, past the 255 the programs take,
    // and the 254 of its bare name passes that limit but not while the file is written under its
    // staging name.
    const std::string long_station(250, 's');
    struct Case {
        const char* what;
        std::string rows;  // of station 270, or another
        std::string output;
        std::string skipped;  // the line of the summary
    };
    for (const Case& c : std::vector<Case>{
             {"a date twice with different values",
              "270,19910101,1,2,3\n270,19911231,1,2,3\n270,19910101,4,5,6\n", "{station}.txt",
              "  station 270: in.csv:4,6: the date 1991-01-01 of station \"270\" occurs twice "
              "with different values"},
             {"no such date", "270,19910101,1,2,3\n270,19910230,1,2,3\n", "{station}.txt",
              "  station 270: in.csv:5: \"19910230\" is not a date: \"270,19910230,1,2,3\" "
              "(dates are written YYYYMMDD or YYYY-MM-DD, or as year, month and day with --date "
              "Y,M,D)"},
             {"too few fields", "270,19910101,1,2\n", "{station}.txt",
              "  station 270: in.csv:4: 4 fields where 5 are needed: \"270,19910101,1,2\""},
             {"no number", "270,19910101,1,2,3\n270,19911231,1,2,3%\n", "{station}.txt",
              "  station 270: in.csv:5: \"3%\" in UG is neither a number nor a missing value: "
              "\"270,19911231,1,2,3%\""},
             {"no whole year", "270,19910102,1,2,3\n270,19911231,1,2,3\n", "{station}.txt",
              "  station 270: in.csv, station 270: 1991-01-02 to 1991-12-31 holds no whole year "
              "(--pad keeps partial years)"},
             {"a name the dialog reads otherwise", "'x,19910101,1,2,3\n'x,19911231,1,2,3\n",
              "{station}.txt",
              "  station 'x: the programs' dialog cannot take the name \"'x.txt\" as written"},
             {"a name leaving its folder", "../x,19910101,1,2,3\n", "{station}.txt",
              "  station ../x: in.csv:4: the station \"../x\" cannot name a file: no / or \\, no "
              ".., no control characters"},
             {"a name too long for the programs",
              long_station + ",19910101,1,2,3\n" + long_station + ",19911231,1,2,3\n",
              "s/{station}.txt",
              "  station " + long_station + ": the name \"s/" + long_station +
                  ".txt\" is longer than the 255 characters the programs take"},
             {"a name too long with the staging suffix",
              long_station + ",19910101,1,2,3\n" + long_station + ",19911231,1,2,3\n",
              "{station}.txt",
              "  station " + long_station + ": the name \"" + long_station +
                  ".txt\" has a part longer than the 255 characters its file system takes "
                  "while it is written"},
             {"a station longer than any name, known by its start",
              std::string(300, 's') + ",19910101,1,2,3\n" + std::string(300, 's') +
                  ",19911231,1,2,3\n",
              "{station}.txt",
              "  station " + std::string(40, 's') +
                  "... (300 characters): in.csv:4: the station is longer than the 255 characters "
                  "the programs take of a name"},
         }) {
        fs::remove_all(folder.path());
        fs::create_directory(folder.path());
        write_file(folder / "in.csv", good + c.rows);
        const auto result =
            run(with(knmi_options, {"--station", "STN", "--manifest", "m.tsv", "--reports",
                                    "r/{station}.txt", "in.csv", c.output}));
        EXPECT_EQ(result.exit_status, 3) << c.what << ": " << result.err;
        const auto lines = lines_of(result.err);
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            "skipped 1 station (nothing written for "
                            "them; status 3):"),
                  lines.end())
            << c.what << ":\n"
            << result.err;
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.skipped), lines.end()) << c.what << ":\n"
                                                                                 << result.err;
        const std::string series = with_station_name(c.output, "260");
        // The manifest names only the station that was written.
        EXPECT_EQ(read_file(folder / "m.tsv"), series + "\t1991\tr/260.txt\t260\n") << c.what;
        EXPECT_EQ(lines_of(read_file(folder / series)).front(), "5.2 2.1 87") << c.what;
        // For the "s/" output the fourth entry is the folder s rather than a file.
        EXPECT_EQ(folder.entries().size(), 4u)
            << c.what << ": only in.csv, m.tsv, r and the series";
    }

    // A long station whose names fit; a day twice with the same values.
    const std::string fits(240, 'f');
    write_file(folder / "in.csv", good + fits + ",19910101,1,2,3\n" + fits +
                                      ",19911231,1,2,3\n260,19910101, 52,21.0,87\n");
    const auto result = run(with(knmi_options, {"--station", "STN", "in.csv", "{station}.txt"}));
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_TRUE(fs::exists(folder / (fits + ".txt")));
    EXPECT_NE(result.err.find("rows repeated:         1 (a day again with the same values: "
                              "taken once)\n"),
              std::string::npos)
        << result.err;
}

// The years kept: whole ones within --from and --to, partial ones too with
// --pad; a station with no whole year there is skipped.
TEST_F(MkseriesRun, KeepsTheYearsAskedFor) {
    std::string table = "STN,YYYYMMDD,TX,TN,UG\n";
    for (int year = 1989; year <= 1993; ++year)
        for (const char* day : {"0101", "1231"})
            table += "260," + std::to_string(year) + day + ",1,2,3\n";
    table += "260,19940101,1,2,3\n270,19920601,1,2,3\n270,19931231,1,2,3\n";
    write_file(folder / "in.csv", table);
    struct Case {
        std::vector<std::string> more;
        std::size_t days;
        std::string first_day;
    };
    for (const Case& c : std::vector<Case>{
             {{"--from", "1990", "--to", "1992"}, 365 + 365 + 366, "1990-01-01"},
             {{"--from", "1993"}, 365, "1993-01-01"},
             {{"--to", "1990"}, 365 + 365, "1989-01-01"},
             {{"--from", "1993", "--pad"}, 365 + 365, "1993-01-01"},
             {{"--from", "1992", "--to", "1992", "--pad"}, 366, "1992-01-01"},
         }) {
        const auto result =
            run(with(knmi_options, with(c.more, {"--station", "STN", "in.csv", "{station}.txt"})));
        const auto lines = lines_of(read_file(folder / "260.txt"));
        EXPECT_EQ(lines.size(), c.days) << result.err;
        EXPECT_NE(result.err.find("station 260: 260.txt, " + std::to_string(c.days) +
                                  " days, first year " + c.first_day.substr(0, 4)),
                  std::string::npos)
            << result.err;
    }
    // Within 1990 to 1992 station 270 holds only 1 June 1992, no whole year, so it is skipped and
    // the run ends with status 3.
    const auto skipped = run(with(knmi_options, {"--from", "1990", "--to", "1992", "--station",
                                                 "STN", "in.csv", "{station}.txt"}));
    EXPECT_EQ(skipped.exit_status, 3);
    EXPECT_NE(skipped.err.find("  station 270: in.csv, station 270: 1992-06-01 to 1992-06-01 "
                               "holds no whole year in 1990 to 1992 (--pad keeps partial years)\n"),
              std::string::npos)
        << skipped.err;
}

// What a one-station summary warns of, on each station's line; flags and
// missing marks as listed, blanks around them aside.
TEST_F(MkseriesRun, WarnsPerStationAndReadsListsAsWritten) {
    write_file(folder / "in.csv",
               "STN,YYYYMMDD,TX,TN,UG,Q\n260,19910101,1010,21,0.85,0\n260,19911231,1,2,0.9,1\n"
               "270,19910101,52,21,87,\n270,19911231,1,2,3,0\n");
    const auto warned = run(with(knmi_options, {"--station", "STN", "in.csv", "{station}.txt"}));
    EXPECT_EQ(warned.exit_status, 0) << warned.err;
    EXPECT_NE(warned.err.find("station 260: 260.txt, 365 days, first year 1991, months short of "
                              "the rule: TX: 12, TN: 12, UG: 12; warning: outside the range: TX: "
                              "1 (check --columns and --scale); TX looks like degrees Fahrenheit "
                              "(the warmest calendar month's mean is 101.0): the programs take "
                              "degrees Celsius (--units F); UG is never above 1: a fraction? "
                              "(--units ...,fraction)\n"),
              std::string::npos)
        << warned.err;
    EXPECT_NE(warned.err.find("station 270: 270.txt, 365 days, first year 1991, months short of "
                              "the rule: TX: 12, TN: 12, UG: 12\n"),
              std::string::npos)
        << warned.err;

    struct Case {
        std::vector<std::string> lists;
        const char *first_270, *last_260;  // lines of the series
        const char* summary;
    };
    // Blanks around the listed flags are dropped, and an empty item stands for a blank flag. With
    // "0, 1", 270's first row (blank flag) is rejected and 260's last row (flag 1) is kept. With
    // ",0" it is the other way round.
    for (const Case& c : std::vector<Case>{
             {{"--accept", "0, 1"}, "-999 -999 -999", "0.1 0.2 0.9", "flags accepted: 0,1)"},
             {{"--accept", ",0"}, "5.2 2.1 87", "-999 -999 -999", "flags accepted: (blank),0)"},
         }) {
        const auto result = run(with(
            knmi_options,
            with(c.lists, {"--flags", "Q,Q,Q", "--station", "STN", "in.csv", "{station}.txt"})));
        EXPECT_EQ(lines_of(read_file(folder / "270.txt")).front(), c.first_270) << result.err;
        EXPECT_EQ(lines_of(read_file(folder / "260.txt")).back(), c.last_260) << result.err;
        EXPECT_NE(result.err.find(c.summary), std::string::npos) << result.err;
    }
    // A missing mark listed as " 3" matches the humidity 3 of 270's last day.
    const auto missing = run(
        with(knmi_options, {"--missing", "NA, 3", "--station", "STN", "in.csv", "{station}.txt"}));
    EXPECT_EQ(lines_of(read_file(folder / "270.txt")).back(), "0.1 0.2 -999");
}

// Standard error closed by its reader once the files are in place changes
// nothing: the files are written and the status is that of the run.
TEST_F(MkseriesRun, AReaderGoneFromStandardErrorEndsNothing) {
    copy_fixtures({"network.csv"});
    testsupport::ProcessOptions options;
    options.working_folder = folder.path();
    options.arguments =
        with({"-c", "{ \"$0\" \"$@\"; echo $? > status; } 2>&1 | true", MKSERIES_BINARY},
             with(knmi_options, {"--station", "STN", "--pad", "network.csv", "{station}.txt"}));
    const auto result = testsupport::run_process("/bin/sh", "", options);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(read_file(folder / "status"), "0\n");
    EXPECT_TRUE(fs::exists(folder / "260.txt"));
    EXPECT_TRUE(fs::exists(folder / "348.txt"));
}

// A year of days of one station, every day the same values.
std::string year_of_rows(const std::string& station, const std::string& values) {
    std::string rows;
    for (chrono::sys_days day = chrono::year{1991} / 1 / 1; day <= chrono::year{1991} / 12 / 31;
         day += chrono::days{1})
        rows += station + "," + iso_date(day).erase(7, 1).erase(4, 1) + "," + values + "\n";
    return rows;
}

// A column that looks like another unit is written only when --scale or
// --units confirmed it; without, nothing is written and the message names
// the column, the option that converts and the one that confirms. A station
// of a split with such a column is skipped alone.
TEST_F(MkseriesRun, UnitsThatLookWrongMustBeConfirmed) {
    const std::string header = "STN,DATE,TX,TN,UG\n";
    const std::string fahrenheit = year_of_rows("1", "95,70,80");
    const std::string tenths = year_of_rows("1", "352,-153,80");
    const std::string fraction = year_of_rows("1", "25,15,0.8");
    const std::string fahrenheit_evidence =
        "TX looks like degrees Fahrenheit (the warmest calendar month's mean is 95.0, 365 of 365 "
        "values are above 40; its values, 95.0 to 95.0, are 35.0 to 35.0 degrees Celsius in "
        "Fahrenheit, 9.5 to 9.5 in tenths), less likely tenths of a degree (365 of 365 values "
        "are beyond +-60); TN looks like degrees Fahrenheit (the warmest calendar month's mean is "
        "70.0, 365 of 365 values are above 40; its values, 70.0 to 70.0, are 21.1 to 21.1 "
        "degrees Celsius in Fahrenheit, 7.0 to 7.0 in tenths), less likely tenths of a degree "
        "(365 of 365 values are beyond +-60)";
    struct Case {
        const char* what;
        std::string rows;
        std::vector<std::string> options;
        int status;
        std::string message;  // the refusal; empty when written
    };
    for (const Case& c : std::vector<Case>{
             {"degrees Fahrenheit",
              fahrenheit,
              {},
              1,
              fahrenheit_evidence +
                  ": give --units F,F,% to convert, or --units C,C,% to take the values as they "
                  "are"},
             {"degrees Fahrenheit converted", fahrenheit, {"--units", "F,F,%"}, 0, ""},
             {"degrees Fahrenheit confirmed as they are", fahrenheit, {"--units", "C,C,%"}, 0, ""},
             {"tenths",
              tenths,
              {},
              1,
              "TX looks like tenths of a degree (365 of 365 values are beyond +-60; the highest, "
              "352.0, would be 177.8 degrees Celsius in Fahrenheit), less likely degrees "
              "Fahrenheit (the warmest calendar month's mean is 352.0, 365 of 365 values are "
              "above 40); TN looks like tenths of a degree (365 of 365 values are beyond +-60): "
              "give --scale 0.1,0.1,1 to convert, or --units C,C,% to take the values as they "
              "are"},
             {"tenths scaled", tenths, {"--scale", "0.1,0.1,1"}, 0, ""},
             {"tenths confirmed by a scale", tenths, {"--scale", "1,1,1"}, 0, ""},
             {"a fraction",
              fraction,
              {},
              1,
              "UG is never above 1: give --units C,C,fraction to convert, or --units C,C,% to "
              "take the values as they are"},
             {"a fraction scaled", fraction, {"--scale", "1,1,100"}, 0, ""},
         }) {
        write_file(folder / "in.csv", header + c.rows);
        fs::remove(folder / "out.txt");
        // The options of the case come before the input and OUTPUT.
        const auto result = run(with({"--date", "DATE", "--columns", "TX,TN,UG"},
                                     with(c.options, {"in.csv", "out.txt"})));
        EXPECT_EQ(result.exit_status, c.status) << c.what << ": " << result.err;
        // The series exists exactly when no refusal is expected.
        EXPECT_EQ(fs::exists(folder / "out.txt"), c.message.empty()) << c.what;
        if (!c.message.empty()) {
            EXPECT_EQ(result.err, "mkseries: " + c.message + "\n") << c.what;
        }
    }

    // GHCN-Daily's temperatures are documented as tenths: for a sum, which
    // takes no unit from the archive, the scale offered covers every one.
    copy_fixtures({"USW00000260.dly"});
    fs::remove(folder / "out.txt");
    // The sum TMAX+TMIN takes no unit from the archive, yet the scale offered is 0.1 for each of
    // the three columns. Only the message's start and end are checked.
    const auto dly = run({"--format", "ghcn-dly", "--columns", "TMAX+TMIN,TMIN,RHAV", "--pad",
                          "USW00000260.dly", "out.txt"});
    EXPECT_EQ(dly.exit_status, 1);
    EXPECT_EQ(dly.err.rfind("mkseries: GHCN-Daily gives temperatures in tenths of a degree; "
                            "TMAX+TMIN looks like ",
                            0),
              0u)
        << dly.err;
    EXPECT_TRUE(
        dly.err.ends_with(": give --scale 0.1,0.1,1 to convert, or --units C,C,% to take "
                          "the values as they are\n"))
        << dly.err;
    EXPECT_FALSE(fs::exists(folder / "out.txt"));

    // Judged per station: the one in Fahrenheit is skipped, the other written.
    write_file(folder / "in.csv",
               header + year_of_rows("260", "21.5,11,85") + year_of_rows("270", "95,70,80"));
    // In a split each station is judged alone: 270 in Fahrenheit is skipped, 260 is written, and
    // the status is 3.
    const auto split = run(
        {"--date", "DATE", "--columns", "TX,TN,UG", "--station", "STN", "in.csv", "{station}.txt"});
    EXPECT_EQ(split.exit_status, 3) << split.err;
    EXPECT_TRUE(fs::exists(folder / "260.txt"));
    EXPECT_FALSE(fs::exists(folder / "270.txt"));
    EXPECT_NE(split.err.find("  station 270: TX looks like degrees Fahrenheit ("),
              std::string::npos)
        << split.err;
}

// A value longer than the programs read of one is refused where it stands,
// by line and column, without taking many times its length in memory: in a
// split the station alone, in a run of one station the run.
TEST_F(MkseriesRun, RefusesAValueTheProgramsCannotRead) {
    const std::string header = "STN,YYYYMMDD,TX,TN,UG\n";
    // NOLINTNEXTLINE(bugprone-string-constructor): far longer than a value may be, on purpose
    const std::string huge(20'000'000, '7');
    write_file(folder / "in.csv", header + "260,19910101," + huge + ",2,80\n260,19911231,1,2,80\n" +
                                      "270,19910101,1,2,80\n270,19911231,1,2,80\n");
    const std::string reason =
        "in.csv:2: the value in TX is 20000000 characters long, more than "
        "the 2048 the programs read of a value: \"260,19910101," +
        huge.substr(0, 27) + "...\", 20000018 characters";
    const auto split =
        run(with(knmi_options, {"--station", "STN", "--pad", "in.csv", "{station}.txt"}));
    EXPECT_EQ(split.exit_status, 3);
    EXPECT_NE(split.err.find("  station 260: " + reason + "\n"), std::string::npos) << split.err;
    EXPECT_FALSE(fs::exists(folder / "260.txt"));
    EXPECT_TRUE(fs::exists(folder / "270.txt"));

    // 2049 characters are one past the limit, and in a run of one station the run itself fails
    // with status 1.
    write_file(folder / "in.csv",
               header + "260,19910101," + huge.substr(0, 2049) + ",2,80\n260,19911231,1,2,80\n");
    const auto single = run(with(knmi_options, {"--pad", "in.csv", "out.txt"}));
    EXPECT_EQ(single.exit_status, 1);
    EXPECT_EQ(single.err.rfind("mkseries: in.csv:2: the value in TX is 2049 characters long", 0),
              0u)
        << single.err;
    EXPECT_FALSE(fs::exists(folder / "out.txt"));

    // A sum or a scale that lengthens a value the table holds within the
    // limit is refused as the series would hold it.
    write_file(folder / "in.csv",
               header + "260,19910101," + huge.substr(0, 2048) + ",2,80\n260,19911231,1,2,80\n");
    const auto scaled = run(with(knmi_options, {"--pad", "in.csv", "out.txt"}));
    EXPECT_EQ(scaled.exit_status, 1);
    EXPECT_EQ(scaled.err,
              "mkseries: the value of TX on 1991-01-01 is 2049 characters long, more "
              "than the 2048 the programs read of a value\n");
}

// A January that lost six days apart breaks the usual rule and meets the
// WMO one; the coverage file keys the month by the station, as the
// network table does.
TEST_F(MkseriesRun, RuleChosenForTheSummaryAndTheCoverage) {
    std::string table = "STN,YYYYMMDD,TX,TN,UG\n";
    for (chrono::sys_days day = chrono::year{1991} / 1 / 1; day <= chrono::year{1991} / 12 / 31;
         day += chrono::days{1}) {
        const chrono::year_month_day date{day};
        const unsigned d = static_cast<unsigned>(date.day());
        // Leaves out 2, 4, 6, 8, 10 and 12 January.
        if (date.month() == chrono::January && d <= 12 && d % 2 == 0) continue;
        // The values 150 and 50 scale to 15 and 5, in range and in degrees Celsius, so no unit
        // check interferes.
        table += "260," + iso_date(date).erase(7, 1).erase(4, 1) + ",150,50,80\n";
    }
    write_file(folder / "in.csv", table);
    fs::create_directory(folder / "s");
    struct Case {
        std::vector<std::string> options;
        const char *rule_text, *january;
    };
    for (const Case& c : std::vector<Case>{
             {{}, "at most 5 days missing, at most 3 in a row", "no"},
             {{"--rule", "5/3"}, "at most 5 days missing, at most 3 in a row", "no"},
             {{"--rule", "10/4"}, "at most 10 days missing, at most 4 in a row", "yes"},
         }) {
        for (const bool split : {false, true}) {
            const auto result =
                run(with(knmi_options,
                         with(c.options,
                              split ? std::vector<std::string>{"--station", "STN", "--coverage",
                                                               "c.csv", "in.csv", "s/{station}.txt"}
                                    : std::vector<std::string>{"--coverage", "c.csv", "in.csv",
                                                               "s/260.txt"})));
            ASSERT_EQ(result.exit_status, 0) << result.err;
            // The summary's count of short months is checked on the single run only.
            if (!split) {
                EXPECT_NE(result.err.find(std::string("months short of the completeness rule (") +
                                          c.rule_text + "):\n                       TX: " +
                                          (c.january == std::string("no") ? "1" : "0")),
                          std::string::npos)
                    << result.err;
            }
            const auto coverage = lines_of(read_file(folder / "c.csv"), "\r\n");
            ASSERT_EQ(coverage.size(), 1u + 12 * 3);
            // January's TX: 31 days, 6 missing, a longest run of 1, and the verdict of the chosen
            // rule.
            EXPECT_EQ(coverage[1], std::string("260,1991,1,TX,31,6,1,") + c.january);
            EXPECT_EQ(coverage[4], "260,1991,2,TX,28,0,0,yes");
        }
    }
    for (const char* rule : {"7/2", "10/3", "", "5/3 "}) {
        const auto result = run(with(knmi_options, {"--rule", rule, "in.csv", "out.txt"}));
        EXPECT_EQ(result.exit_status, 2) << rule;
        EXPECT_EQ(result.err,
                  "mkseries: --rule takes 5/3 or 10/4, not \"" + std::string(rule) + "\"\n");
        EXPECT_FALSE(fs::exists(folder / "out.txt"));
    }
}

// Each argument list is refused with status 2 and writes nothing: no --date, one column where
// three are needed, a two-part date, a scale that is not a number, too few scales, no input, an
// unknown option, and a sum with no second addend. --version prints "mkseries " and more on
// standard output.
TEST_F(MkseriesRun, UsageErrorsExitWithTwo) {
    write_file(folder / "in.csv", read_file(fixture("knmi_348.csv")));
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"in.csv", "out.txt"},
             {"--date", "YYYYMMDD", "--columns", "TX", "in.csv", "out.txt"},
             {"--date", "A,B", "--columns", "TX,TN", "in.csv", "out.txt"},
             with(knmi_options, {"--scale", "0.1,x,1", "in.csv", "out.txt"}),
             {"--date", "YYYYMMDD", "--columns", "TX,TN", "--scale", "0.1", "in.csv", "out.txt"},
             with(knmi_options, {"out.txt"}),
             with(knmi_options, {"--element", "STN", "in.csv", "out.txt"}),
             with(knmi_options, {"--columns", "TX+,TN,UG", "in.csv", "out.txt"}),
         }) {
        const auto result = run(arguments);
        EXPECT_EQ(result.exit_status, 2) << result.err;
        EXPECT_FALSE(fs::exists(folder / "out.txt"));
    }
    const auto version = run({"--version"});
    EXPECT_EQ(version.exit_status, 0);
    EXPECT_EQ(version.out.rfind("mkseries ", 0), 0u) << version.out;
}

// The dated version of the bundled example, through mkseries and mirel,
// gives the report of the example itself.
TEST_F(MkseriesRun, MirelOnTheDatedExampleWritesTheExamplesReport) {
    // The examples folder lies beside the test sources' folder.
    const fs::path examples = fs::path(TEST_SOURCE_DIR).parent_path() / "examples";
    const fs::path root = folder.path();
    fs::create_directories(root / "from-table" / "tmp");
    fs::create_directories(root / "as-bundled" / "tmp");
    write_file(root / "as-bundled/series.txt",
               read_file(examples / "cabauw_1991-2020_tmax_tmin_rh.txt"));
    const auto made = run(with(knmi_options, {(examples / "cabauw_1991-2020_dated.csv").string(),
                                              "from-table/series.txt"}));
    ASSERT_EQ(made.exit_status, 0) << made.err;
    // The summary names 1991 as the first year, the year that mirel is then given.
    EXPECT_NE(made.err.find("first year to answer:  1991 "), std::string::npos) << made.err;

    for (const char* where : {"from-table", "as-bundled"}) {
        testsupport::ProcessOptions options;
        options.working_folder = root / where;
        options.environment = {{"TMPDIR", root / where / "tmp"}};
        const auto report =
            testsupport::run_process(MIREL_BINARY, "series.txt\nreport.txt\n1991\n", options);
        EXPECT_EQ(report.exit_status, 0) << where << ": " << report.err;
    }
    const std::string expected = read_file(folder / "as-bundled/report.txt");
    EXPECT_NE(expected.find("Number of Records =        10958"), std::string::npos);
    EXPECT_EQ(read_file(folder / "from-table/report.txt"), expected);
}

}  // namespace
