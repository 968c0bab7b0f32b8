// The network's map of run-stations: the region that fits the stations, and
// a map drawn by GMT when it is installed.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "apps/run-stations/station_map.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using station_map::MappedStation;
using station_map::Region;

// Builds a station with id "s" and no label. Only the coordinates matter to region_of, so the dew
// point defaults to 5.
MappedStation at(double latitude, double longitude, double dew_point = 5) {
    return {"s", latitude, longitude, dew_point, ""};
}

// Worked cases. For the wide network, the longitudes -10..30 span 40 degrees, so a margin of 4
// gives -14..34, and the latitudes 35..70 span 35, so 3.5 gives 31.5..73.5. For the national
// network, the longitudes 3.60..6.58 have their middle at 5.09, so a 10-degree box gives
// 0.09..10.09. A pole station's box is shifted to end at 90, and 180 and -180 count as one
// meridian.
TEST(StationMapRegion, FitsTheStations) {
    struct Case {
        std::string name;
        std::vector<MappedStation> stations;
        Region expected;
    };
    const std::vector<Case> cases{
        // Five Dutch stations: their extent and margins are less than 10
        // degrees, which the box gets about their middle.
        {"national network",
         {at(52.10, 5.18), at(52.32, 4.79), at(50.91, 5.77), at(53.13, 6.58), at(51.44, 3.60)},
         {0.09, 10.09, 47.02, 57.02}},
        {"wide network: a tenth of the extent as margin",
         {at(35, -10), at(70, 30)},
         {-14, 34, 31.5, 73.5}},
        {"global network", {at(-30, -120), at(50, 0), at(10, 120)}, station_map::whole_world},
        {"half the world is not yet the world", {at(0, -90), at(0, 90)}, {-108, 108, -5, 5}},
        // Fiji, Samoa and the Aleutians: 10 degrees across the dateline, not 350.
        {"across the dateline",
         {at(-18.0, 178.4), at(-13.8, -171.8), at(51.9, -176.6)},
         {177.4, 189.2, -24.99, 58.89}},
        {"single station", {at(52.1, 5.18)}, {0.18, 10.18, 47.1, 57.1}},
        {"all at one point",
         {at(-33.9, 18.6), at(-33.9, 18.6), at(-33.9, 18.6)},
         {13.6, 23.6, -38.9, -28.9}},
        {"one meridian named twice", {at(-17, 180), at(-17, -180)}, {175, 185, -22, -12}},
        {"station at the pole", {at(90, 0)}, {-5, 5, 80, 90}},
        {"stations near both poles", {at(89, 0), at(-89, 0)}, {-5, 5, -90, 90}},
        {"no station with coordinates",
         {{"x", std::nullopt, 5.0, 1.0, ""}, {"y", 52.0, std::nullopt, 1.0, ""}},
         station_map::whole_world},
    };
    // A tolerance of 1e-9 absorbs floating rounding in margins such as a tenth of 35.
    for (const Case& test : cases) {
        const Region region = station_map::region_of(test.stations);
        EXPECT_NEAR(region.west, test.expected.west, 1e-9) << test.name;
        EXPECT_NEAR(region.east, test.expected.east, 1e-9) << test.name;
        EXPECT_NEAR(region.south, test.expected.south, 1e-9) << test.name;
        EXPECT_NEAR(region.north, test.expected.north, 1e-9) << test.name;
    }
}

// Regions that reach a pole get a stereographic projection over all longitudes, and its third
// number is the span from the pole to the far edge. From 90 down to -37.8 that is 127.8, and from
// -90 up to 20 it is 110. The widened dateline strip keeps its centre at 183.3.
TEST(StationMapRegion, FramesTheRegion) {
    struct Case {
        std::string name;
        Region region;
        station_map::Frame expected;
    };
    const std::vector<Case> cases{
        {"the world", station_map::whole_world, {"N", station_map::whole_world, 16, false}},
        {"wider than tall", {-30, 50, 30, 60}, {"M", {-30, 50, 30, 60}, 16, false}},
        {"national network",
         {0.09, 10.09, 47.02, 57.02},
         {"M", {0.09, 10.09, 47.02, 57.02}, 9.7924, true}},
        {"strip across the dateline, widened",
         {177.4, 189.2, -24.99, 58.89},
         {"M", {158.5263, 208.0737, -24.99, 58.89}, 8, true}},
        {"near a pole", {-10, 30, 75, 88}, {"Q", {-10, 30, 75, 88}, 16, false}},
        {"at the north pole", {-10, 30, 80, 90}, {"S0/90", {-180, 180, 80, 90}, 16, false}},
        {"at the south pole", {-5, 5, -90, -80}, {"S0/-90", {-180, 180, -90, -80}, 16, false}},
        {"from the north pole past the equator",
         {-10, 30, -37.8, 90},
         {"S0/90/127.800000", {-180, 180, -37.8, 90}, 16, false}},
        {"from the south pole past the equator",
         {-5, 5, -90, 20},
         {"S0/-90/110.000000", {-180, 180, -90, 20}, 16, false}},
        {"at both poles", {-5, 5, -90, 90}, {"Q", {-45, 45, -90, 90}, 8, true}},
    };
    // The expected values are rounded to four decimals, hence the tolerance of 1e-4.
    for (const Case& test : cases) {
        const station_map::Frame frame = station_map::frame_of(test.region);
        EXPECT_EQ(frame.projection, test.expected.projection) << test.name;
        EXPECT_NEAR(frame.region.west, test.expected.region.west, 1e-4) << test.name;
        EXPECT_NEAR(frame.region.east, test.expected.region.east, 1e-4) << test.name;
        EXPECT_NEAR(frame.region.south, test.expected.region.south, 1e-4) << test.name;
        EXPECT_NEAR(frame.region.north, test.expected.region.north, 1e-4) << test.name;
        EXPECT_NEAR(frame.width_cm, test.expected.width_cm, 1e-4) << test.name;
        EXPECT_EQ(frame.tall, test.expected.tall) << test.name;
    }
}

// A station is listed when either coordinate is missing or NaN, in input order. A missing dew
// point alone, as in "placed", does not count.
TEST(StationMapRegion, ListsTheStationsWithoutCoordinates) {
    const std::vector<MappedStation> stations{
        {"north only", 52.0, std::nullopt, 1.0, ""},
        {"placed", 52.0, 5.0, std::nullopt, ""},
        {"east only", std::nullopt, 5.0, 1.0, ""},
        {"not a number", std::nan(""), 5.0, 1.0, ""},
    };
    EXPECT_EQ(station_map::without_coordinates(stations),
              (std::vector<std::string>{"north only", "east only", "not a number"}));
}

// format_of takes the extension of the last path component, case-insensitively, and accepts only
// png and pdf. range_of takes two plain decimals, low/high with low < high. It refuses equal or
// reversed bounds, a plus sign, exponents, nan, blanks and empty parts, though a leading minus is
// accepted.
TEST(StationMapLook, ReadsTheOptions) {
    EXPECT_EQ(station_map::format_of("a/map.png"), "png");
    EXPECT_EQ(station_map::format_of("MAP.PDF"), "pdf");
    for (const char* refused : {"map.svg", "map", "png", "maps.png/map", "map.png.x"})
        EXPECT_FALSE(station_map::format_of(refused)) << refused;

    EXPECT_EQ(station_map::range_of("-10/25"), (std::pair{-10.0, 25.0}));
    EXPECT_EQ(station_map::range_of("0.5/0.75"), (std::pair{0.5, 0.75}));
    for (const char* refused :
         {"5/5", "10/-3", "1/+-5", "+1/5", "1/", "/5", "1/5/9", "1e1/20", "nan/5", "1 /5", ""})
        EXPECT_FALSE(station_map::range_of(refused)) << refused;
}

// gmt_label converts UTF-8 to Latin-1 and keeps a Latin-1 byte that is not valid UTF-8. A
// character beyond Latin-1 becomes "?", every @ is doubled, and tabs and line ends become blanks.
// A long text is cut to 21 characters plus "...".
TEST(StationMapLook, LabelsAsGmtReadsThem) {
    struct Case {
        std::string text;
        std::string label;
    };
    const std::vector<Case> cases{
        {"HEINO", "HEINO"},
        {"G\xc3\x96TTINGEN", "G\xd6TTINGEN"},  // UTF-8 to Latin-1
        {"G\xd6TTINGEN", "G\xd6TTINGEN"},      // Latin-1 kept
        {"K\xc3\xb8"
         "benhavn \xe2\x98\x82",
         "K\xf8"
         "benhavn ?"},                 // beyond Latin-1
        {"a@b @%1%c", "a@@b @@%1%c"},  // GMT's escapes drawn as they are
        {"tab\tline\nend", "tab line end"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "ABCDEFGHIJKLMNOPQRSTU..."},
    };
    for (const Case& test : cases)
        EXPECT_EQ(station_map::gmt_label(test.text), test.label) << test.text;
}

// A folder of its own for each test, removed after it.
class StationMapDrawing : public ::testing::Test {
protected:
    // The scratch name holds a semicolon and both kinds of quotes, so the map is only drawn if the
    // name survives the shell unharmed. The out folder receives only the map, so the PNG test can
    // count its entries.
    void SetUp() override {
        scratch_ = (folder_ / "scratch; it's \"odd\"").string();
        fs::create_directories(scratch_);
        fs::create_directories(folder_ / "out");
    }

    // Declared before folder_, so it exists when folder_ is initialised from its path; members
    // initialise in declaration order.
    testsupport::TempFolder temp_{"station-map"};
    fs::path folder_{temp_.path()};
    // GMT hands its session folder to ghostscript through a shell.
    std::string scratch_;
    // A station id GMT would read as options or commands, if it read ids.
    const std::vector<MappedStation> stations_{
        {"-B+tX ; rm -rf .", 52.10, 5.18, 9.4, ""},
        {"260", 52.32, 4.79, 9.0, ""},
        {"\"quoted\"", 50.91, 5.77, 8.1, ""},
        {"all NaN", 53.13, 6.58, std::nullopt, ""},
        {"no place", std::nullopt, std::nullopt, 7.0, ""},
    };
};

// Skips when gmt_program finds no gmt. The staged suffix on the output name checks that draw_map
// writes exactly the name it is given.
TEST_F(StationMapDrawing, DrawsAPng) {
    const auto gmt = station_map::gmt_program();
    if (!gmt) GTEST_SKIP() << "gmt is not installed (Debian packages gmt, gmt-gshhg-low)";
    const std::string png = (folder_ / "out" / "map.png.staged").string();
    const apps::Outcome outcome = station_map::draw_map(*gmt, stations_, png, scratch_);
    ASSERT_FALSE(outcome.failed()) << outcome.problem();

    std::ifstream file(png, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), {}};
    // The 8-byte signature and the 4-byte width at offset 16 need at least 24 bytes.
    ASSERT_GE(bytes.size(), 24u);
    EXPECT_EQ(bytes.substr(0, 8), "\x89PNG\r\n\x1a\n");
    // The width in the header: a map up to 16 cm wide at 150 dots an inch.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    // The four bytes are read most significant first. A 16 cm map at 150 dots an inch is about 945
    // pixels, well inside 500..1600.
    const unsigned width = byte(16) << 24 | byte(17) << 16 | byte(18) << 8 | byte(19);
    EXPECT_GT(width, 500u);
    EXPECT_LT(width, 1600u);
    // A file of more than 20000 bytes shows that coastlines and stations were drawn, not just an
    // empty frame.
    EXPECT_GT(bytes.size(), 20'000u);
    // GMT left nothing beside the map.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_ / "out"), fs::directory_iterator()), 1);
}

// The options give a title, a dew point range of 0..10 and pdf. The added stations put labels at
// the pole and on the dateline, and only the PDF header is checked.
TEST_F(StationMapDrawing, DrawsAPdfWithTitleLabelsAndRange) {
    const auto gmt = station_map::gmt_program();
    if (!gmt) GTEST_SKIP() << "gmt is not installed (Debian packages gmt, gmt-gshhg-low)";
    // Labels GMT would read as escapes or options, at the poles and across the dateline.
    std::vector<MappedStation> stations = stations_;
    stations[0].label = "@%1%+tX -B@";
    stations.push_back({"north pole", 90, 0, 20.0, "N"});
    stations.push_back({"dateline", -17, 180, -5.0, "FIJI"});
    const std::string pdf = (folder_ / "out" / "map.pdf.staged").string();
    const apps::Outcome outcome =
        station_map::draw_map(*gmt, stations, pdf, scratch_,
                              {"Annual mean dew point, mirel, 1991 - 2020", {{0, 10}}, "pdf"});
    ASSERT_FALSE(outcome.failed()) << outcome.problem();
    std::ifstream file(pdf, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), {}};
    EXPECT_EQ(bytes.substr(0, 5), "%PDF-");
}

// A stand-in for gmt: a shell script that says `said` and ends with `status`.
std::string stand_in(const fs::path& folder, const std::string& said, int status) {
    // The script's name includes the status so each case gets its own file. It prints the given
    // words to standard error only when they are not empty, and it needs the owner execute bit to
    // be run.
    const fs::path script = folder / ("gmt_" + std::to_string(status));
    std::ofstream(script) << "#!/bin/sh\n"
                          << (said.empty() ? "" : "echo '" + said + "' >&2\n") << "exit " << status
                          << "\n";
    fs::permissions(script, fs::perms::owner_exec, fs::perm_options::add);
    return script.string();
}

// Status 1 with nothing said gives a bare message, and status 3 appends what the program wrote.
// Status 0 without a file gives "made no PNG", and a program that does not exist gives the
// system's error. The real gmt, when present, is also run into a missing folder. Only the start of
// each problem is compared, because the system's error text can vary.
TEST_F(StationMapDrawing, SaysWhatFailed) {
    struct Case {
        std::string gmt;
        std::string png;
        std::string problem_start;
    };
    const std::string png = (folder_ / "out/map.png").string();
    std::vector<Case> cases{
        {stand_in(folder_, "", 1), png, "gmt begin failed with status 1"},
        {stand_in(folder_, "begin [ERROR]: no session", 3), png,
         "gmt begin failed with status 3: begin [ERROR]: no session"},
        {stand_in(folder_, "", 0), png, "gmt end made no PNG"},
        {(folder_ / "no gmt").string(), png, "cannot start gmt begin: No such file or directory"},
    };
    if (const auto gmt = station_map::gmt_program()) {
        const std::string nowhere = (folder_ / "missing/map.png").string();
        cases.push_back({*gmt, nowhere, "cannot write the map " + nowhere + ": "});
    }
    for (const Case& test : cases) {
        const apps::Outcome outcome =
            station_map::draw_map(test.gmt, stations_, test.png, scratch_);
        EXPECT_EQ(outcome.problem().substr(0, test.problem_start.size()), test.problem_start)
            << test.gmt;
    }
}

}  // namespace
