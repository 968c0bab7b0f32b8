// The network table's count of real days: a small series per case, its
// NoData days placed where each completeness rule says yes or no, and the
// series' first record as the width check reads it.
#include "apps/reports/series_coverage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "apps/profiles.h"
#include "core/workflow.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using series_coverage::count_series;
using series_coverage::first_record_width;

class SeriesFile {
public:
    explicit SeriesFile(const std::string& text)
        : path_(fs::temp_directory_path() /
                ("series_coverage_" +
                 std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                 std::to_string(counter_++) + ".txt")) {
        std::ofstream(path_, std::ios::binary) << text;
    }
    ~SeriesFile() { fs::remove(path_); }
    std::string path() const { return path_.string(); }

private:
    static inline int counter_ = 0;
    fs::path path_;
};

// A dew series of `years` whole years from 2003 (2004 is a leap year), every
// value valid but the humidity of the January days of the first year that
// `missing_days` lists (1-based), which get `missing_text`; `after` is
// appended.
std::string dew_series(int years, const std::vector<int>& missing_days,
                       const std::string& missing_text = "-999", const std::string& after = "") {
    std::string text;
    int day_of_january = 0;
    for (int year = 2003; year < 2003 + years; ++year) {
        const int days = year % 4 == 0 ? 366 : 365;
        for (int d = 1; d <= days; ++d) {
            std::string humidity = "80.5";
            if (year == 2003 && d <= 31) {
                ++day_of_january;
                for (const int missing : missing_days) {
                    if (missing == day_of_january) humidity = missing_text;
                }
            }
            text += "  12.5  " + humidity + "\n";
        }
    }
    return text + after;
}

TEST(SeriesCoverage, CompletenessRulesOnJanuary) {
    struct Case {
        const char* what;
        std::vector<int> missing;
        int years_5_3;
        int years_10_4;
    };
    const Case cases[] = {
        {"none missing", {}, 2, 2},
        {"5 missing, 3 in a row", {1, 2, 3, 10, 20}, 2, 2},
        {"6 missing, 2 in a row", {1, 2, 5, 6, 10, 20}, 1, 2},
        {"4 in a row", {7, 8, 9, 10}, 1, 2},
        {"10 missing, 4 in a row", {1, 2, 3, 4, 10, 12, 14, 16, 18, 31}, 1, 2},
        {"5 in a row", {27, 28, 29, 30, 31}, 1, 1},
        {"11 missing, none in a row", {1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21}, 1, 1},
    };
    const auto& dew = apps::dew_profile();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SeriesFile file(dew_series(2, c.missing));
        const auto usual = count_series(file.path(), dew, 2003, core::usual_completeness_rule);
        const auto wmo = count_series(file.path(), dew, 2003, core::wmo_completeness_rule);
        ASSERT_TRUE(usual.coverage && wmo.coverage);
        const auto& january = usual.coverage->months[0];
        EXPECT_EQ(january.days, 62);
        EXPECT_EQ(january.valid,
                  (std::vector<std::int64_t>{62, 62 - std::int64_t(c.missing.size())}));
        EXPECT_EQ(january.years_meeting_rule, c.years_5_3);
        EXPECT_EQ(wmo.coverage->months[0].years_meeting_rule, c.years_10_4);
        // February holds the leap day; the other months are whole.
        EXPECT_EQ(usual.coverage->months[1].days, 28 + 29);
        EXPECT_EQ(usual.coverage->months[11].years_meeting_rule, 2);
    }
}

TEST(SeriesCoverage, NoDataIsTheProgramsRule) {
    // Out of range and zero humidity are missing; 100 % is not.
    const char* const missing[] = {"100.5", "0", "-0.01", "1e30", "-999"};
    for (const char* text : missing) {
        SCOPED_TRACE(text);
        const SeriesFile file(dew_series(1, {4}, text));
        const auto counted =
            count_series(file.path(), apps::dew_profile(), 2003, core::usual_completeness_rule);
        ASSERT_TRUE(counted.coverage);
        EXPECT_EQ(counted.coverage->months[0].valid[1], 30);
    }
    const SeriesFile full(dew_series(1, {4}, "100"));
    EXPECT_EQ(count_series(full.path(), apps::dew_profile(), 2003, core::usual_completeness_rule)
                  .coverage->months[0]
                  .valid[1],
              31);
}

TEST(SeriesCoverage, OnlyWholeYearsCount) {
    // 40 records after the year, all of them NoData: not in any month.
    std::string after;
    for (int d = 0; d < 40; ++d) after += "-999 -999\n";
    const SeriesFile file(dew_series(1, {}, "-999", after));
    const auto counted =
        count_series(file.path(), apps::dew_profile(), 2003, core::usual_completeness_rule);
    ASSERT_TRUE(counted.coverage);
    EXPECT_EQ(counted.coverage->months[0].valid, (std::vector<std::int64_t>{31, 31}));
    EXPECT_EQ(counted.record_count, 365 + 40);
    // Four years of 365 records from 2003 lack the leap day: no whole years.
    std::string short_text;
    for (int d = 0; d < 4 * 365; ++d) short_text += "1 50\n";
    const SeriesFile short_file(short_text);
    const auto too_short =
        count_series(short_file.path(), apps::dew_profile(), 2003, core::usual_completeness_rule);
    EXPECT_FALSE(too_short.coverage);
    EXPECT_FALSE(too_short.unreadable);
    EXPECT_EQ(too_short.record_count, 4 * 365);
}

// A report's series is counted from the first year the caller knows, or
// the report tells; without one its columns stay empty, and a series that
// cannot be counted is named.
TEST(SeriesCoverage, ReportSeriesFromTheYearKnown) {
    const std::string far = (fs::path(TEST_SOURCE_DIR) / "fixtures" / "year_12001.txt").string();
    struct Case {
        std::string what;
        std::string input;
        std::optional<std::int32_t> first_year;
        bool counted;
        bool unknown_year;
        std::string problem;
    };
    const std::vector<Case> cases{
        {"a year known", far, 12001, true, false, ""},
        {"no year known", far, std::nullopt, false, true, ""},
        {"a leap year one day short", far, 12000, false, false,
         far + ": not one whole year of records"},
        {"no series", far + ".missing", 12001, false, false,
         far + ".missing: cannot read the series"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto series = series_coverage::count_report_series(
            c.input, c.first_year, apps::mirel_profile(), core::usual_completeness_rule);
        EXPECT_EQ(series.coverage.has_value(), c.counted);
        if (series.coverage) {
            EXPECT_EQ(series.coverage->months[0].days, 31);
        }
        EXPECT_EQ(series.unknown_year, c.unknown_year);
        EXPECT_EQ(series.problem, c.problem);
    }
}

TEST(SeriesCoverage, ValueTakenOverFromTheEnd) {
    // A null before any humidity: the programs take the file's last value.
    for (const auto& [last, valid] : {std::pair{"70", 31}, std::pair{"-5", 30}}) {
        std::string text =
            "12.5,,\n" + dew_series(1, {}).substr(std::string("  12.5  80.5\n").size());
        text.replace(text.rfind("80.5"), 4, last);
        const SeriesFile file(text);
        const auto counted =
            count_series(file.path(), apps::dew_profile(), 2003, core::usual_completeness_rule);
        ASSERT_TRUE(counted.coverage);
        EXPECT_EQ(counted.coverage->months[0].valid[1], valid) << last;
    }
}

TEST(SeriesCoverage, FirstUnreadableRecord) {
    struct Case {
        std::string text;
        std::int64_t line;
        std::string reason;
    };
    const Case cases[] = {
        {"1 2 3\n4 5 6\n1O.2 5 6\n", 3, "\"1O.2\" is not a number"},
        {"1 2 3\n4,5.5.5,6\n", 2, "\"5.5.5\" is not a number"},
        {"1 2 3\r\n4 5 6\r\n7 8\r\n", 3, "the file ends inside a record, after 2 of its 3 values"},
        {"\n\n1 2 3 4 5\n6 x\n", 4, "\"x\" is not a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const SeriesFile file(c.text);
        const auto counted =
            count_series(file.path(), apps::mirel_profile(), 2001, core::usual_completeness_rule);
        ASSERT_TRUE(counted.unreadable);
        EXPECT_EQ(counted.unreadable->line, c.line);
        EXPECT_EQ(counted.unreadable->reason, c.reason);
    }
    EXPECT_FALSE(count_series("no/such/series.txt", apps::mirel_profile(), 2001,
                              core::usual_completeness_rule)
                     .opened);
}

TEST(SeriesCoverage, FirstRecordWidth) {
    struct Case {
        std::string text;
        std::int64_t line;  // 0: no width to tell
        int values;
    };
    const Case cases[] = {
        {"12.0 80.0\n1 2 3\n", 1, 2},
        {"\n   \t\n 12 3 4 \n", 3, 3},
        {"1,2,3,4\n", 1, 4},
        {"1 2 3\r\n", 1, 3},
        {"1,,3\n", 1, 3},    // a null is a value's place
        {"1 2/ 3\n", 1, 2},  // a slash ends the record's values
        {"12 x 3\n", 0, 0},  // unreadable: the program says so itself
        {"", 0, 0},
        {"\x1a\n1 2 3\n", 0, 0},  // the end-of-file mark first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const SeriesFile file(c.text);
        const auto first = first_record_width(file.path());
        if (c.line == 0) {
            EXPECT_FALSE(first);
            continue;
        }
        ASSERT_TRUE(first);
        EXPECT_EQ(first->line, c.line);
        EXPECT_EQ(first->values, c.values);
    }
}

// The programs' input and the coverage read one series whose front days take
// values over from the end of the file (the last temperature valid, the
// last humidity not): a day the coverage counts as valid keeps its value
// in the programs' series, every other day gets its quantity's period mean.
TEST(SeriesCoverage, JudgesEveryDayAsTheProgramsInputDoes) {
    const core::ProgramProfile& profile = apps::dew_profile();
    const std::vector<std::string> front{"/", ",55", "10.5/", "-999 150", "12/"};
    std::string text;
    for (const std::string& day : front) text += day + "\n";
    text += testsupport::repeat("11 70\n", core::days_per_common_year - front.size() - 1);
    text += "7.25 0\n";
    const SeriesFile file(text);

    const series_coverage::ValidDays coverage = series_coverage::valid_days(text, profile);
    ASSERT_FALSE(coverage.unreadable);
    ASSERT_EQ(coverage.days.size(), std::size_t{core::days_per_common_year});
    EXPECT_EQ(std::vector<std::uint8_t>(coverage.days.begin(), coverage.days.begin() + 5),
              (std::vector<std::uint8_t>{0b01, 0b11, 0b11, 0b00, 0b01}));

    core::RunParameters params;
    params.first_year = 1991;
    params.input_name.fill(' ');
    const std::string path = file.path();
    std::copy(path.begin(), path.end(), params.input_name.begin());
    core::DailySeries series(profile.quantities.size());
    core::NoDataCounts nodata;
    core::read_daily_input(profile, params, series, nodata);
    ASSERT_EQ(series.day_count(), coverage.days.size());

    std::vector<float> days;
    series.for_each_span(0, series.day_count(), [&](std::span<const float> some) {
        days.insert(days.end(), some.begin(), some.end());
    });
    const std::size_t count = profile.quantities.size();
    const std::size_t both_invalid = 3;  // the day holding the period means
    for (std::size_t d = 0; d < series.day_count(); ++d) {
        for (std::size_t q = 0; q < count; ++q) {
            const bool valid = (coverage.days[d] >> q & 1u) != 0;
            EXPECT_EQ(valid, days[d * count + q] != days[both_invalid * count + q])
                << "day " << d + 1 << ", quantity " << q << ": " << days[d * count + q];
        }
    }
}

}  // namespace
