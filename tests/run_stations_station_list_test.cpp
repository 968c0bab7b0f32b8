// The station list of run-stations on texts: both layouts read into the
// same fields, numbers kept as written, and every line at fault named.
#include <gtest/gtest.h>

#include <string>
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
        StationInfo expected;
    };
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
    };
    for (const Case& c : cases) {
        const auto list = read_station_list_text(c.text, "list");
        ASSERT_TRUE(list.problems.empty()) << c.text << list.problems.front();
        const auto found = list.stations.find(c.id);
        ASSERT_NE(found, list.stations.end()) << c.id;
        const StationInfo& got = found->second;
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
    for (const Case& c : cases)
        EXPECT_EQ(read_station_list_text(c.text, "list").problems, c.problems) << c.text;
}

}  // namespace
