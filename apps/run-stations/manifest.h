// The manifest of a network run and its check: every line, every name as
// the programs' dialog will read it, and every file the run reads or writes,
// before anything runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "apps/toolkit/staged_name.h"

namespace run_stations {

// One line of the manifest: input<TAB>first year<TAB>report[<TAB>station].
struct Station {
    int line = 0;
    std::string input;
    std::string year;  // as written, an integer the dialog reads as itself
    std::string report;
    std::string station;  // the fourth field; empty when the line has none
    std::string picture;  // with --plots
};

// Everything the run writes besides the reports, and how it runs.
struct RunFiles {
    std::string manifest;
    std::string joblog;
    std::string table;   // empty without --table
    std::string netcdf;  // empty without --netcdf
    // Each empty without its option.
    std::string monthly_table;
    std::string monthly_netcdf;
    std::string map;                   // empty without --map
    std::string plots;                 // empty without --plots
    std::string plots_format = "png";  // the pictures' file type: png, pdf or svg
    std::string stations;              // the station list; empty without --stations
    bool transfer = false;
};

// What a station's program writes to until its report is known to be whole:
// the report's name and this, with its X's made unique when staged.
inline constexpr std::string_view staged_suffix = ".XXXXXX";
static_assert(staged_suffix.size() <= toolkit::staged_name_extra);

// The picture of the station whose report is `report`: DIR/<its file name
// without folder and extension>.png.
std::string picture_name(const std::string& plots, const std::string& report,
                         const std::string& format = "png");
std::string network_picture_name(const std::string& plots, const std::string& format = "png");

// The check reports every fault at once, so that one run of it shows all a
// manifest needs; it collects its problems rather than stopping at the
// first.
struct CheckResult {
    std::vector<Station> stations;
    std::vector<std::string> problems;  // each a whole message, without the tool's name
};

// Reads the manifest `files.manifest` and checks it.
CheckResult check_manifest(const RunFiles& files);
// The same on a manifest's text, `files.manifest` naming it in messages.
CheckResult check_manifest_text(const std::string& text, const RunFiles& files);

}  // namespace run_stations
