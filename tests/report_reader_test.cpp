// The report reader of the tools: every report the programs wrote is taken,
// a report edited by hand is refused with the line at fault, and a file is
// opened by its name exactly as given.
#include "apps/reports/report_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "apps/profiles.h"
#include "tests/support/files.h"

namespace {

namespace fs = std::filesystem;
using report_reader::read_report_file;
using testsupport::read_file;
using testsupport::TempFolder;
using testsupport::write_file;

// Golden reports are read from the source tree rather than from the build folder, so the build
// must define TEST_SOURCE_DIR. Every test below that names golden_folder depends on it.
const fs::path golden_folder = fs::path(TEST_SOURCE_DIR) / "golden";

// The bytes come back as stored, so "\r\n" line ends stay in the text that edited() searches and
// that the cases below write out again.
std::string golden(const std::string& name) { return read_file(golden_folder / name); }

// `text` with its first `from` replaced by `to`.
std::string edited(std::string text, const std::string& from, const std::string& to) {
    // find gives the first occurrence, so a search text that appears more than once is changed
    // only where it first appears.
    const std::size_t at = text.find(from);
    // A search text that is absent fails the test and names that text. Without this check, the
    // report would be written back unchanged and a case could pass or fail for the wrong reason.
    EXPECT_NE(at, std::string::npos) << from;
    // The guard keeps npos away from replace, which would throw std::out_of_range.
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// The message read_report_file refuses `path` with; empty when it takes it.
std::string refusal(const std::string& path) {
    // The file is read once here. Callers that also need the parsed value read it a second time.
    const auto read = read_report_file(path);
    // An empty string stands for "taken", so ASSERT_EQ(refusal(path), "") prints the refusal text
    // when a read fails.
    return read.failed() ? read.problem() : std::string();
}

// Each golden .report must be taken, and each month row must hold one more entry than the profile
// has quantities.
TEST(ReportReader, TakesEveryReportTheProgramsWrote) {
    int reports = 0;
    for (const auto& entry : fs::directory_iterator(golden_folder)) {
        // Files in golden with other extensions are skipped and not counted.
        if (entry.path().extension() != ".report") continue;
        ++reports;
        const std::string path = entry.path().string();
        SCOPED_TRACE(path);
        // The test ends at the first refused file, before read.value() is reached on a failed
        // result.
        ASSERT_EQ(refusal(path), "");
        const auto read = read_report_file(path);
        const auto& report = read.value();
        for (const auto& month : report.values.months)
            EXPECT_EQ(month.size(), report.profile->quantities.size() + 1);
    }
    // With an empty or wrong golden folder the loop would run zero times, so this check keeps the
    // test from passing without reading anything.
    EXPECT_GT(reports, 0);
}

// Reports the programs could have written, though none of tests/golden is
// quite one of them: other line ends, an end-of-file mark, years past four
// digits.
TEST(ReportReader, TakesWhatTheWriterCouldHaveWritten) {
    const std::string cabauw = golden("cabauw_mirel.report");
    const std::string no_years = golden("mirel_year_count_0.report");
    std::string line_feeds;
    // Dropping every '\r' turns each "\r\n" into a bare "\n".
    for (const char c : cabauw)
        if (c != '\r') line_feeds += c;
    struct Case {
        const char* what;
        std::string text;
        const char* first_year;
        const char* last_year;
    };
    // In the zero-year report, "(1961 - 1960)" has its last year one below its first. A "****"
    // first year before 9999 is therefore 10000. With Years set to 2, the range 9999 through a
    // hidden last year of 10000 also spans two years. first_year and last_year keep the text
    // exactly as printed.
    const std::vector<Case> cases{
        {"line feeds alone", line_feeds, "1991", "2020"},
        {"an end-of-file mark", cabauw + "\x1a", "1991", "2020"},
        {"an end-of-file mark and its line end", cabauw + "\x1a\r\n", "1991", "2020"},
        {"a first year past four digits", edited(no_years, "(1961 - 1960)", "(**** - 9999)"),
         "****", "9999"},
        {"a last year past four digits",
         edited(edited(no_years, "(1961 - 1960)", "(9999 - ****)"), "Years   =            0",
                "Years   =            2"),
         "9999", "****"},
        {"both years past four digits", edited(no_years, "(1961 - 1960)", "(**** - ****)"), "****",
         "****"},
    };
    // All cases share one file name inside one temporary folder.
    const TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(folder / "taken.report", c.text);
        // ASSERT stops the test before value() is called on a refused read.
        ASSERT_EQ(refusal(folder.full_path("taken.report")), "");
        const auto read = read_report_file(folder.full_path("taken.report"));
        const auto& report = read.value();
        EXPECT_EQ(report.values.first_year, c.first_year);
        EXPECT_EQ(report.values.last_year, c.last_year);
    }
}

TEST(ReportReader, RefusesWhatTheWriterNeverWrites) {
    const std::string cabauw = golden("cabauw_mirel.report");
    // jan must match the January row of cabauw_mirel.report byte for byte, or edited() fails the
    // cases that append to or remove it. Its fields are 8 columns, then four of 12 each, so the
    // row ends at column 56.
    const std::string jan = "     Jan        5.99        0.70       88.02        1.75";
    struct Case {
        const char* what;
        std::string text;
        const char* refusal;  // after the file's name
    };
    // Columns count from 1. For example, " tmp_min =            1" is 23 characters, so text
    // appended to it starts at column 24. Text after jan starts at column 57. The span 1991 to
    // 2020 is 2020 - 1991 + 1 = 30 years, so a count of 31 is refused. A hidden year that the
    // other year and the count would give as four digits is refused too.
    const std::vector<Case> cases{
        {"text after a count line",
         edited(cabauw, " tmp_min =            1", " tmp_min =            1   2"),
         ":8: not as mirel writes it (column 24)"},
        {"text after a month row", edited(cabauw, jan, jan + "  (edited: was 7.12)"),
         ":19: not as mirel writes it (column 57)"},
        {"text after the years line", edited(cabauw, "(1991 - 2020)", "(1991 - 2020) x"),
         ":12: not as mirel writes it (column 62)"},
        {"a sixth column with a heading",
         edited(edited(cabauw, "       dewpt\r\n", "       dewpt       extra\r\n"), jan,
                jan + "        1.00"),
         ":16: not as mirel writes it (column 57)"},
        {"a blank inside a mean", edited(cabauw, "5.99", "5 99"),
         ":19: \"5 99\" where mirel writes \"5.99\""},
        {"a mean without its decimals", edited(cabauw, "  5.99", "    5."),
         ":19: \"5.\" where mirel writes \"5.00\""},
        {"a mean with an exponent", edited(cabauw, " 5.99", "5.9E1"),
         ":19: \"5.9E1\" where mirel writes \"59.00\""},
        {"a mean shifted across a column edge", edited(cabauw, "   5.99 ", "  5.99  "),
         ":19: not as mirel writes it (column 16)"},
        {"a mean that reads as none", edited(cabauw, "5.99", "five"), ":19: \"five\" is no mean"},
        {"a count written with a sign", edited(cabauw, "           30", "          +30"),
         ":3: \"+30\" is no count"},
        {"31 years for 1991 - 2020", edited(cabauw, "=           30", "=           31"),
         ":12: the period does not span the 31 years"},
        {"a reversed period", edited(cabauw, "(1991 - 2020)", "(2020 - 1991)"),
         ":12: the period does not span the 30 years"},
        {"a first year hidden that the last one gives",
         edited(cabauw, "(1991 - 2020)", "(**** - 2020)"),
         ":12: the period does not span the 30 years"},
        {"a last year hidden that the first one gives",
         edited(cabauw, "(1991 - 2020)", "(1991 - ****)"),
         ":12: the period does not span the 30 years"},
        {"a year that reads as none", edited(cabauw, "(1991 - 2020)", "(1991 - 20x0)"),
         ":12: the period's years do not read as years"},
        {"NoData -1", edited(cabauw, " tmp_max =            0", " tmp_max =           -1"),
         ":7: a count below 0"},
        {"more NoData values than records",
         edited(cabauw, " hmd     =           88", " hmd     =        20000"),
         ":9: more NoData values than records"},
        {"the trailing blanks of the input name cut",
         edited(cabauw, "rh.txt                 \r\n", "rh.txt\r\n"),
         ":2: not as mirel writes it (column 55)"},
        {"a heading renamed", edited(cabauw, "   Month", "   Mon  "),
         ":16: not as mirel writes it (column 7)"},
        {"a row left out", edited(cabauw, jan + "\r\n", ""),
         ":19: not as mirel writes it (column 6)"},
        {"cut short", cabauw.substr(0, cabauw.find(" Number of NoData")),
         ":6: the report ends here"},
        {"a line after the last", cabauw + " \r\n", ":41: a line after the end of the report"},
        {"bytes after an end-of-file mark", cabauw + "\x1a\r\ngarbage",
         ":41: bytes after the end-of-file mark"},
        {"not a report", "Month,tmp_max\r\n", ":1: not a report of mirel or dew"},
        {"empty", "", ":1: the report ends here"},
    };
    const TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder.full_path("edited.report");
        write_file(path, c.text);
        // The full refusal is the path followed by ":line: message".
        EXPECT_EQ(refusal(path), path + c.refusal);
    }
}

// A tool's names are the names on its command line: blanks at either end
// are part of them, and a name longer than the programs take still opens.
TEST(ReportReader, OpensNamesExactlyAsGiven) {
    const TempFolder folder;
    const std::string report = golden("dew_worked_example.report");
    std::string long_name = folder.path();
    // Each component stays at 60 characters, so long_name passes 300 characters in total and the
    // file in it still opens.
    while (long_name.size() < 300) {
        long_name += "/" + std::string(60, 'd');
        // Each level is created so that the final file can be written inside it.
        fs::create_directory(long_name);
    }
    long_name += "/worked.report";
    struct Case {
        std::string name;
        bool written;
        std::string refusal;  // after the name
    };
    // Order matters here. The trailing-blank file is written in one case, so the next case,
    // without the blank, proves the reader does not strip it. The 300-character single component
    // is the case expected to be refused as a name.
    const std::vector<Case> cases{
        {long_name, true, ""},
        {long_name + ".missing", false, ": no such file"},
        {folder.full_path(" leading blank.report"), true, ""},
        {folder.full_path("trailing blank.report "), true, ""},
        {folder.full_path("trailing blank.report"), false, ": no such file"},
        {folder.path() + "/" + std::string(300, 'n'), false, ": not a name the system takes"},
        {folder.path(), false, ": not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only cases marked written create their file. The other cases expect their name to be
        // absent or unreadable as a report.
        if (c.written) write_file(c.name, report);
        // An empty expected refusal means the file is taken.
        EXPECT_EQ(refusal(c.name), c.refusal.empty() ? "" : c.name + c.refusal);
    }
}

}  // namespace

namespace {

// The first year as a number: printed, told by the last year and the year
// count, or unknown where both years print as asterisks.
TEST(ReportReader, TellsTheFirstYearWhereTheReportDoes) {
    const fs::path fixtures = fs::path(TEST_SOURCE_DIR) / "fixtures";
    struct Case {
        fs::path report;
        std::optional<std::int32_t> first_year;
    };
    // The zero-year report prints "(1961 - 1960)", from which 1961 is read. std::nullopt is the
    // case where no first year can be known.
    const std::vector<Case> cases{
        {golden_folder / "heino_mirel.report", 1991},
        {golden_folder / "mirel_year_count_0.report", 1961},
        {fixtures / "years_-1000.report", -1000},
        {fixtures / "year_12001.report", std::nullopt},
    };
    for (const Case& c : cases) {
        // EXPECT_EQ on the optionals compares both whether a year is present and its value.
        EXPECT_EQ(read_report_file(c.report.string())->values.first_year_number, c.first_year)
            << c.report;
    }
}

}  // namespace

namespace {

// A golden report's rows with `input` as its input column.
apps::Result<std::string> rows_named(const std::string& input, report_reader::TableFormat format) {
    // Each call reads the zero-year golden report again and fails the test if that report is
    // refused.
    const auto read = read_report_file((golden_folder / "mirel_year_count_0.report").string());
    EXPECT_FALSE(read.failed()) << read.problem();
    // The expected rows begin with the input column, then "r.report", so the second argument fills
    // the first column and the third argument fills the second.
    return report_reader::table_rows(read->values, input, "r.report", "s", nullptr, format);
}

}  // namespace

TEST(ReportReader, TableRowsQuoteForCsvAndRefuseWhatTabsCannotHold) {
    using report_reader::TableFormat;
    struct Case {
        std::string input;
        TableFormat format;
        std::string begins;   // the first row's start; empty when refused
        std::string refusal;  // empty when taken
    };
    // CSV wraps a name that holds a comma in double quotes. The tab format leaves a comma as it is
    // but refuses a tab or a line end, and its message points to CSV.
    const std::vector<Case> cases{
        {"plain.txt", TableFormat::csv, "plain.txt,r.report,", ""},
        {"a,b.txt", TableFormat::csv, "\"a,b.txt\",r.report,", ""},
        {"a,b.txt", TableFormat::tabs, "a,b.txt\tr.report\t", ""},
        {"a\tb.txt", TableFormat::tabs, "", "\"a\tb.txt\" holds a tab or a line end: use CSV"},
        {"a\nb.txt", TableFormat::tabs, "", "\"a\nb.txt\" holds a tab or a line end: use CSV"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const auto rows = rows_named(c.input, c.format);
        // One expectation covers both outcomes: a refused case must match its message exactly, and
        // a taken case needs an empty one.
        EXPECT_EQ(rows.failed() ? rows.problem() : std::string(), c.refusal);
        if (!rows.failed()) {
            // Only the start of the first row is checked, and starts_with needs C++20.
            EXPECT_TRUE(rows.value().starts_with(c.begins)) << rows.value();
        }
    }
}
