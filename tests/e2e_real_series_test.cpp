// Whole runs of the real programs on real station series. The expected
// reports were made by tests/reference/report_reference.py, a separate model
// of the arithmetic and the report layout, not by the programs themselves.
// To remake them: report_reference.py --goldens . tests/golden (from the
// top of the repository).

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/process.h"
#include "support/run_folder.h"

namespace {

namespace fs = std::filesystem;
using testsupport::read_file;

// The first line (from 1) in which two reports differ, with both versions.
std::string first_difference(const std::string& actual, const std::string& expected) {
    std::size_t line = 1, start = 0;
    for (std::size_t i = 0; i < std::min(actual.size(), expected.size()); ++i) {
        if (actual[i] != expected[i]) break;
        if (actual[i] == '\n') ++line, start = i + 1;
    }
    const auto line_of = [start](const std::string& text) {
        const std::size_t end = text.find("\r\n", start);
        return start >= text.size() ? std::string("<end of file>")
                                    : text.substr(start, end - start);
    };
    return "line " + std::to_string(line) + "\n  expected [" + line_of(expected) +
           "]\n  actual   [" + line_of(actual) + "]";
}

struct SeriesCase {
    const char* folder;  // in the repository
    const char* series;  // typed as it is in the dialog
    const char* program;
    const char* first_year;
    const char* golden;
};

// Gaps filled by the period mean (Cabauw, Heino: 2.4 years without humidity
// and 73 days without anything), 1900 without 29 February (Goettingen), and
// 2000 with it (De Bilt).
const SeriesCase series_cases[] = {
    {"examples", "cabauw_1991-2020_tmax_tmin_rh.txt", MIREL_BINARY, "1991", "cabauw_mirel.report"},
    {"examples", "cabauw_1991-2020_tmean_rh.txt", DEW_BINARY, "1991", "cabauw_dew.report"},
    {"tests/data", "goettingen_1899-1901_tmax_tmin_rh.txt", MIREL_BINARY, "1899",
     "goettingen_mirel.report"},
    {"tests/data", "debilt_2000-2021_tmean_rh.txt", DEW_BINARY, "2000", "debilt_dew.report"},
    {"tests/data", "heino_1991-2020_tmax_tmin_rh.txt", MIREL_BINARY, "1991", "heino_mirel.report"},
};

TEST(RealSeries, ReportsMatchTheIndependentReference) {
    for (const SeriesCase& c : series_cases) {
        SCOPED_TRACE(c.series);
        const fs::path data = fs::path(REPOSITORY_DIR) / c.folder;
        ASSERT_TRUE(fs::is_regular_file(data / c.series)) << "missing series " << data / c.series;
        const testsupport::RunFolder folder;
        fs::copy_file(data / c.series, folder / c.series);

        const auto result = testsupport::run_process(
            c.program, std::string(c.series) + "\nreport.txt\n" + c.first_year + "\n",
            folder.options());

        EXPECT_EQ(result.exit_status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        const std::string expected = read_file(fs::path(TEST_SOURCE_DIR) / "golden" / c.golden);
        ASSERT_FALSE(expected.empty()) << "missing expected report " << c.golden;
        const std::string actual = read_file(folder / "report.txt");
        EXPECT_TRUE(actual == expected)
            << c.golden << ": first difference in " << first_difference(actual, expected);
        EXPECT_EQ(folder.scratch_left(), "") << "month files left";
        EXPECT_EQ(read_file(folder / c.series), read_file(data / c.series)) << "input file changed";
    }
}

}  // namespace
