// mkseries: decimal scaling, dates, the completeness rule, dated tables in
// their several forms, its errors, and a whole run from a dated table to a
// mirel report.

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apps/mkseries/coverage.h"
#include "apps/mkseries/dated_table.h"
#include "apps/mkseries/decimal.h"
#include "apps/mkseries/series.h"
#include "support/files.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;
namespace chrono = std::chrono;
using namespace mkseries;
using testsupport::read_file;
using testsupport::write_file;

fs::path fixture(const std::string& name) { return fs::path(TEST_SOURCE_DIR) / "mkseries" / name; }

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

TEST(MkseriesDecimal, ScalesInDecimal) {
    struct Case {
        const char* value;
        const char* scale;
        const char* expected;
    };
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
        ASSERT_TRUE(value && scale) << c.value << " * " << c.scale;
        EXPECT_EQ(format_decimal(multiply(*value, *scale)), c.expected)
            << c.value << " * " << c.scale;
    }
}

TEST(MkseriesDecimal, RefusesWhatIsNoNumber) {
    for (const char* text :
         {"", "-", ".", "e5", "1.2.3", "5,2", "1e", "1e+", "abc", "12a", "1e101", " 1", "0x10"})
        EXPECT_FALSE(parse_decimal(text)) << '"' << text << '"';
}

TEST(MkseriesDecimal, DecimalCommaTakesTheCommaOnly) {
    EXPECT_EQ(format_decimal(*parse_decimal("5,2", DecimalMark::comma)), "5.2");
    EXPECT_EQ(format_decimal(*parse_decimal("-0,25", DecimalMark::comma)), "-0.25");
    EXPECT_FALSE(parse_decimal("5.2", DecimalMark::comma));
}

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
    EXPECT_EQ(parse_date("1992", "2", "29"), chrono::year{1992} / 2 / 29);
    EXPECT_FALSE(parse_date("1991", "2", "29"));
    EXPECT_FALSE(parse_date("1991", "0", "1"));
    EXPECT_FALSE(parse_date("1991", "1", "x"));
    EXPECT_FALSE(parse_date("00000101"));
    EXPECT_FALSE(parse_date("-5", "1", "1"));
    EXPECT_FALSE(parse_date("10000", "1", "1"));
}

// One column over 1991, every day present except those listed (days of
// the year from 1), whose value is missing.
Series year_missing(const std::vector<int>& missing_days) {
    Series series;
    series.first_day = chrono::year{1991} / 1 / 1;
    series.column_count = 1;
    series.days.assign(365, SeriesDay{true, {std::string("1")}});
    for (int day : missing_days) series.days[static_cast<std::size_t>(day - 1)].values[0].reset();
    return series;
}

TEST(MkseriesCoverage, CompletenessRuleAtItsEdges) {
    struct Case {
        const char* what;
        std::vector<int> missing;  // days of 1991
        unsigned month;
        int missing_in_month, longest_run;
        bool meets;
    };
    const std::vector<Case> cases{
        {"5 days apart", {1, 3, 5, 7, 9}, 1, 5, 1, true},
        {"6 days apart", {1, 3, 5, 7, 9, 11}, 1, 6, 1, false},
        {"3 in a row", {10, 11, 12}, 1, 3, 3, true},
        {"4 in a row", {10, 11, 12, 13}, 1, 4, 4, false},
        {"5 with 3 in a row", {2, 3, 4, 20, 31}, 1, 5, 3, true},
        {"4 across January's end: January", {30, 31, 32, 33}, 1, 2, 2, true},
        {"4 across January's end: February", {30, 31, 32, 33}, 2, 2, 2, true},
        {"7 across January's end: January", {28, 29, 30, 31, 32, 33, 34}, 1, 4, 4, false},
        {"7 across January's end: February", {28, 29, 30, 31, 32, 33, 34}, 2, 3, 3, true},
        {"none", {}, 2, 0, 0, true},
    };
    for (const Case& c : cases) {
        const auto coverage = month_coverage(year_missing(c.missing));
        ASSERT_EQ(coverage.size(), 12u);
        const MonthCoverage& month = coverage[c.month - 1];
        EXPECT_EQ(month.month, c.month) << c.what;
        EXPECT_EQ(month.missing, c.missing_in_month) << c.what;
        EXPECT_EQ(month.longest_run, c.longest_run) << c.what;
        EXPECT_EQ(month.meets_rule, c.meets) << c.what;
    }
    EXPECT_EQ(month_coverage(year_missing({}))[1].days, 28);
}

TEST(MkseriesCoverage, AbsentDaysCountForEveryColumn) {
    Series series;
    series.first_day = chrono::year{1991} / 1 / 1;
    series.column_count = 2;
    series.days.assign(365, SeriesDay{true, {std::string("1"), std::string("2")}});
    for (int day = 1; day <= 4; ++day) series.days[static_cast<std::size_t>(day)] = SeriesDay{};
    series.days[10].values[1].reset();
    const auto coverage = month_coverage(series);
    EXPECT_EQ(coverage_csv({coverage[0], coverage[1]}, {"TG", "RH, %"}),
              "year,month,column,days,missing,longest_run,meets_rule\n"
              "1991,1,TG,31,4,4,no\n"
              "1991,1,\"RH, %\",31,5,4,no\n");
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
        SeriesDay day{true, {}};
        for (const auto& value : c.day) day.values.emplace_back(value);
        series.days.assign(365, day);
        const std::string summary =
            summary_text(series, month_coverage(series), {"TX", "TN", "UG"});
        EXPECT_NE(summary.find(c.range_line), std::string::npos) << summary;
        EXPECT_EQ(summary.find("UG is never above 1: a fraction? (--scale ...,100)\n") !=
                      std::string::npos,
                  c.fraction_hint)
            << summary;
    }
}

TableLayout knmi_layout() {
    TableLayout layout;
    layout.date_columns = {"YYYYMMDD"};
    layout.value_columns = {"TX", "TN", "UG"};
    layout.scales = {"0.1", "0.1", "1"};
    layout.missing_words = {"NA", "NaN", "-999", "-9999"};
    return layout;
}

std::string series_of(const std::string& table, const TableLayout& layout, PartialYears ends) {
    auto read = read_dated_table(table, "in.csv", layout);
    EXPECT_EQ(read.error, "");
    auto built =
        build_series(std::move(read.table.rows), layout.value_columns.size(), ends, "in.csv");
    EXPECT_EQ(built.error, "");
    return series_text(built.series);
}

// Tenths of a degree, blank fields, absent days, shuffled rows and partial
// years at both ends, against the series written by hand for it.
TEST(MkseriesTable, KnmiFileGivesTheSeriesWrittenByHand) {
    const std::string table = read_file(fixture("knmi_348.csv"));
    EXPECT_EQ(series_of(table, knmi_layout(), PartialYears::drop),
              read_file(fixture("knmi_348.series")));

    const auto padded = lines_of(series_of(table, knmi_layout(), PartialYears::pad));
    ASSERT_EQ(padded.size(), 365u + 365u + 366u);
    EXPECT_EQ(padded[0], "-999 -999 -999");
    EXPECT_EQ(padded[363], "5 0 92");
    EXPECT_EQ(padded[364], "4.5 -0.3 93");
    EXPECT_EQ(padded[365], "6.7 1.2 90");
    EXPECT_EQ(padded[730], "2 1.5 96");
    EXPECT_EQ(padded[731], "3 1 95");
    EXPECT_EQ(padded[1095], "-999 -999 -999");
}

TEST(MkseriesTable, OtherLayouts) {
    struct Case {
        const char* what;
        std::string table;
        TableLayout layout;
        std::vector<std::pair<std::size_t, std::string>> lines;  // index in the series, text
        std::size_t days;
    };
    TableLayout ymd;
    ymd.date_columns = {"1", "2", "3"};
    ymd.value_columns = {"4", "5"};
    ymd.missing_words = {"NA"};
    ymd.header = HeaderLine::absent;
    TableLayout comma;
    comma.date_columns = {"datum"};
    comma.value_columns = {"tg", "rh"};
    comma.missing_words = {"-9999"};
    comma.delimiter = Delimiter::character(';');
    comma.decimal_mark = DecimalMark::comma;
    TableLayout reordered = knmi_layout();
    reordered.value_columns = {"TN", "TX", "UG"};
    reordered.scales = {"1", "0.1", "0.01"};
    for (const Case& c : std::vector<Case>{
             {"year, month and day in blank-separated columns",
              read_file(fixture("ymd_blanks.txt")),
              ymd,
              {{0, "-2.5 -999"}, {1, "-999 -999"}, {59, "12.5 81"}, {365, "3 90"}},
              366},
             {"decimal commas, quoted and not",
              read_file(fixture("decimal_comma.csv")),
              comma,
              {{0, "-0.5 88"}, {165, "17 -999"}, {364, "4.25 91.5"}},
              365},
             {"CR LF line ends, the last line without one",
              "STN,YYYYMMDD,TX,TN,UG\r\n348,19911231,4,5,6\r\n348,19910101,1,2,3",
              knmi_layout(),
              {{0, "0.1 0.2 3"}, {364, "0.4 0.5 6"}},
              365},
             {"columns taken in the order asked for, each with its own scale",
              read_file(fixture("knmi_348.csv")),
              reordered,
              {{365, "12 6.7 0.9"}, {365 + 58, "-61 -0.4 0.85"}},
              365 + 365 + 366},
         }) {
        const auto lines = lines_of(series_of(c.table, c.layout, PartialYears::pad));
        EXPECT_EQ(lines.size(), c.days) << c.what;
        for (const auto& [index, text] : c.lines) {
            ASSERT_LT(index, lines.size()) << c.what;
            EXPECT_EQ(lines[index], text) << c.what << ", line " << index + 1;
        }
    }
}

class MkseriesRun : public ::testing::Test {
protected:
    testsupport::ProcessResult run(std::vector<std::string> arguments) {
        testsupport::ProcessOptions options;
        options.working_folder = folder.path();
        options.arguments = std::move(arguments);
        return testsupport::run_process(MKSERIES_BINARY, "", options);
    }
    testsupport::TempFolder folder{"mkseries-test"};
};

const std::vector<std::string> knmi_options{"--date",   "YYYYMMDD", "--columns",
                                            "TX,TN,UG", "--scale",  "0.1,0.1,1"};

std::vector<std::string> with(std::vector<std::string> options,
                              const std::vector<std::string>& more) {
    options.insert(options.end(), more.begin(), more.end());
    return options;
}

TEST_F(MkseriesRun, WritesTheSeriesAndSaysWhatItDid) {
    write_file(folder / "in.csv", read_file(fixture("knmi_348.csv")));
    const auto result =
        run(with(knmi_options, {"--coverage", "coverage.csv", "in.csv", "series.txt"}));
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(read_file(folder / "series.txt"), read_file(fixture("knmi_348.series")));
    EXPECT_EQ(result.err, read_file(fixture("knmi_348.summary")));
    const auto coverage = lines_of(read_file(folder / "coverage.csv"));
    ASSERT_EQ(coverage.size(), 1u + 12 * 3);
    EXPECT_EQ(coverage[1], "1991,1,TX,31,29,27,no");
    EXPECT_EQ(coverage[36], "1991,12,UG,31,31,31,no");
    EXPECT_EQ(read_file(folder / "in.csv"), read_file(fixture("knmi_348.csv")));
}

TEST_F(MkseriesRun, ErrorsNameFileLineAndTextAndLeaveNoOutput) {
    const std::string header = "STN,YYYYMMDD,TX,TN,UG\n";
    struct Case {
        const char* what;
        std::string table;
        std::string message;
    };
    for (const Case& c : std::vector<Case>{
             {"a date twice",
              header + "348,19910101,1,2,3\n348,19910102,1,2,3\n348,19910101,4,5,6\n",
              "mkseries: in.csv:2,4: the date 1991-01-01 occurs twice\n"},
             {"no such date", header + "348,19910228,1,2,3\n348,19910230,1,2,3\n",
              "mkseries: in.csv:3: \"19910230\" is not a date: \"348,19910230,1,2,3\"\n"},
             {"not a number", header + "348,19910101,1,2,3\n348,19910102,1x2,2,3\n",
              "mkseries: in.csv:3: \"1x2\" in TX is neither a number nor a missing value: "
              "\"348,19910102,1x2,2,3\"\n"},
             {"a decimal comma unasked for", header + "348,19910101,1,2,\"5,5\"\n",
              "mkseries: in.csv:2: \"5,5\" in UG is neither a number nor a missing value: "
              "\"348,19910101,1,2,\"5,5\"\"\n"},
             {"too few fields", header + "348,19910101,1,2,3\n\n348,19910102,1,2\n",
              "mkseries: in.csv:4: 4 fields where 5 are needed: \"348,19910102,1,2\"\n"},
             {"a value split by a decimal comma", header + "348,19910101,1,2,5,5\n",
              "mkseries: in.csv:2: 6 fields where the header has 5: \"348,19910101,1,2,5,5\"\n"},
             {"no such column", "STN,YYYYMMDD,TX,TG,UG\n348,19910101,1,2,3\n",
              "mkseries: in.csv:1: no column \"TN\" in the header \"STN,YYYYMMDD,TX,TG,UG\"\n"},
             {"no whole year", header + "348,19910102,1,2,3\n348,19911231,1,2,3\n",
              "mkseries: in.csv: 1991-01-02 to 1991-12-31 holds no whole year (--pad keeps partial "
              "years)\n"},
             {"nothing but a header", header, "mkseries: in.csv: no rows of data\n"},
         }) {
        write_file(folder / "in.csv", c.table);
        write_file(folder / "old.txt", "the previous series\n");
        const auto result =
            run(with(knmi_options, {"--coverage", "coverage.csv", "in.csv", "old.txt"}));
        EXPECT_EQ(result.exit_status, 1) << c.what;
        EXPECT_EQ(result.err, c.message) << c.what;
        EXPECT_EQ(read_file(folder / "old.txt"), "the previous series\n") << c.what;
        EXPECT_EQ(read_file(folder / "in.csv"), c.table) << c.what;
        EXPECT_EQ(folder.entries().size(), 2u) << c.what << ": a file left behind";
    }
    const auto absent = run(with(knmi_options, {"absent.csv", "old.txt"}));
    EXPECT_EQ(absent.exit_status, 1);
    EXPECT_EQ(absent.err, "mkseries: cannot read absent.csv: No such file or directory\n");
}

TEST_F(MkseriesRun, RefusesAnOutputThatIsTheInput) {
    const std::string table = read_file(fixture("knmi_348.csv"));
    write_file(folder / "in.csv", table);
    fs::create_hard_link(folder / "in.csv", folder / "link.csv");
    fs::create_directory(folder / "sub");
    for (const std::string output : {"in.csv", "link.csv", "./sub/../in.csv"}) {
        const auto result = run(with(knmi_options, {"in.csv", output}));
        EXPECT_EQ(result.exit_status, 1) << output;
        EXPECT_EQ(result.err,
                  "mkseries: OUTPUT " + output + " is the input file; choose another name\n");
        EXPECT_EQ(read_file(folder / "in.csv"), table) << output;
    }
    const auto result = run(with(knmi_options, {"--coverage", "in.csv", "in.csv", "series.txt"}));
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_FALSE(fs::exists(folder / "series.txt"));
}

TEST_F(MkseriesRun, UsageErrorsExitWithTwo) {
    write_file(folder / "in.csv", read_file(fixture("knmi_348.csv")));
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"in.csv", "out.txt"},
             {"--date", "YYYYMMDD", "--columns", "TX", "in.csv", "out.txt"},
             {"--date", "A,B", "--columns", "TX,TN", "in.csv", "out.txt"},
             with(knmi_options, {"--scale", "0.1,x,1", "in.csv", "out.txt"}),
             {"--date", "YYYYMMDD", "--columns", "TX,TN", "--scale", "0.1", "in.csv", "out.txt"},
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
    const fs::path examples = fs::path(TEST_SOURCE_DIR).parent_path() / "examples";
    const fs::path root = folder.path();
    fs::create_directories(root / "from-table" / "tmp");
    fs::create_directories(root / "as-bundled" / "tmp");
    write_file(root / "as-bundled/series.txt",
               read_file(examples / "cabauw_1991-2020_tmax_tmin_rh.txt"));
    const auto made = run(with(knmi_options, {(examples / "cabauw_1991-2020_dated.csv").string(),
                                              "from-table/series.txt"}));
    ASSERT_EQ(made.exit_status, 0) << made.err;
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
