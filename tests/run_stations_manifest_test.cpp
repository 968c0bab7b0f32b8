// The manifest check of run-stations on texts: each field as the programs'
// dialog reads it, the station ids, and the picture names, without running
// anything.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "apps/run-stations/manifest.h"
#include "apps/run-stations/runner.h"
#include "apps/toolkit/staged_name.h"
#include "support/files.h"
#include "support/mkseries_run.h"
#include "support/scoped.h"
#include "textio/units.h"

namespace {

namespace fs = std::filesystem;
using run_stations::check_manifest_text;
using run_stations::RunFiles;

// A folder of its own with an input in it, the current folder while a test
// runs: the check asks the file system about every name.
class ManifestCheck : public ::testing::Test {
protected:
    // The sub folder lets a report named sub reach the not-a-regular-file check and lets sub/..
    // paths resolve. The test then works inside its own folder, so every relative manifest name
    // resolves there, and TearDown must put previous_ back or later tests would keep running in
    // this folder.
    void SetUp() override {
        fs::create_directories(folder_ / "sub");
        previous_ = fs::current_path();
        fs::current_path(folder_.path());
        // An empty in.txt is enough: the check only asks the file system whether the input exists
        // and which file it is. ASSERT in SetUp stops the test when the file cannot be made.
        std::FILE* input = std::fopen("in.txt", "w");
        ASSERT_NE(input, nullptr);
        ASSERT_EQ(std::fclose(input), 0);
        // Every expected problem starts with this manifest name and the line number, as in
        // "m.tsv:1:".
        files_.manifest = "m.tsv";
        files_.joblog = "m.tsv.joblog";
    }
    void TearDown() override { fs::current_path(previous_); }
    // Keeps only the problems, so a case can compare them with one expected list and ignore the
    // stations read.
    std::vector<std::string> problems(const std::string& text) {
        return check_manifest_text(text, files_).problems;
    }

    // Holds in.txt and sub for the whole test and becomes the current folder in SetUp.
    testsupport::TempFolder folder_{"run-stations-manifest"};
    // The working folder before SetUp, which TearDown restores.
    fs::path previous_;
    // The outputs the manifest is checked against; tests that need a table, map or picture folder
    // set those names on it or on a copy.
    RunFiles files_;
};

// Each line carries exactly one flaw. For example, "1991 2" and "1991." are not whole integers,
// 2147483648 is a valid integer that is too large for the first year, and a report of 249
// characters exceeds the 246 the staged name allows. The input name "in.txt" in quotes is shown as
// the raw field, quotes included.
TEST_F(ManifestCheck, RefusesFieldsTheDialogReadsOtherwise) {
    struct Case {
        std::string line;
        std::string problem;
    };
    const std::vector<Case> cases{
        {"in.txt\r\t1991\ta.report",
         "m.tsv:1: the input name \"in.txt\\r\" ends with a carriage return: "
         "write the manifest with LF line ends"},
        {"in.txt\t1991\ta.report\r",
         "m.tsv:1: the line ends with a carriage return: write the manifest "
         "with LF line ends"},
        {"in.txt \t1991\ta.report",
         "m.tsv:1: the input name \"in.txt \" starts or ends with a blank"},
        {"in.txt\t1991\t a.report",
         "m.tsv:1: the report name \" a.report\" starts or ends with a blank"},
        {"\"in.txt\"\t1991\ta.report",
         "m.tsv:1: the input name \"in.txt\" starts with a quote or a comma, "
         "which the dialog reads otherwise"},
        {"in.txt\t1991\t,a.report",
         "m.tsv:1: the report name ,a.report starts with a quote or a comma, "
         "which the dialog reads otherwise"},
        {"in.txt\t1991 2\ta.report",
         "m.tsv:1: the first year \"1991 2\" is not an integer (a header line?)"},
        {"in.txt\t1991.\ta.report",
         "m.tsv:1: the first year \"1991.\" is not an integer (a header line?)"},
        {"in.txt\t2147483648\ta.report", "m.tsv:1: the first year 2147483648 is out of range"},
        {"in.txt\t\ta.report", "m.tsv:1: the first year \"\" is not an integer (a header line?)"},
        {"\t1991\ta.report", "m.tsv:1: no input name"},
        {"in.txt\t1991\ta.report\t", "m.tsv:1: an empty station id"},
        {"in.txt\t1991\ta.report\tx\ty",
         "m.tsv:1: 4 tabs: a line is input<TAB>first year<TAB>report[<TAB>station]"},
        {"in.txt 1991 a.report", "m.tsv:1: the fields are separated by blanks, not by tabs"},
        {"in.txt\t1991\tnone/a.report",
         "m.tsv:1: there is no folder none for the report none/a.report"},
        {"in.txt\t1991\tsub", "m.tsv:1: the report sub exists and is not a regular file"},
        {"in.txt\t1991\tin.txt",
         "m.tsv:1: its report in.txt is the same file as the input of line 1"},
        {"in.txt\t1991\tnew/../in.txt",
         "m.tsv:1: its report new/../in.txt is the same file as the input of line 1"},
        {"in.txt\t1991\t" + std::string(249, 'r'),
         "m.tsv:1: the report name " + std::string(249, 'r') +
             " is too long: it is written under a longer name first, which the programs open only "
             "for a name of at most 246 characters"},
    };
    // The trailing newline makes each case a complete line, and comparing with a one-element
    // vector also checks that no second problem is reported.
    for (const Case& c : cases) {
        EXPECT_EQ(problems(c.line + "\n"), std::vector<std::string>{c.problem}) << c.line;
    }
}

TEST_F(ManifestCheck, TakesWhatTheDialogReadsAsWritten) {
    const auto result = check_manifest_text(
        "# stations\n\nin.txt\t1991\ta.report\nin.txt\t-5\tsub/b.report\tb-id\n"
        "in.txt\t+1991\tsub/../c.report\tc-id\n" +
            std::string("in.txt\t1991\t") +
            std::string(toolkit::longest_staged_final_name(textio::max_name_length), 'r') +
            "\td-id\n",
        files_);
    // front() is only evaluated when the expectation fails, that is when the list is not empty.
    EXPECT_TRUE(result.problems.empty()) << result.problems.front();
    ASSERT_EQ(result.stations.size(), 4u);
    EXPECT_EQ(result.stations[1].line, 4);
    EXPECT_EQ(result.stations[1].station, "b-id");
    // The first year is kept as written, sign included.
    EXPECT_EQ(result.stations[2].year, "+1991");
}

// Duplicates are found in three ways: an explicit id, an id taken from the input's series
// ("in.txt" and "sub/in.txt" both give "in"), and a report path that resolves to the file of an
// earlier line.
TEST_F(ManifestCheck, RefusesOneStationIdTwiceAndOneReportTwice) {
    EXPECT_EQ(problems("in.txt\t1991\ta.report\tx\nin.txt\t1991\tb.report\tx\n"),
              std::vector<std::string>{"m.tsv:2: the station id \"x\" is the one of line 1"});
    // Without a fourth field a station is named by its series.
    EXPECT_EQ(problems("in.txt\t1991\ta.report\nsub/in.txt\t1991\tb.report\n"),
              std::vector<std::string>{"m.tsv:2: the station id \"in\" is the one of line 1 (a "
                                       "fourth field names each station)"});
    EXPECT_EQ(
        problems("in.txt\t1991\ta.report\ta\nin.txt\t1991\t./sub/../a.report\tb\n"),
        std::vector<std::string>{
            "m.tsv:2: its report ./sub/../a.report is the same file as the report of line 1"});
}

// With a picture folder set, the picture name drops the report's folder and its last extension.
// That makes sub/x.report and x.other both give pictures/x.png. A name that is only an extension
// keeps it whole, and the third argument chooses the picture's extension.
TEST_F(ManifestCheck, NamesPicturesInOnePlace) {
    files_.plots = "pictures";
    const auto result =
        check_manifest_text("in.txt\t1991\tsub/x.report\ta\nin.txt\t1991\tx.other\tb\n", files_);
    EXPECT_EQ(result.problems,
              std::vector<std::string>{
                  "m.tsv:2: its picture pictures/x.png is the same file as the picture of line 1"});
    EXPECT_EQ(run_stations::picture_name("p", "a/b.c.report"), "p/b.c.png");
    EXPECT_EQ(run_stations::picture_name("p", ".report"), "p/.report.png");
    EXPECT_EQ(run_stations::picture_name("p", "a/b.report", "svg"), "p/b.svg");
}

// A pointer to a RunFiles member picks which output each case sets. The table is always t.csv, and
// the station list is list.csv except in the case that names the station list itself.
TEST_F(ManifestCheck, WritesEachOutputOnceAndNoneOverTheStationList) {
    struct Case {
        std::string RunFiles::*option;
        std::string name;
        std::string problem;
    };
    const std::vector<Case> cases{
        {&RunFiles::netcdf, "t.csv",
         "the NetCDF file t.csv is the same file as the table t.csv (t.csv)"},
        {&RunFiles::map, "./t.csv", "the map ./t.csv is the same file as the table t.csv (t.csv)"},
        {&RunFiles::netcdf, "in.txt",
         "the NetCDF file in.txt is the same file as the input of line 1 (in.txt)"},
        {&RunFiles::stations, "sub/../a.report",
         "the station list sub/../a.report is the same file as the report of line 1 (a.report)"},
        {&RunFiles::map, "list.csv",
         "the station list list.csv is the same file as the map list.csv (list.csv)"},
    };
    // A fresh copy of files_ for each case, so no name set by an earlier case carries over.
    for (const Case& c : cases) {
        RunFiles files = files_;
        files.table = "t.csv";
        if (c.option != &RunFiles::stations) files.stations = "list.csv";
        // Assigns the case's name through the member pointer, overriding list.csv when the case
        // targets the station list.
        files.*c.option = c.name;
        EXPECT_EQ(check_manifest_text("in.txt\t1991\ta.report\n", files).problems,
                  std::vector<std::string>{c.problem})
            << c.name;
    }
    // Reading the station list as an input as well is harmless.
    RunFiles files = files_;
    files.stations = "in.txt";
    // With only the input and the station list naming the same file, no problem at all is
    // reported.
    EXPECT_TRUE(check_manifest_text("in.txt\t1991\ta.report\n", files).problems.empty());
}

// Round trip through status_line: the tab in the host comes back as a blank, and a signal of 0
// reads back as not timed out. A line that status_line did not write, such as a warning from
// parallel, parses to nothing.
TEST(RunStationsStatusLine, ReadsBackWhatItWrites) {
    run_stations::StationStatus status;
    status.index = "12";
    status.host = "node\t1";
    status.exit_status = 29;
    status.signal = 0;
    status.seconds = 1.25;
    status.diagnostic = "mirel: severe (29): file not found";
    const auto read = run_stations::parse_status_line(run_stations::status_line(status));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->index, "12");
    EXPECT_EQ(read->host, "node 1");
    EXPECT_EQ(read->exit_status, 29);
    EXPECT_DOUBLE_EQ(read->seconds, 1.25);
    EXPECT_FALSE(read->timed_out);
    EXPECT_EQ(read->diagnostic, status.diagnostic);
    EXPECT_FALSE(run_stations::parse_status_line("parallel: Warning: something"));
}

#ifdef MKSERIES_BINARY
using testsupport::MkseriesRun;

// mkseries writes the manifests that run-stations reads: a report name
// that one of them takes, the other takes too, and one refused is refused
// by both.
TEST_F(MkseriesRun, TakesTheReportNamesRunStationsTakes) {
    // Tries the longest accepted length and one more. The station id has length - 4 characters, so
    // the report station + ".txt" is exactly length characters long.
    const std::size_t longest = toolkit::longest_staged_final_name(textio::max_name_length);
    for (const std::size_t length : {longest, longest + 1}) {
        const std::string station(length - 4, 's'), report = station + ".txt";
        const std::string series = station + ".d";
        // Two stations in one file. The --reports pattern names each report after its station id,
        // so the long id decides whether mkseries accepts the run; it exits 3 when the name is one
        // too long.
        testsupport::write_file(folder / "in.csv", "STN,YYYYMMDD,TX,TN,UG\n260,19910101,1,2,3\n" +
                                                       station + ",19910101,1,2,3\n");
        const auto result =
            run({"--date", "YYYYMMDD", "--columns", "TX,TN,UG", "--pad", "--station", "STN",
                 "--manifest", "m.tsv", "--reports", "{station}.txt", "in.csv", "{station}.d"});
        EXPECT_EQ(result.exit_status, length <= longest ? 0 : 3) << length << ": " << result.err;
        // The check asks the file system about the input, so the series file must exist even when
        // mkseries wrote nothing.
        if (!fs::exists(folder / series)) testsupport::write_file(folder / series, "");
        // Relative names in the manifest resolve in mkseries' folder only while this guard is
        // alive, to the end of the iteration.
        const testsupport::ScopedWorkingFolder inside(folder.path());
        RunFiles files;
        files.manifest = "m.tsv";
        files.joblog = "m.tsv.joblog";
        const auto checked =
            check_manifest_text(series + "\t1991\t" + report + "\t" + station + "\n", files);
        // run-stations must accept exactly the lengths mkseries accepted.
        EXPECT_EQ(checked.problems.empty(), length <= longest) << length;
    }
}
#endif

}  // namespace
