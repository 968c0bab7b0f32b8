// Running the stations on this machine: JOBS of them at a time, each
// program a direct child in a process group of its own (no shell), its
// dialog answered from the station's line, the next one started as soon as
// any one ends. One loop waits on all of them: their ends, their standard
// error (the diagnostic) and each station's --timeout (SIGTERM to its
// group, SIGKILL after 0.5 s). A signal noticed by the cleanup registry, or
// the hang-up of `hangup_fd`, stops every station and ends the loop.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "apps/run-stations/runner.h"

namespace run_stations {

struct ScheduleSettings {
    std::string program;   // a path, or a name looked up on PATH
    std::string argument;  // the program's one argument (--fill=...), empty for none
    double timeout = 0;    // seconds, 0 for none
    int slots = 1;
    std::string host = ":";      // what the job log's Host says
    bool show_progress = false;  // "N of M stations" on standard error
    int hangup_fd = -1;          // its hang-up stops the run as a signal does
    bool make_folders = false;   // make the staged report's folder first
    // Called right after a station started, beside it.
    std::function<void(std::size_t job)> beside;
    // Called when a station's status is known.
    std::function<void(std::size_t job, const StationStatus&)> finished;
};

struct ScheduleResult {
    std::vector<std::optional<StationStatus>> statuses;  // one per job, none: did not end
    int signal = 0;        // the signal that stopped the run, 0 when none
    bool hung_up = false;  // hangup_fd hung up
};

ScheduleResult run_locally(const std::vector<StationJob>& jobs, const ScheduleSettings& settings);

}  // namespace run_stations
