// mkseries on the layouts of the world's archives: long tables of one row
// per element, GHCN-Daily files, files stacked by date and per-element
// files of many stations named by their files. Each gives the series of the
// plain table holding the same values; each new error its status and
// message, with nothing written.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apps/mkseries/join.h"
#include "support/files.h"
#include "support/mkseries_run.h"

namespace {

namespace fs = std::filesystem;
using testsupport::read_file;
using testsupport::with;
using testsupport::write_file;

// station_from_name takes a pattern and a file path and gives the station text, or no value. Each
// case pairs the two with the expected result, and a failure prints the pattern and the file.
TEST(MkseriesStationFromName, MatchesTheNameWithoutFolder) {
    struct Case {
        const char* pattern;
        const char* file;
        // No value marks a file name the pattern must reject.
        std::optional<std::string> station;
    };
    // The cases show the rules. Only the part of the path after the last '/' is matched, so
    // "in/b.txt" gives "b.txt" and "data.txt/in.csv" fails against "{station}.txt". A '*' takes
    // any run of characters, even across underscores, as in "x_y_1.txt". An empty station, as in
    // "TX_.txt", is no match. With stars on both sides, "ab" gives "a".
    for (const Case& c : std::vector<Case>{
             {"TX_STAID{station}.txt", "TX_STAID000260.txt", "000260"},
             {"*_STAID{station}.txt", "data/2021/HU_STAID000260.txt", "000260"},
             {"{station}.csv", "USW00000260.csv", "USW00000260"},
             {"{station}", "in/b.txt", "b.txt"},
             {"*_{station}.txt", "x_y_1.txt", "1"},
             {"*{station}*", "ab", "a"},
             {"TX_STAID{station}.txt", "TN_STAID000260.txt", std::nullopt},
             {"TX_{station}.txt", "TX_.txt", std::nullopt},
             {"{station}.txt", "data.txt/in.csv", std::nullopt},
             {"*a*a*a*a*a*a*{station}", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "b"},
         })
        EXPECT_EQ(mkseries::station_from_name(c.pattern, c.file), c.station)
            << c.pattern << " on " << c.file;
}

// Fixture for runs of mkseries in a test folder. The folder, copy_fixtures and run come from
// MkseriesRun, and run hands back the exit status and the error text.
class MkseriesLayouts : public testsupport::MkseriesRun {
protected:
    // The series of tests/mkseries/plain.csv: March 2021 from 1 to 7 with
    // a gap, missing and flagged values, in a padded year.
    std::string plain_series() {
        // plain.csv is the reference table, and every layout test compares its outputs with this
        // run's output byte for byte.
        copy_fixtures({"plain.csv"});
        const auto plain = run(
            {"--date", "date", "--columns", "tmax,tmin,rh", "--pad", "plain.csv", "plain.series"});
        // The reference run itself must succeed; if it does not, its error text is shown here
        // instead of a mismatch later.
        EXPECT_EQ(plain.exit_status, 0) << plain.err;
        return read_file(folder / "plain.series");
    }
};

// The days of plain.csv as a long table, one row per element, with an
// element not asked for, its rows in no order and a flag column by name.
const std::string long_table =
    "# the elements of station 260\n"
    "station;day;element;value;quality\n"
    "260;2021-03-06;tx;8.7;ok\n"
    "260;2021-03-01;tx;10.5;ok\n"
    "260;2021-03-01;tn;2.1;ok\n"
    "260;2021-03-01;rh;85;ok\n"
    "260;2021-03-01;rain;0;ok\n"
    "260;2021-03-02;tx;11;ok\n"
    "260;2021-03-02;tn;3.4;ok\n"
    "260;2021-03-02;rh;90;ok\n"
    "260;2021-03-04;tx;9.8;ok\n"
    "260;2021-03-04;rh;88;ok\n"
    "260;2021-03-05;tx;12.3;bad\n"
    "260;2021-03-05;tn;4;ok\n"
    "260;2021-03-05;rh;79;ok\n"
    "260;2021-03-06;tn;-1.2;ok\n"
    "260;2021-03-06;rh;95;ok\n"
    "260;2021-03-07;tn;1.5;bad\n";

// Each case gives the days of plain.csv in another layout and must write files equal to the
// reference. In long_table, 2021-03-03 has no rows (the gap) and 2021-03-04 lacks tn. The two
// "bad" rows, tx on 03-05 and tn on 03-07, are the rejected values counted as "tx: 1, tn: 1, rh:
// 0". The rain rows are ignored, as rain is not asked for.
TEST_F(MkseriesLayouts, EachGivesTheSeriesOfThePlainTable) {
    const std::string expected = plain_series();
    // Each of the two by-station CSV files is expected to give the reference series, one output
    // per station.
    copy_fixtures({"USW00000260.csv", "USW00000348.csv", "USW00000260.dly"});
    // Three elements for each of two stations, 000260 and 000261. The pattern in the per-element
    // case takes the station from the digits after "STAID".
    const std::vector<std::string> eca{"TX_STAID000260.txt", "TN_STAID000260.txt",
                                       "HU_STAID000260.txt", "TX_STAID000261.txt",
                                       "TN_STAID000261.txt", "HU_STAID000261.txt"};
    copy_fixtures(eca);
    write_file(folder / "long.csv", long_table);
    // Two years' files of maximum and minimum that share a day, with the
    // same values written otherwise, and humidity in a file of its own.
    write_file(folder / "t_early.csv",
               "date,tmax,tmin\n2021-03-01,10.5,2.1\n2021-03-02,11,3.4\n2021-03-04,9.80,\n");
    // 2021-03-04 is in both files, written 9.80 in one and 9.8 in the other, with tmin blank in
    // both. The run takes it once and reports one repeated row, where differing values would stop
    // it, as in ColumnsGivenTwiceMustAgree.
    write_file(folder / "t_late.csv",
               "date,tmax,tmin\n2021-03-04,9.8,\n2021-03-05,,4\n2021-03-06,8.7,-1.2\n"
               "2021-03-07,,\n");
    // The blank rh on 2021-03-07 leaves that day's humidity missing, as in the reference.
    write_file(folder / "rh.csv",
               "date,rh\n2021-03-01,85\n2021-03-02,90\n2021-03-04,88\n2021-03-05,79\n"
               "2021-03-06,95\n2021-03-07,\n");

    // Without a header the columns are named by position: station 1, date 2, element 3, value 4
    // and flags 6. --accept with an empty string makes a blank flag the accepted one, shown as
    // "(blank)" in the summary. The scales are 0.1 for the two temperatures and 1 for RHAV.
    const std::vector<std::string> ghcn_csv{
        "--no-header",    "--station", "1",         "--date", "2",        "--element", "3",
        "--value",        "4",         "--flags",   "6",      "--accept", "",          "--columns",
        "TMAX,TMIN,RHAV", "--scale",   "0.1,0.1,1", "--pad"};
    // The format fixes where each field sits, so only the elements, their scales and padding are
    // given.
    const std::vector<std::string> ghcn_dly{"--format", "ghcn-dly",  "--columns", "TMAX,TMIN,RHAV",
                                            "--scale",  "0.1,0.1,1", "--pad"};
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::vector<std::string> series;  // written, each the plain table's
        const char* summary_line;         // one line the summary holds
    };
    // Each summary line is searched as a substring of the error output. In the per-ID case, "365
    // days" is the padded year 2021, which is not a leap year.
    for (const Case& c : std::vector<Case>{
             {"GHCN's by-station CSV, a file per station, without a header",
              with(ghcn_csv, {"USW00000260.csv", "USW00000348.csv", "out/{station}.txt"}),
              {"out/USW00000260.txt", "out/USW00000348.txt"},
              "rejected by flag:      TMAX: 2, TMIN: 2, RHAV: 2 (written -999; flags accepted: "
              "(blank))\n"},
             {"a long table with a header, its columns by name",
              {"--date", "day", "--element", "element", "--value", "value", "--flags", "quality",
               "--accept", "ok", "--columns", "tx,tn,rh", "--pad", "long.csv", "out.txt"},
              {"out.txt"},
              "rejected by flag:      tx: 1, tn: 1, rh: 0 (written -999; flags accepted: ok)\n"},
             {"a GHCN-Daily file, a blank QFLAG accepted",
              with(ghcn_dly, {"USW00000260.dly", "out.txt"}),
              {"out.txt"},
              "rejected by flag:      TMAX: 1, TMIN: 1, RHAV: 1 (written -999; flags accepted: "
              "(blank))\n"},
             {"a GHCN-Daily file in the archive's own units, without --scale",
              {"--format", "ghcn-dly", "--columns", "TMAX,TMIN,RHAV", "--pad", "USW00000260.dly",
               "out.txt"},
              {"out.txt"},
              "rejected by flag:      TMAX: 1, TMIN: 1, RHAV: 1 (written -999; flags accepted: "
              "(blank))\n"},
             {"a GHCN-Daily file, a series per ID",
              with(ghcn_dly, {"--station", "ID", "USW00000260.dly", "out/{station}.txt"}),
              {"out/USW00000260.txt"},
              "station USW00000260: out/USW00000260.txt, 365 days"},
             {"per-element files of two stations, the station in their names",
              with({"--date", "DATE", "--columns", "TX,TN,HU", "--scale", "0.1,0.1,1", "--flags",
                    "Q_TX,Q_TN,Q_HU", "--pad", "--station-from-name", "*_STAID{station}.txt",
                    "--manifest", "stations.tsv", "--reports", "reports/{station}.txt"},
                   with(eca, {"out/{station}.txt"})),
              {"out/000260.txt", "out/000261.txt"},
              "run-stations manifest: stations.tsv\n"},
             {"yearly files stacked, then joined by date with another element",
              {"--date", "date", "--columns", "tmax,tmin,rh", "--pad", "t_early.csv", "rh.csv",
               "t_late.csv", "out.txt"},
              {"out.txt"},
              "rows repeated:         1 (a day again with the same values: taken once)\n"},
         }) {
        // Clears the previous case's outputs under out/, so each case's files there must come from
        // its own run.
        fs::remove_all(folder / "out");
        const auto result = run(c.arguments);
        EXPECT_EQ(result.exit_status, 0) << c.what << ": " << result.err;
        // Every listed output must equal the reference, so in a multi-station case each station's
        // series holds the same values.
        for (const auto& series : c.series)
            EXPECT_EQ(read_file(folder / series), expected) << c.what << ": " << series;
        EXPECT_NE(result.err.find(c.summary_line), std::string::npos) << c.what << ":\n"
                                                                      << result.err;
    }
    // The manifest from the per-element case is still there after the loop, since only out/ is
    // cleared. Each tab-separated line gives the series, its year, the report and the station, one
    // line per station.
    EXPECT_EQ(read_file(folder / "stations.tsv"),
              "out/000260.txt\t2021\treports/000260.txt\t000260\n"
              "out/000261.txt\t2021\treports/000261.txt\t000261\n");
}

// Two inputs that give a column different values on one date: a single
// station's run stops, a run of stations skips that station only.
TEST_F(MkseriesLayouts, ColumnsGivenTwiceMustAgree) {
    // The two files share only 2021-01-02, where tx is 6 in one and 6.5 in the other.
    write_file(folder / "one.csv", "date,tx\n2021-01-01,5\n2021-01-02,6\n");
    write_file(folder / "two.csv", "date,tn,tx\n2021-01-02,1,6.5\n");
    const auto single =
        run({"--date", "date", "--columns", "tx,tn", "one.csv", "two.csv", "out.txt"});
    EXPECT_EQ(single.exit_status, 1);
    EXPECT_EQ(single.err,
              "mkseries: one.csv:3 and two.csv:2: the date 2021-01-02 occurs twice with different "
              "values\n");
    // Station 1 repeats the same conflict. Station 2 has tx 7 in one file and 7.0 in the other,
    // which count as the same value.
    write_file(folder / "a.csv", "stn,date,tx\n1,2021-01-01,5\n1,2021-01-02,6\n2,2021-01-01,7\n");
    write_file(folder / "b.csv", "stn,date,tx,tn\n1,2021-01-02,6.5,1\n2,2021-01-01,7.0,2\n");
    // The stopped single-station run left no output.
    EXPECT_FALSE(fs::exists(folder / "out.txt"));

    const auto split = run({"--date", "date", "--columns", "tx,tn", "--station", "stn", "--pad",
                            "a.csv", "b.csv", "out/{station}.txt"});
    // Status 3 marks a run that wrote some stations and skipped others. Each skipped station is
    // listed, indented by two spaces, with its reason.
    EXPECT_EQ(split.exit_status, 3) << split.err;
    EXPECT_NE(split.err.find("  station 1: a.csv:3 and b.csv:2: the date 2021-01-02 of station "
                             "\"1\" occurs twice with different values\n"),
              std::string::npos)
        << split.err;
    EXPECT_FALSE(fs::exists(folder / "out/1.txt"));
    // Station 2 is written: tx 7 and tn 2 from b.csv on its first line.
    EXPECT_EQ(testsupport::lines_of(read_file(folder / "out/2.txt"))[0], "7 2");
}

// A station whose inputs lack a column is skipped, as a run of its rows
// alone stops, and the others are written: named by its files or by a
// column of tables that hold other columns.
TEST_F(MkseriesLayouts, AStationWithoutAColumnIsSkipped) {
    // Station 1 has tx and tn in files of their own. Station 2 has tx and rh but no tn, and rh is
    // not asked for.
    write_file(folder / "tx_1.csv", "date,tx\n2021-01-01,5\n");
    write_file(folder / "tn_1.csv", "date,tn\n2021-01-01,81\n");
    write_file(folder / "tx_2.csv", "date,tx\n2021-01-01,7\n");
    write_file(folder / "rh_2.csv", "date,rh\n2021-01-01,80\n");
    // The same stations split by a column: both.csv holds only station 1, so station 2's rows are
    // found only in tx.csv.
    write_file(folder / "both.csv", "stn,date,tx,tn\n1,2021-01-01,5,81\n");
    write_file(folder / "tx.csv", "stn,date,tx\n1,2021-01-01,5\n2,2021-01-01,7\n");
    struct Case {
        const char* what;
        std::vector<std::string> inputs;
        std::string skipped;
    };
    // The message differs by layout. With stations named by files, both of station 2's files are
    // listed; with a station column, the header line of tx.csv is named.
    for (const Case& c : std::vector<Case>{
             {"named by their files",
              {"--station-from-name", "*_{station}.csv", "tx_1.csv", "tn_1.csv", "tx_2.csv",
               "rh_2.csv"},
              "  station 2: no column \"tn\" in the headers of tx_2.csv and rh_2.csv\n"},
             {"a station column",
              {"--station", "stn", "both.csv", "tx.csv"},
              "  station 2: tx.csv:1: no column \"tn\" in the header"},
         }) {
        fs::remove_all(folder / "out");
        const auto result = run(with({"--date", "date", "--columns", "tx,tn", "--pad"},
                                     with(c.inputs, {"out/{station}.txt"})));
        EXPECT_EQ(result.exit_status, 3) << c.what << ": " << result.err;
        EXPECT_NE(result.err.find(c.skipped), std::string::npos) << c.what << ": " << result.err;
        // Station 1 is written from whichever inputs held it: tx 5 and tn 81.
        EXPECT_EQ(testsupport::lines_of(read_file(folder / "out/1.txt"))[0], "5 81") << c.what;
        EXPECT_FALSE(fs::exists(folder / "out/2.txt")) << c.what;
    }
}

// A station of a long table none of whose rows gives an element is
// skipped, as a run of its rows alone stops, and the others are written.
TEST_F(MkseriesLayouts, AStationWithoutAnElementIsSkipped) {
    // Station 2's rows give tx and rh but not tn, the second element asked for.
    write_file(folder / "long.csv",
               "stn,day,element,value\n1,2021-01-01,tx,5\n1,2021-01-01,tn,81\n"
               "2,2021-01-01,tx,7\n2,2021-01-01,rh,80\n");
    const auto result =
        run({"--date", "day", "--element", "element", "--value", "value", "--columns", "tx,tn",
             "--station", "stn", "--pad", "long.csv", "out/{station}.txt"});
    EXPECT_EQ(result.exit_status, 3) << result.err;
    EXPECT_NE(result.err.find("  station 2: no rows of the element \"tn\"\n"), std::string::npos)
        << result.err;
    EXPECT_EQ(testsupport::lines_of(read_file(folder / "out/1.txt"))[0], "5 81");
    EXPECT_FALSE(fs::exists(folder / "out/2.txt"));
}

// Every new error: its status, its message, and nothing written.
TEST_F(MkseriesLayouts, ErrorsSayWhatToDoAndLeaveNothing) {
    copy_fixtures({"USW00000260.dly", "TX_STAID000260.txt"});
    write_file(folder / "long.csv", long_table);
    // Its second line (the first that holds values) again, of another station.
    const std::string dly_text = read_file(folder / "USW00000260.dly");
    // second is the offset where the file's second line begins.
    const std::size_t second = dly_text.find('\n') + 1;
    // The copy keeps that line's text after its 11-character ID. The length, the line end minus
    // second minus 10, is the remaining characters plus the newline; for a 269-character line that
    // is 258 characters and the newline. The expected "two.dly:7" makes this appended line the
    // seventh.
    write_file(folder / "two.dly",
               dly_text + "USW00000348" +
                   dly_text.substr(second + 11, dly_text.find('\n', second) - second - 10));
    // There is no --scale or --pad here: each case adds the one option or input that must be
    // refused.
    const std::vector<std::string> dly{"--format", "ghcn-dly", "--columns", "TMAX,TMIN,RHAV"};
    // A valid long-table run except for what a case adds to it.
    const std::vector<std::string> long_options{"--date",  "day",   "--element", "element",
                                                "--value", "value", "--columns", "tx,tn,rh"};
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        int status;
        std::string message;
    };
    // In this table, status 2 goes with options and file names that cannot be used together or as
    // given, and status 1 with what the files hold. The list of other elements for TAVG omits
    // RHAV, which is present but asked for, so it names only elements not in --columns.
    for (const Case& c : std::vector<Case>{
             {"an unknown format",
              {"--format", "csv", "--date", "day", "--columns", "tx,tn", "long.csv", "out.txt"},
              2,
              "--format takes table or ghcn-dly, not \"csv\""},
             {"a date column in fixed columns",
              with(dly, {"--date", "DATE", "USW00000260.dly", "out.txt"}), 2,
              "--date does not go with --format ghcn-dly: its lines hold their fields in fixed "
              "columns, a value's flag in its QFLAG"},
             {"a delimiter in fixed columns",
              with(dly, {"--delimiter", ";", "USW00000260.dly", "out.txt"}), 2,
              "--delimiter does not go with --format ghcn-dly: its lines hold their fields in "
              "fixed columns, a value's flag in its QFLAG"},
             {"a decimal comma in fixed columns",
              with(dly, {"--decimal-comma", "USW00000260.dly", "out.txt"}), 2,
              "--decimal-comma does not go with --format ghcn-dly: its lines hold their fields in "
              "fixed columns, a value's flag in its QFLAG"},
             {"no header in fixed columns",
              with(dly, {"--no-header", "USW00000260.dly", "out.txt"}), 2,
              "--no-header does not go with --format ghcn-dly: its lines hold their fields in "
              "fixed columns, a value's flag in its QFLAG"},
             {"a station column other than the ID",
              with(dly, {"--station", "STN", "USW00000260.dly", "out/{station}.txt"}), 2,
              "--station: the station of a GHCN-Daily line is its ID field: --station ID, not "
              "\"STN\""},
             {"several stations in one series", with(dly, {"two.dly", "out.txt"}), 1,
              "two.dly:7: the station \"USW00000348\" after \"USW00000260\": one series holds one "
              "station; --station ID and {station} in OUTPUT write one for each"},
             {"an element without its value",
              {"--date", "day", "--element", "element", "--columns", "tx,tn", "long.csv",
               "out.txt"},
              2,
              "--element and --value go together: the column naming the element and the one "
              "holding its value"},
             {"a flag column per element",
              with(long_options, {"--flags", "q,q,q", "long.csv", "out.txt"}), 2,
              "--flags names the one flag column of every element with --element, not \"q,q,q\""},
             {"an element no row gives",
              {"--format", "ghcn-dly", "--columns", "TAVG,RHAV", "USW00000260.dly", "out.txt"},
              1,
              "no rows of the element \"TAVG\" in USW00000260.dly; other elements there: TMAX, "
              "TMIN and PRCP (elements are written as in the files, case and all)"},
             {"an element column the header lacks",
              {"--date", "day", "--element", "kind", "--value", "value", "--columns", "tx,tn",
               "long.csv", "out.txt"},
              1,
              "long.csv:2: no column \"kind\" in the header \"station;day;element;value;quality\""},
             {"an element's value that is no number",
              {"--date", "day", "--element", "element", "--value", "quality", "--columns",
               "tx,tn,rh", "long.csv", "out.txt"},
              1,
              "long.csv:3: \"ok\" in tx is neither a number nor a missing value: "
              "\"260;2021-03-06;tx;8.7;ok\""},
             {"a pattern without {station}",
              {"--station-from-name", "TX_STAID.txt", "--date", "DATE", "--columns", "TX,TX",
               "TX_STAID000260.txt", "out/{station}.txt"},
              2,
              "--station-from-name needs {station} once in its pattern, e.g. "
              "'*_STAID{station}.txt'"},
             {"a file whose name does not match",
              {"--station-from-name", "TN_STAID{station}.txt", "--date", "DATE", "--columns",
               "TX,TX", "TX_STAID000260.txt", "out/{station}.txt"},
              2,
              "--station-from-name TN_STAID{station}.txt: the name of TX_STAID000260.txt does not "
              "match it (the name without its folder, '*' standing for any characters)"},
             {"the station from a column and from the name",
              {"--station-from-name", "TX_STAID{station}.txt", "--station", "STAID", "--date",
               "DATE", "--columns", "TX,TX", "TX_STAID000260.txt", "out/{station}.txt"},
              2,
              "--station and --station-from-name both say where the station is: give one"},
             {"stations from names into one OUTPUT",
              {"--station-from-name", "TX_STAID{station}.txt", "--date", "DATE", "--columns",
               "TX,TX", "TX_STAID000260.txt", "out.txt"},
              2,
              "--station-from-name writes one series per station: OUTPUT needs {station} in its "
              "name"},
         }) {
        // The folder's entries are taken before the run, so any file or folder left after it is
        // caught, such as out/ from an OUTPUT with {station}.
        const auto before = folder.entries();
        const auto result = run(c.arguments);
        EXPECT_EQ(result.exit_status, c.status) << c.what << ": " << result.err;
        EXPECT_EQ(result.err, "mkseries: " + c.message + "\n") << c.what;
        EXPECT_EQ(folder.entries(), before) << c.what << ": a file left behind";
    }
}

}  // namespace
