// The network's map: the region that fits the stations, and the GMT
// commands that draw them on coastlines and borders into a PNG.
#include "apps/run-stations/station_map.h"

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <regex>
#include <string_view>
#include <tuple>
#include <utility>

#include "apps/run-stations/runner.h"
#include "apps/toolkit/process.h"
#include "apps/toolkit/quote.h"
#include "textio/ascii.h"

extern char** environ;

namespace station_map {
namespace {

namespace fs = std::filesystem;

constexpr double least_extent = 10;  // degrees, each way
constexpr double least_margin = 1;   // degrees, each side
constexpr double margin_share = 0.1;

bool has_coordinates(const MappedStation& station) {
    return station.latitude && station.longitude && std::isfinite(*station.latitude) &&
           std::isfinite(*station.longitude);
}

bool has_mean(const MappedStation& station) {
    return station.annual_dew_point && std::isfinite(*station.annual_dew_point);
}

// A longitude as -180 up to (not including) 180.
double in_one_turn(double longitude) {
    double turned = std::fmod(longitude + 180, 360);
    if (turned < 0) turned += 360;
    return turned - 180;
}

// The extent from `low` to `high` with its margins, at least the least
// extent wide about its middle.
std::pair<double, double> widened(double low, double high) {
    const double margin = std::max(least_margin, (high - low) * margin_share);
    if (high - low + 2 * margin >= least_extent) return {low - margin, high + margin};
    const double middle = (low + high) / 2;
    return {middle - least_extent / 2, middle + least_extent / 2};
}

}  // namespace

Region region_of(const std::vector<MappedStation>& stations) {
    std::vector<double> longitudes;
    double lowest = 90;
    double highest = -90;
    for (const MappedStation& station : stations) {
        if (!has_coordinates(station)) continue;
        longitudes.push_back(in_one_turn(*station.longitude));
        lowest = std::min(lowest, std::clamp(*station.latitude, -90.0, 90.0));
        highest = std::max(highest, std::clamp(*station.latitude, -90.0, 90.0));
    }
    if (longitudes.empty()) return whole_world;

    // The shortest arc that covers every longitude leaves out the widest
    // gap between neighbours. The gap round the back is looked at first, so
    // that of two equal gaps the region keeps off the dateline.
    std::sort(longitudes.begin(), longitudes.end());
    double gap = longitudes.front() + 360 - longitudes.back();
    std::size_t first = 0;
    for (std::size_t i = 1; i < longitudes.size(); ++i) {
        if (longitudes[i] - longitudes[i - 1] > gap) {
            gap = longitudes[i] - longitudes[i - 1];
            first = i;
        }
    }
    const double arc = 360 - gap;
    if (arc > 180) return whole_world;

    Region region{};
    std::tie(region.west, region.east) = widened(longitudes[first], longitudes[first] + arc);
    if (region.west < -180) {
        region.west += 360;
        region.east += 360;
    }
    std::tie(region.south, region.north) = widened(lowest, highest);
    if (region.north > 90) {
        region.south -= region.north - 90;
        region.north = 90;
    }
    if (region.south < -90) {
        region.north += -90 - region.south;
        region.south = -90;
    }
    region.north = std::min(region.north, 90.0);
    return region;
}

namespace {

std::string number(double value) {
    char text[64];
    (void)std::snprintf(text, sizeof text, "%.6f", value);  // degrees and values fit
    return text;
}

constexpr double longer_side_cm = 16;
constexpr double tallest = 2;  // height over width on the map
constexpr double pi = 3.14159265358979323846;

// The height of `latitude` on the map, in the units of a radian of
// longitude.
double map_height(const std::string& projection, double latitude) {
    const double angle = latitude * pi / 180;
    return projection == "M" ? std::log(std::tan(pi / 4 + angle / 2)) : angle;
}

}  // namespace

Frame frame_of(const Region& region) {
    if (region.east - region.west >= 360) return {"N", region, longer_side_cm, false};
    if ((region.north >= 90) != (region.south <= -90)) {
        const bool north = region.north >= 90;
        // GMT draws a cap to the equator unless told a farther horizon.
        const double horizon = 90 + (north ? -region.south : region.north);
        return {(north ? "S0/90" : "S0/-90") + (horizon > 90 ? '/' + number(horizon) : ""),
                {-180, 180, region.south, region.north},
                longer_side_cm,
                false};
    }
    Frame frame{region.north > 85 || region.south < -85 ? "Q" : "M", region, longer_side_cm, false};
    const double height =
        map_height(frame.projection, region.north) - map_height(frame.projection, region.south);
    double width = (region.east - region.west) * pi / 180;
    if (height > tallest * width) {
        width = std::min(height / tallest, 2 * pi);
        const double middle = (region.west + region.east) / 2;
        frame.region.west = middle - width * 90 / pi;
        frame.region.east = middle + width * 90 / pi;
        if (frame.region.west < -180) {
            frame.region.west += 360;
            frame.region.east += 360;
        }
    }
    if (height > width) {
        frame.width_cm = longer_side_cm * width / height;
        frame.tall = true;
    }
    return frame;
}

std::optional<std::string> gmt_program() { return run_stations::on_path("gmt"); }

std::optional<std::string> format_of(const std::string& file) {
    const auto dot = file.find_last_of("./");
    if (dot == std::string::npos || file[dot] != '.') return std::nullopt;
    const std::string extension = file.substr(dot + 1);
    for (const char* const known : {"png", "pdf"})
        if (textio::equals_ignoring_case(extension, known)) return known;
    return std::nullopt;
}

std::optional<std::pair<double, double>> range_of(const std::string& text) {
    static const std::regex form("(-?[0-9]+(\\.[0-9]+)?)/(-?[0-9]+(\\.[0-9]+)?)");
    std::smatch parts;
    if (text.size() > 40 || !std::regex_match(text, parts, form)) return std::nullopt;
    const double low = std::strtod(parts[1].str().c_str(), nullptr);
    const double high = std::strtod(parts[3].str().c_str(), nullptr);
    if (!(low < high)) return std::nullopt;
    return std::pair{low, high};
}

std::string gmt_label(const std::string& text, std::size_t longest) {
    // UTF-8 is read as code points; a text that is not UTF-8 is taken
    // as Latin-1 already.
    const std::string utf8 = toolkit::as_utf8(text);
    std::vector<unsigned> points;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = byte < 0x80 ? 1 : byte < 0xe0 ? 2 : byte < 0xf0 ? 3 : 4;
        unsigned point = length == 1 ? byte : byte & (0x3fu >> (length - 1));
        for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k)
            point = point << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3fu);
        points.push_back(point);
        i += length;
    }
    const bool cut = points.size() > longest;
    if (cut) points.resize(longest - 3);
    std::string label;
    for (const unsigned point : points) {
        if (point < 0x20 || (point >= 0x7f && point < 0xa0)) {
            label += ' ';
        } else if (point == '@') {
            label += "@@";
        } else {
            label += point <= 0xff ? static_cast<char>(point) : '?';
        }
    }
    return cut ? label + "..." : label;
}

std::vector<std::string> without_coordinates(const std::vector<MappedStation>& stations) {
    std::vector<std::string> ids;
    for (const MappedStation& station : stations) {
        if (!has_coordinates(station)) ids.push_back(station.id);
    }
    return ids;
}

namespace {

// The environment of the caller with GMT's session, temporary and user
// folders in the scratch folder GMT runs in: two maps drawn at once do not
// meet, and nothing is left in the user's folders. They are named "." and
// not by their path: GMT hands them to ghostscript through a shell, which
// would split a path with blanks or quotes in it.
std::vector<std::string> gmt_environment() {
    static constexpr std::string_view settings[] = {"GMT_SESSION_NAME=map", "GMT_SESSIONDIR=.",
                                                    "GMT_TMPDIR=.", "GMT_USERDIR=."};
    const auto sets = [](std::string_view entry) {
        return std::any_of(std::begin(settings), std::end(settings), [&](std::string_view setting) {
            return entry.starts_with(setting.substr(0, setting.find('=') + 1));
        });
    };
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        if (!sets(*entry)) environment.emplace_back(*entry);
    }
    for (const std::string_view setting : settings) environment.emplace_back(setting);
    return environment;
}

// What `file` says first: its first line that is not blank, or nothing.
std::string first_line_of(const std::string& file) {
    std::ifstream said(file);
    for (std::string line; std::getline(said, line);) {
        std::string text(textio::trimmed(line, " \t\r"));
        if (!text.empty()) return text;
    }
    return {};
}

// Runs `gmt` with `words` in `scratch`; a failure names the module that
// failed and what it said first.
apps::Outcome run_gmt(const std::string& gmt, const std::vector<std::string>& words,
                      const std::string& scratch, std::vector<std::string>& environment) {
    toolkit::Launch launch;
    launch.words = {gmt};
    launch.words.insert(launch.words.end(), words.begin(), words.end());
    launch.errors_file = scratch + "/gmt.err";
    launch.folder = scratch;
    launch.environment = &environment;
    const std::string module = "gmt " + words.front();
    const toolkit::Started started = toolkit::start_program(launch);
    if (started.outcome.failed())
        return "cannot start " + module + ": " + std::strerror(started.error);
    const auto ended = toolkit::wait_program(started.pid);
    // The caller ends the run; GMT's group is stopped with it.
    if (!ended) return module + " was interrupted";
    const int status = *ended;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
    std::string problem =
        module + (WIFSIGNALED(status)
                      ? " ended by signal " + std::to_string(WTERMSIG(status))
                      : " failed with status " + std::to_string(WEXITSTATUS(status)));
    if (const std::string said = first_line_of(launch.errors_file); !said.empty())
        problem += ": " + said;
    return problem;
}

// Moves the finished map to `file`, copying it where a rename cannot reach.
apps::Outcome move_map(const std::string& drawn, const std::string& file) {
    std::error_code error;
    fs::rename(drawn, file, error);
    if (error == std::errc::cross_device_link) {
        error.clear();
        fs::copy_file(drawn, file, fs::copy_options::overwrite_existing, error);
    }
    if (error) return "cannot write the map " + file + ": " + error.message();
    return {};
}

}  // namespace

apps::Outcome draw_map(const std::string& gmt, const std::vector<MappedStation>& stations,
                       const std::string& file, const std::string& scratch, const Look& look) {
    const Frame frame = frame_of(region_of(stations));

    // The stations as data files, longitudes within the turn the region
    // starts, so that a region across the dateline holds them.
    std::ofstream coloured(scratch + "/coloured.txt");
    std::ofstream grey(scratch + "/grey.txt");
    std::ofstream labels(scratch + "/labels.txt");
    double coldest = std::numeric_limits<double>::infinity();
    double warmest = -std::numeric_limits<double>::infinity();
    std::size_t drawn = 0;
    std::size_t greys = 0;
    for (const MappedStation& station : stations) {
        if (!has_coordinates(station)) continue;
        double longitude = in_one_turn(*station.longitude);
        if (longitude < frame.region.west) longitude += 360;
        const std::string place = number(longitude) + ' ' + number(*station.latitude);
        labels << place << ' ' << gmt_label(station.label.empty() ? station.id : station.label)
               << '\n';
        ++drawn;
        if (has_mean(station)) {
            coloured << place << ' ' << number(*station.annual_dew_point) << '\n';
            coldest = std::min(coldest, *station.annual_dew_point);
            warmest = std::max(warmest, *station.annual_dew_point);
        } else {
            grey << place << '\n';
            ++greys;
        }
    }
    coloured.close();
    grey.close();
    labels.close();
    if (!coloured || !grey || !labels) return "cannot write GMT's station files in " + scratch;
    if (greys > 0) {
        std::ofstream legend(scratch + "/legend.txt");
        legend << "S 0.3c c 0.3c grey60 0.5p,black 0.7c no annual mean\n";
        if (!legend.flush()) return "cannot write GMT's legend in " + scratch;
    }

    // A projection with parameters (the pole of a cap) takes the width after a slash.
    const std::string projection = "-J" + frame.projection +
                                   (frame.projection.size() > 1 ? "/" : "") +
                                   number(frame.width_cm) + 'c';
    const std::string area = "-R" + number(frame.region.west) + '/' + number(frame.region.east) +
                             '/' + number(frame.region.south) + '/' + number(frame.region.north);
    const std::string size = drawn <= 50 ? "-Sc0.35c" : drawn <= 500 ? "-Sc0.2c" : "-Sc0.1c";
    // A fixed range makes two maps' colours mean the same dew points.
    const double low = look.range ? look.range->first : std::floor(coldest);
    const double high = look.range ? look.range->second : std::max(std::ceil(warmest), low + 1);
    const std::string format = look.format == "pdf" ? "pdf" : "png";

    std::vector<std::vector<std::string>> commands;
    commands.push_back({"begin", "map", format, "E150"});
    std::vector<std::string> coast{"coast",
                                   area,
                                   projection,
                                   "-Dl",
                                   "-A100",
                                   "-Ggrey95",
                                   "-Slightblue",
                                   "-W0.25p,grey30",
                                   "-N1/0.25p,grey50",
                                   "-Baf"};
    if (!look.title.empty()) {
        coast.push_back("-B+t" + look.title);
        coast.push_back("--FONT_TITLE=16p,Helvetica-Bold");
    }
    commands.push_back(coast);
    // -N: a symbol on the frame (a pole, the world's dateline) is drawn whole.
    if (drawn > greys) {
        // batlow: ordered, and read alike by colour-blind eyes and in grey.
        commands.push_back({"makecpt", "-Cbatlow", "-T" + number(low) + '/' + number(high)});
        commands.push_back({"plot", "coloured.txt", size, "-W0.5p,black", "-C", "-N"});
    }
    if (greys > 0) commands.push_back({"plot", "grey.txt", size, "-W0.5p,black", "-Ggrey60", "-N"});
    if (drawn <= most_labels)
        commands.push_back({"text", "labels.txt", "-F+f8p,Helvetica,black+jLM", "-D0.25c/0",
                            "-Gwhite@30", "-C0.05c/0.03c", "-N"});
    if (drawn > greys) {
        // @. is GMT's degree sign in its own text encoding.
        const std::string bar =
            frame.tall ? "-DJRM+w" + number(0.75 * longer_side_cm) + "c/0.4c+o1.2c/0"
                       : "-DJBC+w" + number(0.75 * frame.width_cm) + "c/0.4c+o0/1.2c+h";
        commands.push_back({"colorbar", bar, "-Bxaf+lDew point, annual mean (@.C)"});
    }
    if (greys > 0) commands.push_back({"legend", "legend.txt", "-DjTR+o0.2c", "-F+gwhite+p0.5p"});
    commands.push_back({"end"});

    // GMT runs in the scratch folder: a name of gmt found through a
    // relative folder on PATH is made absolute first.
    std::error_code error;
    const std::string program = fs::absolute(gmt, error).string();
    // A map left by an earlier drawing is not taken for this one's.
    const std::string made = scratch + "/map." + format;
    fs::remove(made, error);
    std::vector<std::string> environment = gmt_environment();
    for (const std::vector<std::string>& command : commands) {
        if (auto outcome = run_gmt(program, command, scratch, environment); outcome.failed())
            return outcome;
    }
    if (fs::file_size(made, error) == 0 || error)
        return "gmt end made no " + std::string(format == "pdf" ? "PDF" : "PNG");
    return move_map(made, file);
}

}  // namespace station_map
