// The station list of run-stations on texts: every layout read into the
// same fields, numbers kept as written, and every line at fault named.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "apps/run-stations/station_list.h"

namespace {

using station_list::read_station_list_text;
using station_list::StationInfo;
using namespace std::string_literals;

// GHCN's columns: ID 1-11, LATITUDE 13-20, LONGITUDE 22-30, ELEVATION
// 32-37, STATE 39-40, NAME 42-71, and flags after them.
const std::string ghcn =
    "GM000002854  51.5000    9.9500 -999.9    GOETTINGEN                         10444\n"
    "USW00014755  44.2667  -71.3000 1911.7 NH MT WASHINGTON                 GSN     72613\r\n"
    "\n"
    "NZ000093994 -29.2500 -177.9167   49.0    RAOUL ISL/KERMADEC\n";

TEST(StationList, ReadsBothLayoutsIntoTheSameFields) {
    struct Case {
        std::string text;
        std::string id;
        // Name, latitude, longitude and elevation, in the order fields_of gives them for the
        // comparison below.
        StationInfo expected;
    };
    // The ECA&D case traces D:M:S to decimals: -00:00:36 is -(36/3600) = -0.01, and -179:59:59 is
    // -(179 + 59/60 + 59/3600) = -179.999722. POLE keeps -90 and 180 because only values past the
    // limits are faults. X, with every other field empty, still reads without a problem.
    const std::vector<Case> cases{
        {ghcn, "GM000002854", {"GOETTINGEN", "51.5000", "9.9500", ""}},
        {ghcn, "USW00014755", {"MT WASHINGTON", "44.2667", "-71.3000", "1911.7"}},
        {ghcn, "NZ000093994", {"RAOUL ISL/KERMADEC", "-29.2500", "-177.9167", "49.0"}},
        // Any order, blanks around fields, other columns ignored, a quoted
        // comma, numbers as written, and a spreadsheet's byte order mark.
        {"\xEF\xBB\xBF"
         "elevation, latitude,country,station,name,longitude\r\n"
         "-4.0,52.10,NL,NL06260,\"De Bilt, centre\",+5.18\r\n",
         "NL06260",
         {"De Bilt, centre", "52.10", "+5.18", "-4.0"}},
        // Unknown values stay empty; the limits themselves are coordinates.
        {"station,name,latitude,longitude,elevation\nPOLE,,-90,180,\nX,,,,\n",
         "POLE",
         {"", "-90", "180", ""}},
        // Headers in any letter case, other separators.
        {"STATION;Name;LATITUDE;longitude;Elevation\nA;a;1.5;-2;3\n", "A", {"a", "1.5", "-2", "3"}},
        {"station\tname\tlatitude\tlongitude\televation\nB\tb, c\t1\t2\t\n",
         "B",
         {"b, c", "1", "2", ""}},
        {"\"station\"|name|latitude|longitude|elevation\nC|c|0|0|0\n", "C", {"c", "0", "0", "0"}},
        // ECA&D without a preamble, D:M:S south and west of zero.
        {"STAID,STANAME,CN,LAT,LON,HGHT\n7,X,NL,-00:00:36,-179:59:59,-9999\n",
         "7",
         {"X", "-0.01", "-179.999722", ""}},
    };
    for (const Case& c : cases) {
        const auto list = read_station_list_text(c.text, "list");
        // The message is streamed only when the assertion fails, so front() is reached only when
        // problems holds at least one entry.
        ASSERT_TRUE(list.problems.empty()) << c.text << list.problems.front();
        // stations is keyed by the id as the list writes it; the leading-zero matching of
        // list.find is tested on its own below.
        const auto found = list.stations.find(c.id);
        ASSERT_NE(found, list.stations.end()) << c.id;
        const StationInfo& got = found->second;
        // All four fields are compared as one vector, so a failure prints every field of the
        // station at once.
        EXPECT_EQ(std::vector<std::string>({got.name, got.latitude, got.longitude, got.elevation}),
                  station_list::fields_of(c.expected))
            << c.id;
    }
}

TEST(StationList, NamesEveryLineAtFault) {
    struct Case {
        std::string text;
        std::vector<std::string> problems;
    };
    // The last case overwrites byte 47, the seventh of the name that starts in column 42, with a
    // NUL. It keeps the rest of that first line through its newline, so the name reads
    // GOETTI\x00GEN, with the NUL shown escaped.
    const std::vector<Case> cases{
        {ghcn + ghcn.substr(0, ghcn.find('\n') + 1),
         {"list:5: the station id \"GM000002854\" is the one of line 1"}},
        {"station,name,latitude,longitude,elevation\n"
         "A,a,90.5,0,\n"
         "B,b,0,-180.01,\n"
         "C,c,north,0,\n"
         "D,d,0,0,high\n"
         "A,again,0,0,\n"
         "E,e,nan,0,\n",
         {"list:2: the latitude 90.5 is beyond 90 degrees",
          "list:3: the longitude -180.01 is beyond 180 degrees",
          "list:4: the latitude \"north\" is not a number",
          "list:5: the elevation \"high\" is not a number",
          "list:6: the station id \"A\" is the one of line 2",
          "list:7: the latitude \"nan\" is not a number"}},
        {"station,name,lat,lon\n",
         {"list:1: no column latitude", "list:1: no column longitude",
          "list:1: no column elevation"}},
        {"station,name,latitude,longitude,elevation\n,nameless,1,1,\n", {"list:2: no station id"}},
        {"station,name,latitude,longitude,elevation\nA,\"open,1,1,\nB,b,2,2,\n",
         {"list:2: a quoted field is not closed"}},
        // Strict numbers, columns named twice or in another order.
        {"station,name,latitude,longitude,elevation\nA,a,+-5,--1,+\n",
         {"list:2: the latitude \"+-5\" is not a number",
          "list:2: the longitude \"--1\" is not a number",
          "list:2: the elevation \"+\" is not a number"}},
        {"station,name,Latitude,longitude,elevation,LATITUDE\n",
         {"list:1: the column latitude is named twice (columns 3 and 6)"}},
        {"\"USAF\",\"WBAN\",\"STATION NAME\",\"LAT\",\"LON\"\n", {"list:1: no column elev(m)"}},
        {"preamble\n\nSTAID,STANAME,LAT,LON,HGHT\n",
         {"list:3: the header names STAID,STANAME,CN,LAT,LON,HGHT in this order, not "
          "\"STAID,STANAME,LAT,LON,HGHT\""}},
        {"STAID,STANAME,CN,LAT,LON,HGHT\n"
         "1,A,NL,+52:60:00,+005:10:48,2\n"
         "2,B,NL,52.1,+005:10:48,2\n"
         "3,C,NL,+52:00:00\n"
         "4,D,NL,+91:00:00,+181:00:00,high\n",
         {"list:2: the latitude \"+52:60:00\" is not degrees:minutes:seconds like +51:58:00",
          "list:3: the latitude \"52.1\" is not degrees:minutes:seconds like +51:58:00",
          "list:4: holds 4 fields, not the 6 of STAID,STANAME,CN,LAT,LON,HGHT",
          "list:5: the latitude 91 is beyond 90 degrees",
          "list:5: the longitude 181 is beyond 180 degrees",
          "list:5: the elevation \"high\" is not a number"}},
        // A list of no layout known, and a separator that is not read.
        {"\nid,name,lat,lon\n",
         {"list:2: \"id,name,lat,lon\" begins no station list known here: a CSV whose header "
          "names a station column, ISD's isd-history.csv (\"USAF\",\"WBAN\",...), ECA&D's "
          "stations.txt (STAID,STANAME,CN,LAT,LON,HGHT after its preamble) or the GHCN list in "
          "fixed columns (ID 1-11, LATITUDE 13-20, LONGITUDE 22-30, ...)"}},
        {"station:name:latitude:longitude:elevation\n",
         {"list:1: the header's fields are separated by ':', which a list cannot use: separate "
          "them by commas, semicolons, tabs or bars"}},
        {"GM000002854  51.5000\n",
         {"list:1: too short for the station list's columns (ID 1-11, LATITUDE 13-20, "
          "LONGITUDE 22-30, ...): a CSV list names its columns in its first line"}},
        {"\n \n", {"list: no station in the list"}},
        {"station,name,latitude,longitude,elevation\nA,De\0Bilt,1,1,\nB\0,b,1,1,\n"s,
         {"list:2: the station name \"De\\x00Bilt\" holds a NUL byte",
          "list:3: the station id \"B\\x00\" holds a NUL byte"}},
        {ghcn.substr(0, 47) + '\0' + ghcn.substr(48, ghcn.find('\n') - 47),
         {"list:1: the station name \"GOETTI\\x00GEN\" holds a NUL byte"}},
    };
    // The whole problem vector must match, so a report that is extra or absent fails a case as
    // much as a wrong wording does.
    for (const Case& c : cases)
        EXPECT_EQ(read_station_list_text(c.text, "list").problems, c.problems) << c.text;
}

// The archives' own lists, made by hand in their layouts, give decimal
// degrees whatever the list wrote.
TEST(StationList, ReadsTheArchivesLists) {
    struct Case {
        // An empty format leaves the list's format unchecked, so only the first case of each file
        // checks it.
        std::string file, format, id;
        StationInfo expected;
    };
    // In ISD's list the id is USAF then WBAN: 725030 and 14732 give 72503014732. The ship with no
    // fixed place has empty coordinates and is still read without a problem.
    const std::vector<Case> cases{
        {"ecad_stations.txt",
         "ECA&D's stations.txt, degrees:minutes:seconds made decimal",
         "162",
         {"DE BILT", "52.1", "5.18", "2"}},
        {"ecad_stations.txt", "", "2762", {"HEINO", "52.435", "6.26", "4"}},
        {"ecad_stations.txt", "", "11", {"ST. LOUIS, RIVER MOUTH", "-5.5", "-0.5", ""}},
        {"isd-history.csv",
         "ISD's isd-history.csv, a station's id its USAF and WBAN",
         "72503014732",
         {"LA GUARDIA AIRPORT", "40.779", "-73.880", "3.4"}},
        {"isd-history.csv", "", "06260099999", {"DE BILT", "52.100", "5.180", "2.0"}},
        {"isd-history.csv", "", "99999900123", {"SHIP, NO FIXED PLACE", "", "", ""}},
    };
    for (const Case& c : cases) {
        // TEST_SOURCE_DIR must be a string literal, since it is joined at compile time with
        // "/fixtures/"; the file name is appended at run time.
        const auto list =
            station_list::read_station_list(std::string(TEST_SOURCE_DIR "/fixtures/") + c.file);
        ASSERT_TRUE(list.problems.empty()) << c.file << ": " << list.problems.front();
        if (!c.format.empty()) {
            EXPECT_EQ(list.format, c.format);
        }
        // find returns a pointer to the station, or nullptr when none matches.
        const auto* got = list.find(c.id);
        ASSERT_NE(got, nullptr) << c.id;
        EXPECT_EQ(station_list::fields_of(*got), station_list::fields_of(c.expected)) << c.id;
    }
}

// The list holds 162, 0000, 07 and 007, all with empty coordinates. 000162 finds 162, and 0 or 00
// find 0000, once leading zeros are dropped. 07 and 007 each find themselves as written, while 7,
// which both match with zeros dropped, finds neither. 1620 shows that only leading zeros are
// ignored, and the empty id finds nothing.
TEST(StationList, IdsMatchWithoutLeadingZeros) {
    const auto list = read_station_list_text(
        "station,name,latitude,longitude,elevation\n162,a,,,\n0000,b,,,\n07,c,,,\n007,d,,,\n",
        "list");
    ASSERT_TRUE(list.problems.empty()) << list.problems.front();
    // The name of the station each id finds; "-" for none.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"162", "a"}, {"000162", "a"}, {"0", "b"},    {"00", "b"}, {"07", "c"},
        {"007", "d"}, {"7", "-"},      {"1620", "-"}, {"", "-"},
    };
    for (const auto& [id, name] : cases) {
        const auto* got = list.find(id);
        // A station that is not found maps to "-", so both outcomes compare as strings.
        EXPECT_EQ(got ? got->name : "-", name) << id;
    }
}

// decimal_degrees gives decimal text: +51:58:00 is 51 + 58/60 = 51.966667, and -005:10:48 is -(5 +
// 10/60 + 48/3600) = -5.18 with trailing zeros dropped. 1/3600 is rounded to six places as
// 0.000278, and a negative zero prints as 0. It gives nullopt for two or four parts, two signs,
// minutes of 60, a letter, four degree digits or an empty part.
TEST(StationList, DegreesMinutesSecondsBecomeDecimal) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"+51:58:00", "51.966667"},    {"-005:10:48", "-5.18"},
        {"0:00:01", "0.000278"},       {"-00:00:00", "0"},
        {"+180:00:00", "180"},         {"51:58", std::nullopt},
        {"51:58:00:00", std::nullopt}, {"+-1:00:00", std::nullopt},
        {"1:60:00", std::nullopt},     {"1:00:5x", std::nullopt},
        {"1234:00:00", std::nullopt},  {"1::00", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(station_list::decimal_degrees(text), expected) << text;
}

}  // namespace
