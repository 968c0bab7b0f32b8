// mkseries and the world's daily archives: GHCN-Daily's monthly lines,
// dates in a format given, temperatures in degrees Fahrenheit or kelvin,
// humidities as fractions and values followed by a flag. Each gives the
// series of a plain table holding the same values.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apps/mkseries/dated_table.h"
#include "apps/mkseries/decimal.h"
#include "apps/mkseries/ghcn_dly.h"
#include "apps/mkseries/series.h"
#include "apps/mkseries/units.h"
#include "support/files.h"
#include "support/mkseries_run.h"

namespace {

namespace fs = std::filesystem;
using namespace mkseries;
constexpr auto fixture = testsupport::mkseries_fixture;
using testsupport::lines_of;
using testsupport::read_file;
using testsupport::with;
using testsupport::write_file;

// "USW00000260 2021-03-05 TMAX 123 I 2": what the reader passed on.
std::vector<std::string> element_days(const std::string& text, std::string& problem) {
    // Collects one text per element day, in the order the reader calls back.
    std::vector<std::string> days;
    // The name "in.dly" given with the text is what prefixes every problem, so the refused cases
    // below expect messages such as "in.dly:1: ...". The callback fills days by reference while
    // the read runs.
    const auto outcome = read_ghcn_dly({"in.dly", text}, [&](const ElementDay& day) {
        // An empty flag leaves two blanks between value and line, as in "TMAX 105  2"; the last
        // field is the number of the line the day came from.
        days.push_back(std::string(day.station) + " " + iso_date(day.date) + " " +
                       std::string(day.element) + " " + std::string(day.value) + " " +
                       std::string(day.flag) + " " + std::to_string(day.line));
    });
    problem = outcome.problem();
    return days;
}

// A line of 269 columns: the 21 of ID, year, month and element, then 31
// days of -9999 with blank flags, but for the days given.
struct Day {
    // Numbered from 1; dly_line places day 1 right after the 21 head columns, so only 1 to 31 fit
    // the line.
    unsigned day;
    // Eight characters: the five columns of the value, then three flag columns.
    std::string value_and_flags;  // "  123 I7"
};
// head must hold exactly 21 characters, or every day after it lands in the wrong columns.
std::string dly_line(const std::string& head, const std::vector<Day>& days) {
    std::string line = head;
    // Each day starts as "-9999" and three blank flags, 8 characters, so the line is 21 + 31 × 8 =
    // 269 characters.
    for (int d = 0; d < 31; ++d) line += "-9999   ";
    // Day d starts at offset 21 + 8 × (d − 1); day 2 starts at offset 29, that is columns 30-34
    // for its value, the columns the refusal of "  1.5" names.
    for (const auto& day : days) line.replace(21 + 8 * (day.day - 1), 8, day.value_and_flags);
    return line;
}

// The measured days of every element, their quality flags beside them;
// the flags around QFLAG, the days after a month's end and -9999 are not.
// The file holds the values of plain.csv, 5 March's TMAX failing a check.
TEST(MkseriesGhcnDly, ReadsTheMeasuredDaysOfEveryLine) {
    std::string problem;
    EXPECT_EQ(element_days(read_file(fixture("plain_values.dly")), problem),
              (std::vector<std::string>{
                  "USW00000260 2021-03-01 TMAX 105  2",
                  "USW00000260 2021-03-02 TMAX 110  2",
                  "USW00000260 2021-03-04 TMAX 98  2",
                  "USW00000260 2021-03-05 TMAX 123 I 2",
                  "USW00000260 2021-03-06 TMAX 87  2",
                  "USW00000260 2021-03-01 TMIN 21  3",
                  "USW00000260 2021-03-02 TMIN 34  3",
                  "USW00000260 2021-03-05 TMIN 40  3",
                  "USW00000260 2021-03-06 TMIN -12  3",
                  "USW00000260 2021-03-01 RHAV 85  4",
                  "USW00000260 2021-03-02 RHAV 90  4",
                  "USW00000260 2021-03-04 RHAV 88  4",
                  "USW00000260 2021-03-05 RHAV 79  4",
                  "USW00000260 2021-03-06 RHAV 95  4",
              }));
    // The whole file was read without a refusal.
    EXPECT_EQ(problem, "");
}

TEST(MkseriesGhcnDly, LinesReadAndLinesRefused) {
    // Station ID in columns 1-11, year and month in 12-17, element in 18-21, as the messages below
    // name them.
    const std::string march = "USW00000260202103TMAX";
    // Day 1 holds 105 with blank flags; the other 30 days hold -9999.
    const std::string good = dly_line(march, {{1, "  105   "}});
    // Day 31's value occupies offsets 261-265, so 265 characters end inside it, leaving "-999".
    const std::string cut = good.substr(0, 265);
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> days;
        std::string problem;
    };
    const std::vector<std::string> day_one{"USW00000260 2021-03-01 TMAX 105  1"};
    // The accepted cases show the limits: 266 characters pass because only day 31's blank flags
    // are gone, and blanks after column 269 pass while "  1" there is refused. A lone carriage
    // return is reported with only the 21 head columns quoted. An empty file and a file of empty
    // lines both give "no rows of data".
    for (const Case& c : std::vector<Case>{
             {"a line ended by CR LF", good + "\r\n", day_one, ""},
             {"no line end at the end", good, day_one, ""},
             {"empty lines", "\n" + good + "\n\n", {"USW00000260 2021-03-01 TMAX 105  2"}, ""},
             {"blank flags of day 31 cut off", good.substr(0, 266) + "\n", day_one, ""},
             {"blanks beyond column 269", good + "    \n", day_one, ""},
             {"the last days of April and of a common February",
              dly_line("USW00000260202104TMAX", {{30, "  150   "}}) + "\n" +
                  dly_line("USW00000260202102TMAX", {{28, "   64  7"}}),
              {"USW00000260 2021-04-30 TMAX 150  1", "USW00000260 2021-02-28 TMAX 64  2"},
              ""},
             {"29 February of a leap year",
              dly_line("USW00000260202002TMAX", {{29, "   12   "}}),
              {"USW00000260 2020-02-29 TMAX 12  1"},
              ""},
             {"a line cut inside day 31",
              cut + "\n",
              {},
              "in.dly:1: 265 characters where a line holds 269: \"" + cut + "\""},
             {"more than the 31 days",
              good + "  1\n",
              {},
              "in.dly:1: more than 269 characters: \"" + good + "  1\""},
             {"lines ended by a carriage return alone",
              good + "\r" + good + "\r",
              {},
              "in.dly:1: a carriage return inside the line: are its lines ended by a carriage "
              "return alone? \"" +
                  march + "\""},
             {"month 13",
              dly_line("USW00000260202113TMAX", {}),
              {},
              "in.dly:1: \"2021\" \"13\" in columns 12-17 is no year and month: "
              "\"USW00000260202113TMAX\""},
             {"a year that is no number",
              dly_line("USW0000026020x103TMAX", {}),
              {},
              "in.dly:1: \"20x1\" \"03\" in columns 12-17 is no year and month: "
              "\"USW0000026020x103TMAX\""},
             {"no station",
              dly_line("           202103TMAX", {}),
              {},
              "in.dly:1: no station ID in columns 1-11"},
             {"no element",
              dly_line("USW00000260202103    ", {}),
              {},
              "in.dly:1: no element in columns 18-21"},
             {"a value that is no whole number",
              dly_line(march, {{2, "  1.5   "}}),
              {},
              "in.dly:1: day 2 of TMAX in columns 30-34 holds \"  1.5\", not a whole number"},
             {"a blank value",
              dly_line(march, {{3, "        "}}),
              {},
              "in.dly:1: day 3 of TMAX in columns 38-42 holds \"     \", not a whole number"},
             {"31 April holding a value",
              good + "\n" + dly_line("USW00000260202104TMAX", {{31, "   12   "}}), day_one,
              "in.dly:2: 2021-04 has no day 31, yet TMAX holds \"12\" there"},
             {"29 February of a common year holding a value",
              dly_line("USW00000260202102TMAX", {{29, "    0   "}}),
              {},
              "in.dly:1: 2021-02 has no day 29, yet TMAX holds \"0\" there"},
             {"an empty file", "", {}, "in.dly: no rows of data"},
             {"empty lines only", "\n\r\n", {}, "in.dly: no rows of data"},
         }) {
        // A fresh problem for each case, so one case's refusal cannot carry over into the next.
        std::string problem;
        EXPECT_EQ(element_days(c.text, problem), c.days) << c.what;
        EXPECT_EQ(problem, c.problem) << c.what;
    }
}

// The cases show single-digit days and months read where a separator follows, but where fields
// touch, as %Y%m, full widths are needed: "201902-1" reads, "20192-01" does not. Blanks around the
// date are allowed, trailing text is not, "%%" matches one percent sign, and 29.02.2019 fails
// because 2019 is a common year.
TEST(MkseriesDateFormat, ReadsTheDatesOfItsForm) {
    struct Case {
        const char* text;
        const char* format;
        const char* date;  // empty: not a date of that form
    };
    for (const Case& c : std::vector<Case>{{"01.02.2019", "%d.%m.%Y", "2019-02-01"},
                                           {"1.2.2019", "%d.%m.%Y", "2019-02-01"},
                                           {"02/01/2019", "%m/%d/%Y", "2019-02-01"},
                                           {"2/1/2019", "%m/%d/%Y", "2019-02-01"},
                                           {"20190201", "%Y%m%d", "2019-02-01"},
                                           {"2001113", "%Y%m%d", ""},
                                           {"200111", "%Y%m%d", ""},
                                           {"2019-2-1", "%Y-%m-%d", "2019-02-01"},
                                           {"201902-1", "%Y%m-%d", "2019-02-01"},
                                           {"20192-01", "%Y%m-%d", ""},
                                           {"2019-02-01T00:00", "%Y-%m-%dT00:00", "2019-02-01"},
                                           {"50%: 01.02.2019", "50%%: %d.%m.%Y", "2019-02-01"},
                                           {" 01.02.2019 ", "%d.%m.%Y", "2019-02-01"},
                                           {"29.02.2019", "%d.%m.%Y", ""},
                                           {"01.13.2019", "%d.%m.%Y", ""},
                                           {"001.02.2019", "%d.%m.%Y", ""},
                                           {"01.02.19", "%d.%m.%Y", ""},
                                           {"01.02.2019", "%d/%m/%Y", ""},
                                           {"01.02.2019x", "%d.%m.%Y", ""},
                                           {"2019-02-01", "%d.%m.%Y", ""}}) {
        const auto date = parse_date(c.text, c.format);
        // A refused text compares as "", the form the table uses for "not a date".
        EXPECT_EQ(date ? iso_date(*date) : "", c.date) << c.text << " as " << c.format;
    }
}

// "" means the format is usable. Each of %Y, %m and %d must occur exactly once, and only %Y, %m,
// %d and %% are known; a lone trailing % is quoted as "%".
TEST(MkseriesDateFormat, FormatsAndTheFormsThatReadADate) {
    for (const auto& [format, problem] : std::vector<std::pair<std::string, std::string>>{
             {"%d.%m.%Y", ""},
             {"%Y%m%d", ""},
             {"%d.%m", "\"%d.%m\" needs each of %Y, %m and %d once, e.g. %d.%m.%Y"},
             {"%d.%m.%Y %d", "\"%d.%m.%Y %d\" needs each of %Y, %m and %d once, e.g. %d.%m.%Y"},
             {"%d.%m.%y", "\"%d.%m.%y\" holds \"%y\": a date format knows %Y, %m, %d and %% only"},
             {"%d.%m.%Y%", "\"%d.%m.%Y%\" holds \"%\": a date format knows %Y, %m, %d and %% only"},
         })
        EXPECT_EQ(date_format_problem(format), problem) << format;

    // formats_reading lists the forms that would read a text. "01.02.2019" gives both orders,
    // since either field can be the month; "13.02.2019" gives day-first only, since 13 is no
    // month. The cases refuse the years 0999 and 3000 and accept 2999, and "20010229" matches no
    // form because 2001 has no 29 February.
    for (const auto& [text, formats] :
         std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"01.02.2019", {"%d.%m.%Y", "%m.%d.%Y"}},
             {"13.02.2019", {"%d.%m.%Y"}},
             {"2/13/2019", {"%m/%d/%Y"}},
             {"2019-02-01", {"%Y-%m-%d", "%Y-%d-%m"}},
             {"01022019", {"%d%m%Y", "%m%d%Y"}},
             {"20010229", {}},
             {"01.01.0999", {}},
             {"01.01.3000", {}},
             {"01.01.2999", {"%d.%m.%Y", "%m.%d.%Y"}},
             {"2019/02/01", {"%Y/%m/%d", "%Y/%d/%m"}},
             {"2019-02-01 00:00", {}},
             {"13.13.2019", {}},
             {"yesterday", {}},
             {"1.2", {}},
         })
        EXPECT_EQ(formats_reading(text), formats) << text;
}

// Worked numbers: 0 °F is −32 × 5/9 = −17.777… and gives −17.78. 1e3 °F is 968 × 5/9 = 537.777…
// and gives 537.78. 32.009 °F is 0.009 × 5/9 = 0.005 exactly, rounded away from zero to 0.01. 300
// K − 273.15 gives 26.85, and a fraction is multiplied by 100. Celsius −12.345 keeps its three
// places, so the rounding to hundredths is seen only after a conversion.
TEST(MkseriesUnits, ConvertsInDecimal) {
    struct Case {
        Unit unit;
        const char* value;
        const char* converted;
    };
    for (const Case& c : std::vector<Case>{
             {Unit::fahrenheit, "50", "10"},
             {Unit::fahrenheit, "33.8", "1"},
             {Unit::fahrenheit, "0", "-17.78"},
             {Unit::fahrenheit, "-40", "-40"},
             {Unit::fahrenheit, "212", "100"},
             {Unit::fahrenheit, "98.6", "37"},
             {Unit::fahrenheit, "32", "0"},
             {Unit::fahrenheit, "32.009", "0.01"},   // 0.005 exactly: away from zero
             {Unit::fahrenheit, "31.991", "-0.01"},  // -0.005 exactly
             {Unit::fahrenheit, "32.0089", "0"},     // 0.00494...
             {Unit::fahrenheit, "32.00001", "0"},
             {Unit::fahrenheit, "1e3", "537.78"},
             {Unit::kelvin, "273.15", "0"},
             {Unit::kelvin, "0", "-273.15"},
             {Unit::kelvin, "300", "26.85"},
             {Unit::fraction, "0.855", "85.5"},
             {Unit::fraction, "1", "100"},
             {Unit::celsius, "-12.345", "-12.345"},
             {Unit::percent, "85", "85"},
         })
        EXPECT_EQ(format_decimal(in_program_unit(*parse_decimal(c.value), c.unit)), c.converted)
            << c.value;
    // Unit names are case-sensitive ("F" but not "f") and are checked against the quantity: "%" is
    // no temperature unit and "C" is no humidity unit.
    EXPECT_EQ(unit_named("F", Quantity::temperature), Unit::fahrenheit);
    EXPECT_EQ(unit_named("f", Quantity::temperature), std::nullopt);
    EXPECT_EQ(unit_named("%", Quantity::temperature), std::nullopt);
    EXPECT_EQ(unit_named("fraction", Quantity::humidity), Unit::fraction);
    EXPECT_EQ(unit_named("C", Quantity::humidity), std::nullopt);
}

class MkseriesArchives : public testsupport::MkseriesRun {
protected:
    // The series a plain table of the same values gives, padded to its year.
    std::string plain_series(const std::string& table, const std::vector<std::string>& columns = {
                                                           "--columns", "tmax,tmin,rh"}) {
        // Writes the table under a fixed name, so each call replaces the last. The series it
        // returns is what the archive runs must equal byte for byte.
        write_file(folder / "plain.csv", table);
        const auto plain =
            run(with({"--date", "date", "--pad"}, with(columns, {"plain.csv", "plain.series"})));
        // A failing status is only recorded; the file is still read, so the comparison that
        // follows also fails.
        EXPECT_EQ(plain.exit_status, 0) << plain.err;
        return read_file(folder / "plain.series");
    }
};

// GSOD's temperatures in degrees Fahrenheit, some followed by '*', joined
// by date with a humidity from elsewhere (GSOD has none).
TEST_F(MkseriesArchives, FahrenheitWithFlagsGivesTheSeriesWrittenByHand) {
    // Both files are read together in one run below, the humidity joined to the temperatures by
    // date.
    copy_fixtures({"gsod_06260099999.csv", "rh_260.csv"});
    const std::string expected = plain_series(
        "date,tmax,tmin,rh\n"
        "2021-03-01,10,0,85\n"
        "2021-03-02,1,-5,90\n"
        "2021-03-03,,,70\n"
        "2021-03-04,-17.78,-20,88\n"
        "2021-03-05,,-40,79\n"
        "2021-03-06,11,5,95\n");
    // 2021 is a common year, and --pad fills it to 365 lines.
    const auto lines = lines_of(expected);
    ASSERT_EQ(lines.size(), 365u);
    // Index 59 is 1 March, after January's 31 and February's 28 days. Blank cells become -999; 7
    // March holds nothing and is padded as all -999.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 59, lines.begin() + 66),
              (std::vector<std::string>{"10 0 85", "1 -5 90", "-999 -999 70", "-17.78 -20 88",
                                        "-999 -40 79", "11 5 95", "-999 -999 -999"}));

    // Columns are named across both input files. Values of 9999.9 count as missing, and a '*'
    // after a value is dropped before the °F conversion.
    const auto result = run({"--date", "DATE", "--columns", "MAX,MIN,rh", "--units", "F,F,%",
                             "--trailing-flags", "*", "--missing", "9999.9", "--pad",
                             "gsod_06260099999.csv", "rh_260.csv", "out.series"});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(read_file(folder / "out.series"), expected);
    // The summary counts, per column, values that were read after removing one of the given flags:
    // one each in MAX and MIN, none in rh.
    EXPECT_NE(result.err.find("read without a flag:   MAX: 1, MIN: 1, rh: 0 (values followed by "
                              "one of *)\n"),
              std::string::npos)
        << result.err;
}

// Kelvin and a humidity written as a fraction, with a scale before the
// conversion; the units warnings see the converted values.
TEST_F(MkseriesArchives, KelvinAndFractionsAfterTheScale) {
    // Worked numbers: 28365 × 0.01 = 283.65 K, which is 10.5 °C; 27100 × 0.01 = 271 K, which is
    // −2.15 °C. The fractions 0.85 and 0.905 become 85 and 90.5.
    const std::string expected = plain_series(
        "date,tmean,rh\n2021-03-01,10.5,85\n2021-03-02,-2.15,90.5\n", {"--columns", "tmean,rh"});
    write_file(folder / "in.csv", "date,t,u\n2021-03-01,28365,0.85\n2021-03-02,27100,0.905\n");
    const auto result = run({"--date", "date", "--columns", "t,u", "--scale", "0.01,1", "--units",
                             "K,fraction", "--pad", "in.csv", "out.series"});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(read_file(folder / "out.series"), expected);
    // Neither units warning appears once the values are converted.
    EXPECT_EQ(result.err.find("looks like"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("fraction?"), std::string::npos) << result.err;
    // The same scale without --units leaves 283.65 and 0.85, and both warnings appear, showing the
    // checks look at converted values.
    const auto unconverted = run({"--date", "date", "--columns", "t,u", "--scale", "0.01,1",
                                  "--pad", "in.csv", "unconverted.series"});
    EXPECT_NE(unconverted.err.find("t looks like tenths of a degree"), std::string::npos)
        << unconverted.err;
    EXPECT_NE(unconverted.err.find("u is never above 1: a fraction?"), std::string::npos)
        << unconverted.err;
}

// A spreadsheet export: day first, a decimal comma, semicolons; and a
// month-first export without leading zeros.
TEST_F(MkseriesArchives, DatesInTheFormatGiven) {
    // Both exports below must give the series of plain.csv.
    const std::string series = plain_series(read_file(fixture("plain.csv")));
    struct Case {
        const char* what;
        std::string table;
        std::vector<std::string> arguments;
    };
    // The first export also ends with an all-blank 7 March row, which must read as a missing day
    // for both tables to give the same padded series.
    for (const Case& c : std::vector<Case>{
             {"day first with a decimal comma",
              "Datum;Tmax;Tmin;RF\n01.03.2021;10,5;2,1;85\n02.03.2021;11;3,4;90\n"
              "04.03.2021;9,8;;88\n05.03.2021;;4;79\n06.03.2021;8,7;-1,2;95\n07.03.2021;;;\n",
              {"--date", "Datum", "--date-format", "%d.%m.%Y", "--decimal-comma", "--columns",
               "Tmax,Tmin,RF"}},
             {"month first without leading zeros",
              "Date,High,Low,RH\n3/1/2021,10.5,2.1,85\n3/2/2021,11,3.4,90\n3/4/2021,9.8,,88\n"
              "3/5/2021,,4,79\n3/6/2021,8.7,-1.2,95\n",
              {"--date", "Date", "--date-format", "%m/%d/%Y", "--columns", "High,Low,RH"}},
         }) {
        write_file(folder / "in.csv", c.table);
        // Removed so that a report left by the previous case cannot pass for this one.
        fs::remove(folder / "out.series");
        const auto result = run(with(c.arguments, {"--pad", "in.csv", "out.series"}));
        EXPECT_EQ(result.exit_status, 0) << c.what << ": " << result.err;
        EXPECT_EQ(read_file(folder / "out.series"), series) << c.what;
    }
}

TEST_F(MkseriesArchives, ErrorsOfTheNewOptions) {
    write_file(folder / "dots.csv", "date,tx,tn,rh\n01.02.2019,1,2,3\n13.02.2019,1,2,3\n");
    write_file(folder / "iso.csv", "date,tx,tn,rh\n2019-02-01,1,2,3\n");
    write_file(folder / "ymd.csv", "y,m,d,tx,tn,rh\n2019,2,1,1,2,3\n");
    write_file(folder / "star.csv", "date,tx,tn,rh\n2019-02-01,*,2,3\n");
    write_file(folder / "flagged.csv", "date,tx,tn,rh\n2019-02-01,31.1*,2,3\n");
    const std::vector<std::string> columns{"--columns", "tx,tn,rh"};
    struct Case {
        std::vector<std::string> arguments;  // before OUTPUT
        int status;
        std::string message;
    };
    for (const Case& c : std::vector<Case>{
             {with({"--date", "y,m,d", "--date-format", "%Y%m%d"}, with(columns, {"ymd.csv"})), 2,
              "--date-format reads a date of one column; --date Y,M,D names three"},
             {with({"--date", "date", "--date-format", "%d.%m"}, with(columns, {"dots.csv"})), 2,
              "--date-format: \"%d.%m\" needs each of %Y, %m and %d once, e.g. %d.%m.%Y"},
             {with({"--date", "date", "--date-format", ""}, with(columns, {"iso.csv"})), 2,
              "--date-format: \"\" needs each of %Y, %m and %d once, e.g. %d.%m.%Y"},
             {with({"--date", "date", "--trailing-flags", "*0"}, with(columns, {"iso.csv"})), 2,
              "--trailing-flags: \"*0\" holds a digit or a decimal mark, which ends a number "
              "itself"},
             {with({"--date", "date", "--trailing-flags", ""}, with(columns, {"iso.csv"})), 2,
              "--trailing-flags needs the characters that may follow a value, e.g. '*'"},
             {with({"--date", "date", "--units", ""}, with(columns, {"iso.csv"})), 2,
              "--units needs one unit per value column, e.g. F,F,%"},
             {with({"--date", "date", "--units", "F,F"}, with(columns, {"iso.csv"})), 2,
              "--units needs one unit per value column, e.g. F,F,%"},
             {with({"--date", "date", "--units", "f,F,%"}, with(columns, {"iso.csv"})), 2,
              "--units: \"f\" is no unit of tx, a temperature: C, F or K"},
             {with({"--date", "date", "--units", "C,C,C"}, with(columns, {"iso.csv"})), 2,
              "--units: \"C\" is no unit of rh, the humidity: % or fraction"},
             {with({"--date", "date", "--units", "%,C"}, {"--columns", "tx,rh", "iso.csv"}), 2,
              "--units: \"%\" is no unit of tx, a temperature: C, F or K"},
             {with({"--date", "date"}, with(columns, {"dots.csv"})), 1,
              "dots.csv:2: \"01.02.2019\" is not a date: \"01.02.2019,1,2,3\" (--date-format "
              "%d.%m.%Y or %m.%d.%Y would read it)"},
             {with({"--date", "date", "--date-format", "%m.%d.%Y"}, with(columns, {"dots.csv"})), 1,
              "dots.csv:3: \"13.02.2019\" is not a date of the form %m.%d.%Y: \"13.02.2019,1,2,3\" "
              "(--date-format %d.%m.%Y would read it)"},
             {with({"--date", "date", "--date-format", "%d.%m.%Y"}, with(columns, {"iso.csv"})), 1,
              "iso.csv:2: \"2019-02-01\" is not a date of the form %d.%m.%Y: \"2019-02-01,1,2,3\" "
              "(--date-format %Y-%m-%d or %Y-%d-%m would read it)"},
             {with({"--date", "date", "--trailing-flags", "*"}, with(columns, {"star.csv"})), 1,
              "star.csv:2: \"*\" in tx is neither a number nor a missing value: "
              "\"2019-02-01,*,2,3\""},
             {with({"--date", "date", "--trailing-flags", "#"}, with(columns, {"flagged.csv"})), 1,
              "flagged.csv:2: \"31.1*\" in tx is neither a number nor a missing value: "
              "\"2019-02-01,31.1*,2,3\""},
         }) {
        // OUTPUT goes last, after the arguments of each case.
        const auto result = run(with(c.arguments, {"out.series"}));
        EXPECT_EQ(result.exit_status, c.status) << c.message;
        // Each message is prefixed "mkseries: ", ends with a newline and is the only thing on
        // standard error.
        EXPECT_EQ(result.err, "mkseries: " + c.message + "\n");
        // A refused run leaves no output file behind.
        EXPECT_FALSE(fs::exists(folder / "out.series")) << c.message;
    }
}

}  // namespace
