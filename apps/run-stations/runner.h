// The batch runner of a run through GNU parallel (on other machines, or
// with --transfer): runs the stations of one job, one after the other, as
// the local scheduler runs them, and writes one status line per station on
// standard output. Those lines are the truth about what ran.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace run_stations {

// What a batch runner needs to run one station.
struct StationJob {
    std::string index;   // the station's number in the run, echoed back
    std::string input;   // the input series, the dialog's first answer
    std::string staged;  // the report's staged name, which the program writes
    std::string year;
};

// How one station ended, as its status line gives it.
struct StationStatus {
    std::string index;
    std::string host;
    int exit_status = -1;  // -1 when it ended by a signal or did not start
    int signal = 0;
    double seconds = 0;
    bool timed_out = false;
    std::string diagnostic;  // what the program wrote on standard error, one line
};

struct RunnerSettings {
    std::string program;        // a path, or a name looked up on PATH
    std::string argument;       // the program's one argument (--fill=...), empty for none
    double timeout = 0;         // seconds, 0 for none
    bool make_folders = false;  // make the staged report's folder (a remote job's own folder)
    std::string alive;          // a named pipe the run holds open: its end ends the batch
    int slots = 1;              // stations at once
};

// The program `name` found on PATH (a file that may be run, not a
// folder); nothing when it is not there.
std::optional<std::string> on_path(const std::string& name);

// Runs the stations, `slots` at a time; returns the batch runner's exit
// status.
int run_batch(const RunnerSettings& settings, const std::vector<StationJob>& jobs);

// `text` on one line: tabs and line ends as blanks, runs of blanks as
// one, blanks at the ends trimmed.
std::string one_line(const std::string& text);

// The status line of `status` (without its line end), and back.
std::string status_line(const StationStatus& status);
std::optional<StationStatus> parse_status_line(const std::string& line);

// The batch runner's entry from the command line of run-stations' hidden
// modes: --run-batch PROGRAM TIMEOUT ALIVE FILE (one station a line,
// index<TAB>input<TAB>first year<TAB>staged report), and --run-station
// PROGRAM TIMEOUT ALIVE FOLDER INDEX INPUT YEAR STAGED for one station of a
// job through GNU parallel (on this machine it runs in the run's FOLDER and
// ends with ALIVE; on another, in the job's own folder); either with
// --argument=TEXT right after the mode for the program's one argument.
int runner_main(int argc, char** argv);

}  // namespace run_stations
