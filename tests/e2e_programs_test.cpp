// Whole runs of the real programs: the dialog on standard input, the report
// and console bytes compared with expected files, diagnostics and statuses.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/process.h"
#include "support/programs.h"
#include "support/run_folder.h"
#include "support/wildcard.h"

namespace {

namespace fs = std::filesystem;
using testsupport::read_file;
using testsupport::repeat;
using testsupport::write_file;

fs::path golden(const std::string& name) { return fs::path(TEST_SOURCE_DIR) / "golden" / name; }

class Programs : public testsupport::RunFolderTest {
protected:
    testsupport::ProcessResult run(const char* program, const std::string& dialog) {
        return testsupport::run_process(program, dialog, folder.options());
    }
};

// 30 years from 1961 with some days missing: the period means fill them
// with the values of every other day, so every month shows those values
// and the dew point of that day.
std::string worked_example_series(const char* quantities) {
    return read_file(fs::path(REPOSITORY_DIR) / "tests/data" /
                     (std::string("worked_example_1961-1990_") + quantities + ".txt"));
}

TEST_F(Programs, MirelWorkedExample) {
    write_file(folder / "data.txt", worked_example_series("tmax_tmin_rh"));
    const auto result = run(MIREL_BINARY, "data.txt\nreport.txt\n1961\n");
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, read_file(golden("mirel_dialog.out")));
    EXPECT_EQ(read_file(folder / "report.txt"), read_file(golden("mirel_worked_example.report")));
    expect_no_scratch_files();
}

TEST_F(Programs, DewWorkedExample) {
    write_file(folder / "data.txt", worked_example_series("tmean_rh"));
    const auto result = run(DEW_BINARY, "data.txt\nreport.txt\n1961\n");
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, read_file(golden("dew_dialog.out")));
    EXPECT_EQ(read_file(folder / "report.txt"), read_file(golden("dew_worked_example.report")));
    expect_no_scratch_files();
}

// Reports that follow from small series: year count 0, the century leap
// rules, a mirel file given to dew.
struct ReportCase {
    const char* name;
    const char* program;
    std::string series;
    const char* first_year;
};

TEST_F(Programs, ReportsOfSmallSeries) {
    // 2000 is a leap year, 1900 is not: the 60th day is 29 February only in
    // 2000, and its warmer values show in February's means.
    std::string leap_day_marked =
        repeat("20 10 50\n", 59) + "30 12 60\n" + repeat("20 10 50\n", 306);
    const ReportCase cases[] = {
        {"mirel_year_count_0.report", MIREL_BINARY, repeat("20 10 50\n", 364), "1961"},
        {"mirel_1900.report", MIREL_BINARY, leap_day_marked, "1900"},
        {"mirel_2000.report", MIREL_BINARY, leap_day_marked, "2000"},
        {"dew_given_mirel_input.report", DEW_BINARY,
         repeat("20 10 50\n", 300) + repeat("5 -3 80\n", 66), "2001"},
    };
    for (const ReportCase& c : cases) {
        write_file(folder / "in.txt", c.series);
        const auto result = run(c.program, std::string("in.txt\nout.txt\n") + c.first_year + "\n");
        EXPECT_EQ(result.exit_status, 0) << c.name << ": " << result.err;
        EXPECT_EQ(read_file(folder / "out.txt"), read_file(golden(c.name))) << c.name;
        expect_no_scratch_files();
    }
}

// A real beyond single precision reads as infinity, which the NoData rule
// counts and replaces like any implausible value: the report is the one of
// the same series with 999 in its place.
TEST_F(Programs, RealsBeyondSinglePrecisionAreNoData) {
    struct Case {
        const char* program;
        std::string day;
        std::vector<std::string> beyond;       // days with a value beyond the range
        std::vector<std::string> implausible;  // the same days with 999 or -999
    };
    const Case cases[] = {
        {MIREL_BINARY,
         "20 10 50\n",
         {"1e39 10 50\n", "20 -3.5e38 50\n", "20 10 1E+40\n"},
         {"999 10 50\n", "20 -999 50\n", "20 10 999\n"}},
        {DEW_BINARY,
         "15 70\n",
         {"1e39 70\n", "-3.5e38 70\n", "15 1E+40\n"},
         {"999 70\n", "-999 70\n", "15 999\n"}},
    };
    for (const Case& c : cases) {
        std::string beyond_series = repeat(c.day, 100);
        std::string implausible_series = beyond_series;
        for (std::size_t i = 0; i < c.beyond.size(); ++i) {
            beyond_series += c.beyond[i] + repeat(c.day, 200);
            implausible_series += c.implausible[i] + repeat(c.day, 200);
        }
        write_file(folder / "in.txt", beyond_series);
        const auto beyond = run(c.program, "in.txt\nout.txt\n1991\n");
        EXPECT_EQ(beyond.exit_status, 0) << c.program << ": " << beyond.err;
        EXPECT_EQ(beyond.err, "") << c.program;
        const std::string report = read_file(folder / "out.txt");
        write_file(folder / "in.txt", implausible_series);
        const auto implausible = run(c.program, "in.txt\nout.txt\n1991\n");
        EXPECT_EQ(implausible.exit_status, 0) << c.program << ": " << implausible.err;
        EXPECT_EQ(report, read_file(folder / "out.txt")) << c.program;
        expect_no_scratch_files();
    }
}

TEST_F(Programs, PeriodLineIsTheSameInBothPrograms) {
    write_file(folder / "three.txt", repeat("12 8 70\n", 1096));
    run(MIREL_BINARY, "three.txt\nmirel.txt\n1999\n");
    run(DEW_BINARY, "three.txt\ndew.txt\n1999\n");
    const std::string period = " Average Daily Viz Point Temperature for Period (1999 - 2001)\r\n";
    EXPECT_NE(read_file(folder / "mirel.txt").find(period), std::string::npos);
    EXPECT_NE(read_file(folder / "dew.txt").find(period), std::string::npos);
}

TEST_F(Programs, OutputNameMustNotBeTheInputFile) {
    write_file(folder / "in.txt", repeat("20 10 50\n", 365));
    fs::create_symlink(folder / "in.txt", folder / "link.txt");
    const std::string dialog =
        "in.txt\nin.txt\n" + folder.full_path("in.txt") + "\nlink.txt\n'in.txt'\nout.txt\n1990\n";
    const auto result = run(MIREL_BINARY, dialog);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    const std::string again = "        Output Filename: Please choose another Output Filename!\r\n";
    std::size_t count = 0;
    for (std::size_t at = result.out.find(again); at != std::string::npos;
         at = result.out.find(again, at + 1))
        ++count;
    EXPECT_EQ(count, 4u) << result.out;
    EXPECT_EQ(read_file(folder / "in.txt"), repeat("20 10 50\n", 365));
    EXPECT_TRUE(fs::exists(folder / "out.txt"));
}

// An unquoted name is the rest of its line: a blank never makes it the
// name of another file.
TEST_F(Programs, NamesWithBlanksNeedNoQuotes) {
    const std::string series = repeat("20 10 50\n", 365);
    write_file(folder / "my data.txt", series);
    write_file(folder / "my", "not the input\n");
    write_file(folder / "my report", "not the report\n");
    const auto result =
        run(MIREL_BINARY, "my data.txt\nmy data.txt  \n my report, 2000.txt \t\n1990\n");
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_NE(result.out.find("Please choose another Output Filename!"), std::string::npos);
    const std::string report = read_file(folder / "my report, 2000.txt");
    EXPECT_NE(report.find(" Input Filename    = my data.txt   "), std::string::npos) << report;
    EXPECT_EQ(read_file(folder / "my"), "not the input\n");
    EXPECT_EQ(read_file(folder / "my report"), "not the report\n");
    EXPECT_EQ(read_file(folder / "my data.txt"), series);
    expect_no_scratch_files();
}

// A name of more than 255 characters is refused whole, never cut to the
// name of a file that exists.
TEST_F(Programs, LongNamesEndTheRunUncut) {
    const std::string series = repeat("20 50\n", 365);
    write_file(folder / "in.txt", series);
    const std::string long_name(296, 'r');
    const std::string cut_name = long_name.substr(0, 255);
    write_file(folder / cut_name, "an older file\n");
    struct Case {
        std::string dialog;
        std::string err;
    };
    const Case cases[] = {
        {"in.txt\n" + long_name + "\n1990\n",
         "dew: severe (43): file name specification error, unit 400, file @/" + long_name + "\n"},
        {long_name + "\nout.txt\n1990\n",
         "dew: severe (43): file name specification error, unit 10, file @/" + long_name + "\n"},
        // Compared whole, a long name that differs after 255 characters is
        // another name.
        {long_name + "\n" + cut_name + "\n1990\n",
         "dew: severe (43): file name specification error, unit 10, file @/" + long_name + "\n"},
    };
    for (const Case& c : cases) {
        const auto result = run(DEW_BINARY, c.dialog);
        std::string expected = c.err;
        expected.replace(expected.find('@'), 1, folder.path().string());
        EXPECT_EQ(result.err, expected);
        EXPECT_EQ(result.exit_status, 43);
        EXPECT_EQ(read_file(folder / cut_name), "an older file\n");
        EXPECT_FALSE(fs::exists(folder / "out.txt"));
        EXPECT_EQ(read_file(folder / "in.txt"), series);
        expect_no_scratch_files();
    }
    // 255 characters still open.
    const auto result = run(DEW_BINARY, "in.txt\n" + cut_name + "\n1990\n");
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(read_file(folder / cut_name).substr(0, 2), " T");
}

// Arguments never start the dialog: they ask for the usage or the version,
// or are refused with a status of their own.
TEST_F(Programs, ArgumentsAnswerWithoutTheDialog) {
    struct Case {
        const char* program;
        std::vector<std::string> arguments;
        std::string out;  // the whole of standard output, or its start for a usage
        std::string err;  // the same for standard error
        int status;
    };
    // The usage names the program and what a day holds.
    const std::string mirel_usage = "Usage: mirel [--fill period|month]\n";
    const std::string dew_usage = "Usage: dew [--fill period|month]\n";
    const Case cases[] = {
        {MIREL_BINARY, {"--help"}, mirel_usage, "", 0},
        {DEW_BINARY, {"-h"}, dew_usage, "", 0},
        {MIREL_BINARY, {"--version"}, "mirel " MIREL_VERSION "\n", "", 0},
        {DEW_BINARY, {"--version"}, "dew " MIREL_VERSION "\n", "", 0},
        {DEW_BINARY, {"in.txt"}, "", "dew: unknown argument 'in.txt'\n" + dew_usage, 4},
        {MIREL_BINARY, {"--help", "-v"}, "", "mirel: unknown argument '-v'\n" + mirel_usage, 4},
        {MIREL_BINARY, {""}, "", "mirel: unknown argument ''\n" + mirel_usage, 4},
        {MIREL_BINARY, {"--fill"}, "", "mirel: unknown argument '--fill'\n" + mirel_usage, 4},
        {DEW_BINARY, {"--fill=year"}, "", "dew: unknown argument '--fill=year'\n" + dew_usage, 4},
        {DEW_BINARY,
         {"--fill", "Month"},
         "",
         "dew: unknown argument '--fill Month'\n" + dew_usage,
         4},
        {MIREL_BINARY,
         {"--fill=month", "--fill", "period"},
         "",
         "mirel: unknown argument '--fill period'\n" + mirel_usage,
         4},
        {MIREL_BINARY, {"--fill", "month", "--help"}, mirel_usage, "", 0},
    };
    // A usage is matched by its start, anything else whole.
    const auto begins = [](const std::string& text, const std::string& start) {
        if (start.rfind("Usage", 0) != 0 && start.find("\nUsage") == std::string::npos)
            return text == start;
        return text.rfind(start, 0) == 0;
    };
    write_file(folder / "in.txt", repeat("20 50\n", 365));
    for (const Case& c : cases) {
        testsupport::ProcessOptions options = folder.options();
        options.arguments = c.arguments;
        const auto result = testsupport::run_process(c.program, "in.txt\nout.txt\n1990\n", options);
        const std::string context = c.program + std::string(" '") + c.arguments.front() + "'";
        EXPECT_TRUE(begins(result.out, c.out)) << context << ": got [" << result.out << "]";
        EXPECT_TRUE(begins(result.err, c.err)) << context << ": got [" << result.err << "]";
        EXPECT_EQ(result.exit_status, c.status) << context;
        EXPECT_FALSE(fs::exists(folder / "out.txt")) << context;
    }
    testsupport::ProcessOptions help;
    help.arguments = {"--help"};
    EXPECT_NE(testsupport::run_process(MIREL_BINARY, "", help)
                  .out.find("one day: tmp_max tmp_min hmd.\n"),
              std::string::npos);
    EXPECT_NE(testsupport::run_process(DEW_BINARY, "", help).out.find("one day: tmp hmd.\n"),
              std::string::npos);
}

// A series whose July is missing in some years: filled with calendar-month
// means, each quantity's monthly mean is the mean of its valid days; filled
// with period means (the default, to the byte the same report as without
// the option), July is pulled towards the whole year's mean.
TEST_F(Programs, FillByCalendarMonth) {
    struct Program {
        const char* binary;
        std::size_t quantities;
    };
    for (const Program program : {Program{MIREL_BINARY, 3}, Program{DEW_BINARY, 2}}) {
        SCOPED_TRACE(program.binary);
        const int first_year = 1991, years = 4;
        std::vector<std::vector<double>> sums(program.quantities, std::vector<double>(12, 0.0));
        std::vector<std::vector<int>> counts(program.quantities, std::vector<int>(12, 0));
        std::ostringstream series;
        for (int year = first_year; year < first_year + years; ++year) {
            const bool leap = year % 4 == 0;
            const int lengths[12] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
            for (int month = 1; month <= 12; ++month) {
                for (int day = 1; day <= lengths[month - 1]; ++day) {
                    // A seasonal cycle, so that filling with the year's mean shows.
                    const double warm = 10.0 * (1.0 - (month - 7) * (month - 7) / 36.0);
                    std::vector<double> values = {warm + 8 + day % 5 * 0.25, warm + day % 3 * 0.5,
                                                  60.0 + month + day % 7};
                    if (program.quantities == 2) values.erase(values.begin() + 1);
                    // July missing in two years, humidity alone on some other days.
                    const bool july_gap = month == 7 && year % 2 == 0;
                    for (std::size_t q = 0; q < values.size(); ++q) {
                        const bool humidity = q + 1 == values.size();
                        const bool missing = july_gap || (humidity && day % 9 == 0);
                        series << (missing ? (humidity ? -1.0 : -999.0) : values[q]) << ' ';
                        if (missing) continue;
                        sums[q][static_cast<std::size_t>(month - 1)] += values[q];
                        ++counts[q][static_cast<std::size_t>(month - 1)];
                    }
                    series << '\n';
                }
            }
        }
        write_file(folder / "in.txt", series.str() + "1 2 3\n");  // a day past the last year
        const std::string dialog = "in.txt\nreport.txt\n1991\n";
        const auto period = run(program.binary, dialog);
        ASSERT_EQ(period.exit_status, 0) << period.err;
        const std::string period_report = read_file(folder / "report.txt");

        testsupport::ProcessOptions options = folder.options();
        options.arguments = {"--fill=period"};
        ASSERT_EQ(testsupport::run_process(program.binary, dialog, options).exit_status, 0);
        EXPECT_EQ(read_file(folder / "report.txt"), period_report);

        options.arguments = {"--fill", "month"};
        const auto month = testsupport::run_process(program.binary, dialog, options);
        ASSERT_EQ(month.exit_status, 0) << month.err;
        const std::string report = read_file(folder / "report.txt");
        std::vector<std::string> lines;
        std::istringstream split(report);
        for (std::string line; std::getline(split, line);) lines.push_back(line);
        ASSERT_EQ(lines.size(), program.quantities == 3 ? 40u : 38u);
        EXPECT_EQ(lines[4], " NoData values filled with calendar-month means\r");
        EXPECT_EQ(period_report.substr(0, period_report.find(" Number of NoData")),
                  report.substr(0, report.find(" Number of NoData"))
                      .replace(report.find(" NoData values"), lines[4].size() - 1, " "));

        std::size_t first_row = 0;
        while (first_row < lines.size() && !lines[first_row].starts_with("     Jan")) ++first_row;
        ASSERT_LT(first_row + 12, lines.size());
        for (std::size_t m = 0; m < 12; ++m) {
            std::istringstream row(lines[first_row + m]);
            std::string label;
            row >> label;
            for (std::size_t q = 0; q < program.quantities; ++q) {
                double mean = 0;
                row >> mean;
                EXPECT_NEAR(mean, sums[q][m] / counts[q][m], 0.01) << label << " quantity " << q;
            }
        }
        // The default fills July's gaps with the year's mean: far below.
        std::istringstream july(lines[first_row + 6]), default_july;
        const std::size_t july_line = period_report.find("     Jul");
        default_july.str(period_report.substr(july_line, period_report.find('\n', july_line)));
        std::string label;
        double month_filled = 0, period_filled = 0;
        july >> label >> month_filled;
        default_july >> label >> period_filled;
        EXPECT_GT(month_filled - period_filled, 1.0);
    }
}

// Runs that end with a diagnostic: the exact line, the status, and nothing
// written that should not be.
struct FailureCase {
    const char* name;
    const char* program;
    std::string series;  // empty: no input file at all
    std::string dialog;
    std::string expected_err;  // @ stands for the test folder, * for any text within a line
    int status;
};

TEST_F(Programs, RunsThatEndWithADiagnostic) {
    const std::string day = "20 10 50\n";
    const std::string year = repeat(day, 365);
    const FailureCase cases[] = {
        {"missing input", MIREL_BINARY, "", "missing.txt\nout.txt\n1990\n",
         "mirel: severe (29): file not found, unit 10, file @/missing.txt\n", 29},
        {"letters in record 500", MIREL_BINARY, repeat(day, 499) + "20 abc 50\n" + repeat(day, 500),
         "in.txt\nout.txt\n1990\n",
         "mirel: severe (59): list-directed I/O syntax error, unit 10, file @/in.txt\n", 59},
        {"file ends inside a day", MIREL_BINARY, year + "20 10\n", "in.txt\nout.txt\n1990\n",
         "mirel: severe (24): end-of-file during read, unit 10, file @/in.txt\n", 24},
        {"series without leap days", MIREL_BINARY, repeat(day, 10950), "in.txt\nout.txt\n1961\n",
         "mirel: severe (24): end-of-file during read, unit 10, file @/in.txt\n", 24},
        {"month value that does not read back", MIREL_BINARY, "-99.996 10 50\n" + repeat(day, 364),
         "in.txt\nout.txt\n1990\n",
         "mirel: severe (64): input conversion error, unit 101, file @/tmp/*\n", 64},
        {"no valid humidity", MIREL_BINARY, repeat("20 10 0\n", 365), "in.txt\nout.txt\n1990\n",
         "\nrun-time error M6201: MATH\n- log10: DOMAIN error\n", 3},
        {"no valid temperature", DEW_BINARY, repeat("-999 50\n", 365), "in.txt\nout.txt\n1990\n",
         "\nrun-time error M6201: MATH\n- exp: DOMAIN error\n", 3},
        {"humidity of 0.004", MIREL_BINARY, "20 10 0.004\n" + repeat(day, 364),
         "in.txt\nout.txt\n1990\n", "\nrun-time error M6202: MATH\n- log10: SING error\n", 3},
        {"report folder missing", DEW_BINARY, repeat("20 50\n", 365),
         "in.txt\nnowhere/out.txt\n1990\n",
         "dew: severe (29): file not found, unit 400, file @/nowhere/out.txt\n", 29},
        {"letters for the first year", MIREL_BINARY, year, "in.txt\nout.txt\nabc\n",
         "mirel: severe (59): list-directed I/O syntax error, unit 5, file CONIN$\n", 59},
        {"dialog cut short", DEW_BINARY, year, "in.txt\n",
         "dew: severe (24): end-of-file during read, unit 5, file CONIN$\n", 24},
    };
    for (const FailureCase& c : cases) {
        fs::remove(folder / "in.txt");
        if (!c.series.empty()) write_file(folder / "in.txt", c.series);
        const auto result = run(c.program, c.dialog);
        std::string pattern = c.expected_err;
        for (std::size_t at = pattern.find('@'); at != std::string::npos;
             at = pattern.find('@', at))
            pattern.replace(at, 1, folder.path().string());
        EXPECT_TRUE(testsupport::matches_wildcard(result.err, pattern))
            << c.name << ": got [" << result.err << "]";
        EXPECT_EQ(result.exit_status, c.status) << c.name;
        EXPECT_FALSE(fs::exists(folder / "out.txt")) << c.name << ": a report was written";
        EXPECT_FALSE(fs::exists(folder / "missing.txt")) << c.name;
        if (!c.series.empty()) {
            EXPECT_EQ(read_file(folder / "in.txt"), c.series) << c.name;
        }
        expect_no_scratch_files();
    }
}

// The input file cut to fewer whole days at the rewind between the pass
// that reads the days and the pass that checks them: the days the check
// no longer finds must not pass for a report of the series.
TEST_F(Programs, InputThatShrinksBetweenThePassesEndsTheRun) {
    for (const testsupport::Program* program : testsupport::both_programs) {
        const std::string name = program->name;
        write_file(folder / "in.txt", program->days(std::size_t{3} * 365));
        const std::string input = fs::canonical(folder / "in.txt").string();
        const std::size_t kept_bytes = 500 * program->days(1).size();
        const auto result = testsupport::run_process(
            program->binary, "in.txt\nout.txt\n2001\n",
            folder.options_with_faults(
                {{"CHANGE_FILE", input},
                 {"CHANGE_AT_REWIND", "cut:" + std::to_string(kept_bytes)}}));
        EXPECT_EQ(fs::file_size(input), kept_bytes)
            << name << ": the file was not cut at the rewind";
        EXPECT_EQ(result.err, std::string(name) +
                                  ": severe (24): end-of-file during read, unit 10, file " + input +
                                  "\n");
        EXPECT_EQ(result.exit_status, 24) << name;
        EXPECT_FALSE(fs::exists(folder / "out.txt")) << name << ": a report was written";
        expect_no_scratch_files();
    }
}

}  // namespace
