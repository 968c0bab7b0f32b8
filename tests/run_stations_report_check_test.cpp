// Whether a staged report is the report of its own manifest line: its
// input, first year and record count against the line's and the series',
// and a series with no whole year refused whatever its report says.
#include "apps/run-stations/report_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/files.h"

namespace {

namespace fs = std::filesystem;
using run_stations::ReportExpected;

// Golden reports come from the source tree's golden folder; the fixtures folder holds reports
// whose years do not fit in four characters.
const fs::path golden_folder = fs::path(TEST_SOURCE_DIR) / "golden";
const fs::path fixture_folder = fs::path(TEST_SOURCE_DIR) / "fixtures";

TEST(ReportCheck, ComparesTheReportWithItsLineAndSeries) {
    // This series spans 1991-2020: 30 years of 365 days plus the 8 leap days from 1992 to 2020
    // give the 10958 records its line expects.
    const std::string heino = "heino_1991-2020_tmax_tmin_rh.txt";
    const std::string heino_report = (golden_folder / "heino_mirel.report").string();
    // A name longer than the report keeps: its first 50 characters stand.
    const std::string sixty = testsupport::repeat("long_name/", 6);
    // The folder outlives the block below, so the long report written into it is still there when
    // the cases read it.
    const testsupport::TempFolder folder;
    {
        std::string text = testsupport::read_file(heino_report);
        // The report keeps the input name in a field of 50 characters padded with blanks: 18
        // blanks after this 32-character name.
        const std::string field = heino + std::string(50 - heino.size(), ' ');
        // The first 50 of the 60 characters fill the field exactly, so every other column of the
        // report stays where it was.
        text.replace(text.find(field), field.size(), sixty.substr(0, 50));
        testsupport::write_file(folder / "long.report", text);
    }
    const std::string long_report = folder.full_path("long.report");
    // Every mismatch against this report starts with the report's own input, years and count, then
    // gives the line's.
    const std::string heino_says =
        "the report is of " + heino + ", 1991-2020, 10958 records, not of ";
    struct Case {
        std::string what;
        std::string report;
        ReportExpected expected;
        std::string problem;
    };
    // The years in each message follow from the first year and the count. 10958 - 365 = 10593 ends
    // in 2019. A count too large for the programs leaves the years out. 364 or 100 records is not
    // one whole year and is refused even where the report would otherwise match. 2000 is a leap
    // year, so 365 falls short, and 2020-2021 need 731, not 730. A year that does not fit in four
    // characters prints as ****, so -1000 to -999 shows as ****--999.
    const std::vector<Case> cases{
        {"its own report", heino_report, {heino, 1991, 10958}, ""},
        {"another input's",
         heino_report,
         {"a.txt", 1991, 10958},
         heino_says + "a.txt, 1991-2020, 10958 records"},
        {"the input named with its folder",
         heino_report,
         {"data/" + heino, 1991, 10958},
         heino_says + "data/" + heino + ", 1991-2020, 10958 records"},
        {"another first year",
         heino_report,
         {heino, 2001, 10958},
         heino_says + heino + ", 2001-2030, 10958 records"},
        {"a record more in the same years",
         heino_report,
         {heino, 1991, 10959},
         heino_says + heino + ", 1991-2020, 10959 records"},
        {"a year fewer",
         heino_report,
         {heino, 1991, 10593},
         heino_says + heino + ", 1991-2019, 10593 records"},
        {"more records than the programs count",
         heino_report,
         {heino, 1991, 3'000'000'000},
         heino_says + heino + ", 3000000000 records"},
        {"a long name, as far as the report keeps it", long_report, {sixty, 1991, 10958}, ""},
        {"a long name that differs in its first 50 characters",
         long_report,
         {"x" + sixty.substr(1), 1991, 10958},
         "the report is of " + sixty.substr(0, 50) + ", 1991-2020, 10958 records, not of x" +
             sixty.substr(1) + ", 1991-2020, 10958 records"},
        {"a series with no whole year",
         (golden_folder / "mirel_year_count_0.report").string(),
         {"in.txt", 1961, 364},
         "the series in.txt holds 364 records, not one whole year from 1961"},
        {"a series with no whole year, whatever the report",
         heino_report,
         {heino, 1991, 100},
         "the series " + heino + " holds 100 records, not one whole year from 1991"},
        {"a leap year short of its last day",
         (golden_folder / "mirel_2000.report").string(),
         {"in.txt", 2000, 365},
         "the series in.txt holds 365 records, not one whole year from 2000"},
        {"two years short of a leap day",
         heino_report,
         {heino, 2020, 730},
         "the series " + heino + " holds 730 records, not 2 whole years from 2020"},
        {"both years past four digits",
         (fixture_folder / "year_12001.report").string(),
         {"year_12001.txt", 12001, 365},
         ""},
        {"the first year past four digits",
         (fixture_folder / "years_-1000.report").string(),
         {"years_-1000.txt", -1000, 730},
         ""},
        {"the first year past four digits, another one",
         (fixture_folder / "years_-1000.report").string(),
         {"years_-1000.txt", -1001, 730},
         "the report is of years_-1000.txt, ****--999, 730 records, not of years_-1000.txt, "
         "****-****, 730 records"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A read failure stops the case with the reader's own problem, since no comparison can be
        // judged without the report.
        const auto read = report_reader::read_report_file(c.report);
        ASSERT_FALSE(read.failed()) << read.problem();
        // An empty problem means the report is taken as the line's own.
        EXPECT_EQ(run_stations::check_report(read.value(), c.expected).problem(), c.problem);
    }
}

}  // namespace
