// The monthly series of every year: the means over valid days, the counts
// and the rule on small series, the whole years the programs take, and
// each year of a bundled series against the report the program writes for
// that year alone.
#include "apps/run-stations/monthly_series.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "apps/profiles.h"
#include "apps/reports/report_reader.h"
#include "support/files.h"
#include "support/process.h"
#include "support/run_folder.h"
#include "support/series_days.h"

namespace {

using monthly_series::Accumulator;
using monthly_series::Series;

// Feeds each day of the text to an Accumulator and expects that every line parses. finish() gives
// nothing where the program would fail.
std::optional<Series> series_of(
    const core::ProgramProfile& profile, const std::string& text, std::int32_t first_year,
    const core::CompletenessRule& rule = core::usual_completeness_rule) {
    Accumulator accumulator(profile, first_year, rule);
    EXPECT_TRUE(
        testsupport::for_each_day(text, profile, [&](auto day) { accumulator.add_day(day); }));
    return accumulator.finish();
}

// The table's rows of a series, without the header, split at commas.
std::vector<std::vector<std::string>> table_rows(const core::ProgramProfile& profile,
                                                 const Series& series) {
    // Row 0 of the table is the header and is skipped. Each row starts with one empty field that
    // the first characters go into, and every comma opens the next field; quoting is not handled.
    std::vector<std::vector<std::string>> rows;
    const auto lines =
        testsupport::lines_of(monthly_series::monthly_table(profile, {{"s", series}}), "\r\n");
    for (std::size_t l = 1; l < lines.size(); ++l) {
        std::vector<std::string>& fields = rows.emplace_back(1);
        for (const char c : lines[l]) {
            if (c == ',') {
                fields.emplace_back();
            } else {
                fields.back() += c;
            }
        }
    }
    return rows;
}

TEST(MonthlySeries, JanuaryOfADewSeriesByItsInvalidDays) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, std::string>> days;  // January day, its record
        // station,year,month,tmp,hmd,dewpt,valid_tmp,valid_hmd,valid_dewpt,days,meets_rule
        std::string row;
    };
    const Case cases[] = {
        {"every day valid", {}, "s,2003,1,12.50,80.50,9.20,31,31,31,31,1"},
        {"NoData is left out, not filled",
         {{3, "12.5 -999"}, {9, "-999 80.5"}},
         "s,2003,1,12.50,80.50,9.20,30,30,29,31,1"},
        {"the mean is over the valid days",
         {{1, "40.0 80.5"}, {2, "101 80.5"}},
         "s,2003,1,13.42,80.50,10.09,30,31,30,31,1"},
        {"four missing days in a row fail the rule: no means, the counts kept",
         {{10, "12.5 0"}, {11, "12.5 0"}, {12, "12.5 0"}, {13, "12.5 0"}},
         "s,2003,1,,,,31,27,27,31,0"},
        {"a humidity the record holds as 0.00 is not valid",
         {{5, "12.5 0.004"}},
         "s,2003,1,12.50,80.50,9.20,31,30,30,31,1"},
        {"a temperature the record cannot hold is not valid",
         {{5, "-99.996 80.5"}},
         "s,2003,1,12.50,80.50,9.20,30,31,30,31,1"},
    };
    const auto& dew = apps::dew_profile();
    for (const Case& test : cases) {
        // 2003 is not a leap year, so 365 lines.
        std::vector<std::string> lines(365, "12.5 80.5");
        for (const auto& [day, record] : test.days)
            lines[static_cast<std::size_t>(day - 1)] = record;
        std::string text;
        for (const std::string& line : lines) text += line + "\n";
        const auto series = series_of(dew, text, 2003);
        ASSERT_TRUE(series) << test.what;
        const auto rows = table_rows(dew, *series);
        ASSERT_EQ(rows.size(), 12u) << test.what;
        std::string row;
        for (const std::string& field : rows[0]) row += (row.empty() ? "" : ",") + field;
        EXPECT_EQ(row, test.row) << test.what;
    }
}

// 364 days make no whole year and give no months, and 366 days in 2003 give 12 months with the
// extra day ignored. 2003 to 2006 hold 1461 days because 2004 is a leap year, so 1460 fails. 1900
// is not a leap year, so 1460 days from 1900 make four years. months[13] is February of the second
// year, which has 29 days in 2004 and 28 in 1901.
TEST(MonthlySeries, TakesTheWholeYearsTheProgramsTake) {
    const auto& dew = apps::dew_profile();
    const std::string day = "12.5 80.5\n";
    struct Case {
        std::int32_t first_year;
        std::size_t days;
        std::optional<std::size_t> months;  // nothing: the program fails
    };
    for (const Case& test :
         {Case{2003, 0, 0}, Case{2003, 364, 0}, Case{2003, 366, 12}, Case{2003, 1460, std::nullopt},
          Case{2003, 1461, 48}, Case{1900, 1460, 48}}) {
        const auto series = series_of(dew, testsupport::repeat(day, test.days), test.first_year);
        ASSERT_EQ(series.has_value(), test.months.has_value())
            << test.first_year << " " << test.days;
        if (!series) continue;
        EXPECT_EQ(series->months.size(), *test.months) << test.days;
        if (test.months == 48u) {
            EXPECT_EQ(series->months[13].days, test.first_year == 1900 ? 28 : 29);
            EXPECT_EQ(series->months.back().year, test.first_year + 3);
            EXPECT_EQ(series->months.back().month, 12);
        }
    }
}

// For a series without NoData, a year's row holds the digits of the
// program's report of that year alone.
TEST(MonthlySeries, EachYearIsTheReportOfThatYearAlone) {
    struct Bundled {
        const char* program;
        const char* binary;
        const char* series;
        std::int32_t first_year;
        std::int32_t years;
    };
    for (const Bundled& bundled :
         {Bundled{"mirel", MIREL_BINARY, "goettingen_1899-1901_tmax_tmin_rh.txt", 1899, 3},
          Bundled{"dew", DEW_BINARY, "debilt_2000-2021_tmean_rh.txt", 2000, 22}}) {
        const core::ProgramProfile& profile = *report_reader::profile_named(bundled.program);
        // The number of mean fields per row, one more than the profile's quantities; fields 3
        // onward of a row are compared with the report.
        const std::size_t columns = profile.quantities.size() + 1;
        const auto lines = testsupport::lines_of(
            testsupport::read_file(std::string(TEST_SOURCE_DIR) + "/data/" + bundled.series));
        std::string text;
        for (const std::string& line : lines) text += line + "\n";
        const auto series = series_of(profile, text, bundled.first_year);
        ASSERT_TRUE(series);
        const auto rows = table_rows(profile, *series);
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(bundled.years) * 12);
        // Each year's days are cut from the series by the leap rule and written to year.txt. The
        // program is run with the input, the report and the year on standard input, and its report
        // is read back.
        const testsupport::RunFolder folder;
        std::size_t day = 0;
        for (std::int32_t year = bundled.first_year; year < bundled.first_year + bundled.years;
             ++year) {
            const std::size_t days = core::is_leap_year(year) ? 366 : 365;
            std::string one_year;
            for (std::size_t d = day; d < day + days; ++d) one_year += lines[d] + "\n";
            day += days;
            testsupport::write_file(folder / "year.txt", one_year);
            const auto run = testsupport::run_process(
                bundled.binary, "year.txt\nyear.report\n" + std::to_string(year) + "\n",
                folder.options());
            ASSERT_EQ(run.exit_status, 0) << run.err;
            const auto read = report_reader::read_report_file(folder.full_path("year.report"));
            ASSERT_FALSE(read.failed()) << read.problem();
            const auto& report = read.value();
            // The comparison holds only for years without NoData, so any other count stops the
            // test.
            for (const std::string& nodata : report.values.nodata)
                ASSERT_EQ(nodata, "0") << bundled.series << " has NoData in " << year;
            for (std::size_t m = 0; m < core::months_per_year; ++m) {
                const auto& row =
                    rows[static_cast<std::size_t>(year - bundled.first_year) * 12 + m];
                ASSERT_EQ(row[1], std::to_string(year));
                ASSERT_EQ(row[2], std::to_string(m + 1));
                const std::vector<std::string> means(row.begin() + 3,
                                                     row.begin() + 3 + static_cast<long>(columns));
                EXPECT_EQ(means, report.values.months[m])
                    << bundled.program << " " << year << "-" << m + 1;
            }
        }
    }
}

}  // namespace
