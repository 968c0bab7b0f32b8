// The plan of a run: the command line, the options, the manifest and the
// station list checked, and everything the run needs to know found, before
// anything is made or started. Making a plan writes nothing and starts
// nothing; a plan refused says why, and nothing ran.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "apps/run-stations/manifest.h"
#include "apps/run-stations/output_place.h"
#include "apps/run-stations/station_list.h"
#include "core/workflow.h"

namespace run_stations {

struct Options {
    std::string program;
    std::string manifest;
    std::string jobs = "100%";
    std::string timeout;
    std::string table;
    std::string netcdf;
    std::string monthly_table;
    std::string monthly_netcdf;
    std::string map;
    std::string stations;
    std::string plots;
    std::string plots_format = "png";
    std::string map_range;     // MIN/MAX; empty: the stations' own range
    std::string command_line;  // for the NetCDF file's history
    std::string fill;          // empty: the program's default
    std::string rule = "5/3";
    bool transfer = false;
    bool any_width = false;
    bool jobs_given = false;
    bool slurm = false;
    std::string slurm_per_task;
    std::vector<std::string> slurm_options;
};

// The options of the command line, or the status to end with when it was
// answered (--help, --version) or refused.
std::variant<Options, int> read_command_line(int argc, char** argv);

struct Plan {
    Options options;
    RunFiles files;
    std::vector<Station> stations;
    // Why a station is not run at all; empty for those that run.
    std::vector<std::string> not_run;
    // What the run says before it starts (a station the list lacks).
    std::vector<std::string> notes;
    std::string program_path;                       // what is started for each station
    std::string program_name;                       // mirel, dew or another program's file name
    const core::ProgramProfile* profile = nullptr;  // mirel's or dew's
    std::string runner;                             // run-stations itself, for GNU parallel's jobs
    std::string plot_scripts;
    std::string gmt;
    std::optional<std::pair<double, double>> map_range;  // the map's colours, fixed
    std::string current_folder;
    station_list::StationList list;
    int slots = 1;                  // stations at a time, at most as many as run
    bool through_parallel = false;  // other machines, or --transfer
    bool slurm = false;             // a Slurm job array
    std::optional<int> slurm_jobs;  // tasks at once; none: Slurm's own limits
    std::optional<std::size_t> slurm_per_task;
    std::vector<std::string> slurm_options;  // each one sbatch option, checked
    double timeout = 0;
    // Where each output goes: a report per station, the table, the NetCDF
    // file, the map, a picture per station and the network's picture.
    std::vector<OutputPlace> report_places;
    OutputPlace table_place, netcdf_place, map_place, network_place;
    OutputPlace monthly_table_place, monthly_netcdf_place;
    std::vector<OutputPlace> picture_places;

    std::string station_id(std::size_t i) const;
    const station_list::StationInfo* info_of(std::size_t i) const;
    bool writes_outputs() const;
    bool writes_monthly() const;
};

struct Refusal {
    int status = 2;
    std::vector<std::string> messages;  // each a line, without the tool's name
    bool usage_line = false;            // followed by the usage line
};

std::variant<Plan, Refusal> plan_run(const Options& options);

// The job slots JOBS stands for with `cores` cores (N, N%, +N, -N); a
// message when it is not a number of slots of at least 1.
std::variant<int, std::string> job_slots(const std::string& jobs, int cores);

// What $PARALLEL holds that sends the run to other machines; the options
// in it that would change or drop the stations' status lines.
bool names_other_machines(const std::string& parallel);
std::vector<std::string> output_options(const std::string& parallel);

}  // namespace run_stations
