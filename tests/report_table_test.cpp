// report-table as a whole program: every report the programs write is
// taken with --input, and the count columns of a report that does not
// tell its first year are left empty, with a warning naming it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;

TEST(ReportTable, CountsTheSeriesOfEveryReportItCanDate) {
    const std::string fixtures = (fs::path(TEST_SOURCE_DIR) / "fixtures").string();
    struct Case {
        std::string what;
        std::string report;
        std::string input;
        std::string january_ends;  // the counts: days, valid values, years meeting the rule
        std::string warning;
    };
    const std::vector<Case> cases{
        {"a first year the last year tells", "years_-1000.report", "years_-1000.txt",
         ",62,62,62,62,2", ""},
        {"both years past four digits", "year_12001.report", "year_12001.txt", ",,,,,",
         "report-table: year_12001.report: its first year prints as ****, so year_12001.txt is "
         "not counted: days, valid_tmp_max, valid_tmp_min, valid_hmd, years_meeting_rule left "
         "empty\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::ProcessOptions options;
        options.working_folder = fixtures;
        options.arguments = {"--no-header", "--input", c.input, c.report};
        const auto result = testsupport::run_process(REPORT_TABLE_BINARY, "", options);
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(result.err, c.warning);
        const std::vector<std::string> rows = testsupport::lines_of(result.out, "\r\n");
        ASSERT_EQ(rows.size(), 12u) << result.out;
        EXPECT_TRUE(rows[0].ends_with(c.january_ends)) << rows[0];
    }
}

}  // namespace
