// Times the network's map: GMT drawing a national network of 6 stations
// and a global one of STATIONS, RUNS times each, and prints the median
// wall time of each in milliseconds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "apps/run-stations/station_map.h"

namespace {

namespace fs = std::filesystem;
using station_map::MappedStation;

// Draws the map once per run, each time in a fresh empty scratch folder that is removed again
// before the next. Returns the middle of the sorted times, which with 4 runs is the third
// smallest. A failed drawing ends the program with status 1, after its scratch folder is removed.
double median_ms(const std::string& gmt, const std::vector<MappedStation>& stations, int runs,
                 const fs::path& work) {
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        const fs::path scratch = work / ("scratch" + std::to_string(run));
        fs::remove_all(scratch);
        fs::create_directories(scratch);
        const auto start = std::chrono::steady_clock::now();
        const apps::Outcome outcome =
            station_map::draw_map(gmt, stations, (work / "map.png").string(), scratch.string());
        // Only draw_map itself is timed; clearing and creating the scratch folder fall outside the
        // measurement.
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
        fs::remove_all(scratch);
        if (outcome.failed()) {
            std::fprintf(stderr, "draw_map: %s\n", outcome.problem().c_str());
            std::exit(1);
        }
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: draw_map STATIONS RUNS FOLDER\n");
        return 2;
    }
    const int count = std::atoi(argv[1]);
    // At least one run, so median_ms always has a time to return.
    const int runs = std::max(1, std::atoi(argv[2]));
    const fs::path work = argv[3];
    const auto gmt = station_map::gmt_program();
    if (!gmt) {
        std::fprintf(stderr, "draw_map: gmt is not installed (Debian package gmt)\n");
        return 1;
    }
    fs::create_directories(work);
    const std::vector<MappedStation> national{
        {"lelystad", 52.46, 5.53, 7.8, ""}, {"cabauw", 51.97, 4.93, 7.9, ""},
        {"heino", 52.43, 6.26, 7.6, ""},    {"debilt", 52.10, 5.18, 7.8, ""},
        {"basel", 47.54, 7.58, 7.2, ""},    {"goettingen", 51.50, 9.95, 6.1, ""}};
    std::vector<MappedStation> global;
    // A fixed seed, so every run and every invocation draws the same global stations.
    std::mt19937 random(1);
    std::uniform_real_distribution<double> latitude(-60, 75), longitude(-180, 180),
        dew_point(-20, 25);
    // A count of 0 or less, or one atoi cannot read, leaves the global network empty.
    for (int i = 0; i < count; ++i)
        global.push_back({"s", latitude(random), longitude(random), dew_point(random), ""});
    std::printf("national network of 6 stations: %.0f ms\n", median_ms(*gmt, national, runs, work));
    std::printf("global network of %d stations: %.0f ms\n", count,
                median_ms(*gmt, global, runs, work));
}
