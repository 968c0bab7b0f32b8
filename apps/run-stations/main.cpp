// run-stations: runs mirel or dew once per station of a manifest, in
// batches through GNU parallel, optionally on several machines, and gathers
// the reports into one table and pictures. See run-stations(1) and --help.
//
// The whole manifest is checked before the first station runs: a run that
// would overwrite an input, write one report twice or read a pipe never
// starts. Each station writes to a staged name beside its report, which
// becomes the report only when the program ended with 0 and the file reads
// as a whole report; the batch runners' status lines are the truth about
// what ran.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <CLI/CLI.hpp>

#include "apps/report-table/report_reader.h"
#include "apps/report-table/series_coverage.h"
#include "apps/run-stations/manifest.h"
#include "apps/run-stations/runner.h"
#include "apps/run-stations/station_list.h"
#include "apps/run-stations/station_map.h"
#ifdef RUN_STATIONS_NETCDF
#include "apps/run-stations/network_netcdf.h"
#endif
#include "apps/station_id.h"
#include "apps/tool_options.h"
#include "core/completeness.h"
#include "textio/answers.h"
#include "textio/platform.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using run_stations::on_path;
using run_stations::Station;
using run_stations::StationStatus;

constexpr int failed_status = 1;
constexpr int usage_status = 2;

void say(const std::string& text) { std::cerr << "run-stations: " << text << '\n'; }

int usage_error(const std::string& text) {
    say(text);
    std::cerr << "usage: run-stations [OPTIONS] mirel|dew MANIFEST [JOBS] (--help for more)\n";
    return usage_status;
}

std::string shell_quoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

std::string own_path() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? std::string() : self.string();
}

int processor_count() {
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? static_cast<int>(count) : 1;
}

// The job slots JOBS stands for on this machine, as GNU parallel counts
// them (N, N%, +N, -N); nothing when parallel would not take it.
std::optional<int> job_slots(const std::string& jobs, int cores) {
    static const std::regex form("[0-9]+%?|[+-][0-9]+");
    if (!std::regex_match(jobs, form) || jobs.size() > 9) return std::nullopt;
    if (jobs.back() == '%') return std::max(1, cores * std::stoi(jobs) / 100);
    if (jobs.front() == '+') return cores + std::stoi(jobs.substr(1));
    if (jobs.front() == '-') return std::max(1, cores - std::stoi(jobs.substr(1)));
    return std::stoi(jobs);
}

// ---- Staged reports, and their removal when the run is ended from outside.

struct StagedFiles {
    std::vector<std::string> names;  // one per station, empty when none
    std::unique_ptr<volatile sig_atomic_t[]> live;
};

StagedFiles staged;
std::vector<const char*> staged_texts;
volatile sig_atomic_t parallel_pid = 0;
// The run's end of the named pipe its batch runners watch.
volatile sig_atomic_t alive_fd = -1;

// The table, the NetCDF file and the map while each is written under its
// temporary name.
std::array<const char* volatile, 3> output_temporaries{};

// The run's own temporary folder and the files made in it, for the signal
// handler; changed only with the end signals blocked.
std::string work_folder;
std::vector<std::string> work_files;
std::vector<const char*> work_file_texts;

class EndSignalsBlocked {
public:
    EndSignalsBlocked() {
        sigset_t blocked;
        sigemptyset(&blocked);
        for (const int number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&blocked, number);
        sigprocmask(SIG_BLOCK, &blocked, &previous_);
    }
    ~EndSignalsBlocked() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    EndSignalsBlocked(const EndSignalsBlocked&) = delete;
    EndSignalsBlocked& operator=(const EndSignalsBlocked&) = delete;

private:
    sigset_t previous_;
};

// `name`, a file about to be made in the run's folder.
const std::string& work_file(const std::string& name) {
    const EndSignalsBlocked blocked;
    work_files.push_back(work_folder + "/" + name);
    work_file_texts.clear();
    for (const std::string& file : work_files) work_file_texts.push_back(file.c_str());
    return work_files.back();
}

void remove_work_folder() {
    // The last made first: the files of a folder before the folder.
    for (std::size_t i = work_file_texts.size(); i-- > 0;) {
        if (unlink(work_file_texts[i]) != 0) rmdir(work_file_texts[i]);
    }
    if (!work_folder.empty()) rmdir(work_folder.c_str());
}

void remove_staged_files() {
    for (std::size_t i = 0; i < staged_texts.size(); ++i) {
        if (staged.live[i]) {
            unlink(staged_texts[i]);
            staged.live[i] = 0;
        }
    }
}

// Ends GNU parallel and its jobs, removes every staged report that is not
// a report yet, and ends as the signal ends a process.
void on_end_signal(int number) {
    // The runners end their stations the moment the pipe is closed; parallel
    // ends when they have.
    if (alive_fd >= 0) close(alive_fd);
    const pid_t pid = parallel_pid;
    if (pid > 0) {
        kill(-pid, SIGTERM);
        for (int i = 0; i < 300 && waitpid(pid, nullptr, WNOHANG) == 0; ++i) {
            const timespec pause{0, 10'000'000};
            nanosleep(&pause, nullptr);
        }
        kill(-pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    remove_staged_files();
    for (const char* temporary : output_temporaries)
        if (temporary) unlink(temporary);
    remove_work_folder();
    signal(number, SIG_DFL);
    raise(number);
}

void catch_end_signals() {
    struct sigaction action {};
    action.sa_handler = on_end_signal;
    sigemptyset(&action.sa_mask);
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) sigaction(number, &action, nullptr);
}

// A fresh regular file beside `report`, readable as the report will be.
std::optional<std::string> make_staged(const std::string& report, mode_t mode) {
    std::string name = report + std::string(run_stations::staged_suffix);
    const int fd = mkstemp(name.data());
    if (fd < 0) return std::nullopt;
    fchmod(fd, mode);
    close(fd);
    return name;
}

bool is_empty_file(const std::string& name) {
    struct stat status {};
    return stat(name.c_str(), &status) == 0 && status.st_size == 0;
}

// A file of the run's own written under a fresh name beside `name`, with
// `suffix` (the extension a writer may want), and renamed into place: never
// half a file at `name`. Until then the signal handler removes it.
class StagedOutput {
public:
    StagedOutput(const std::string& name, const std::string& suffix)
        : name_(name), temporary_(name + ".XXXXXX" + suffix) {
        const EndSignalsBlocked blocked;
        for (auto& slot : output_temporaries) {
            if (slot) continue;
            fd_ = mkstemps(temporary_.data(), static_cast<int>(suffix.size()));
            if (fd_ >= 0) {
                slot_ = &slot;
                slot = temporary_.c_str();
            }
            break;
        }
    }
    ~StagedOutput() {
        const int error = errno;  // the caller's message is about what failed
        if (fd_ >= 0) close(fd_);
        if (slot_) {
            unlink(temporary_.c_str());
            const EndSignalsBlocked blocked;
            *slot_ = nullptr;
        }
        errno = error;
    }
    StagedOutput(const StagedOutput&) = delete;
    StagedOutput& operator=(const StagedOutput&) = delete;

    bool made() const { return slot_ != nullptr; }
    const std::string& temporary() const { return temporary_; }

    // Writes `text` to the temporary file.
    bool write_text(std::string_view text) {
        bool good = fd_ >= 0;
        while (good && !text.empty()) {
            const ssize_t written = write(fd_, text.data(), text.size());
            if (written < 0 && errno == EINTR) continue;
            good = written > 0;
            if (good) text.remove_prefix(static_cast<std::size_t>(written));
        }
        return good;
    }

    // Gives the file `mode` and its name; false, with errno, when it cannot.
    bool promote(mode_t mode) {
        if (!made()) return false;
        const int fd = fd_;
        fd_ = -1;
        if (close(fd) != 0 || chmod(temporary_.c_str(), mode) != 0 ||
            rename(temporary_.c_str(), name_.c_str()) != 0)
            return false;
        const EndSignalsBlocked blocked;
        *slot_ = nullptr;
        slot_ = nullptr;
        return true;
    }

private:
    std::string name_;
    std::string temporary_;
    int fd_ = -1;
    const char* volatile* slot_ = nullptr;
};

// Writes `text` to `name` through a staged file.
bool write_whole(const std::string& name, const std::string& text, mode_t mode) {
    StagedOutput staged(name, "");
    return staged.write_text(text) && staged.promote(mode);
}

// ---- The pictures.

struct Picture {
    std::string rows;  // the station's own rows, with its titles
    std::string output;
};

std::string find_plot_scripts() {
    std::vector<fs::path> folders;
    const fs::path self = own_path();
    if (!self.empty()) {
        folders.push_back(self.parent_path() / "plots");
        folders.push_back(self.parent_path().parent_path() / "share/mirel/plots");
    }
#ifdef RUN_STATIONS_SOURCE_PLOTS
    folders.emplace_back(RUN_STATIONS_SOURCE_PLOTS);
#endif
    for (const fs::path& folder : folders) {
        if (fs::is_regular_file(folder / "station.gp") &&
            fs::is_regular_file(folder / "network.gp"))
            return folder.string();
    }
    return {};
}

// Runs the commands, as many at a time as there are cores, their standard
// error appended to `errors`.
void run_all(const std::vector<std::vector<std::string>>& commands, const std::string& errors) {
    const int slots = processor_count();
    std::size_t next = 0;
    int running = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
    while (next < commands.size() || running > 0) {
        while (running < slots && next < commands.size()) {
            std::vector<std::string> words = commands[next++];
            std::vector<char*> arguments;
            for (std::string& word : words) arguments.push_back(word.data());
            arguments.push_back(nullptr);
            pid_t pid = 0;
            if (posix_spawnp(&pid, arguments[0], &actions, nullptr, arguments.data(), environ) == 0)
                ++running;
        }
        if (running > 0 && wait(nullptr) > 0) --running;
    }
    posix_spawn_file_actions_destroy(&actions);
}

// ---- The run.

struct Options {
    std::string program;
    std::string manifest;
    std::string jobs = "100%";
    std::string timeout;
    std::string table;
    std::string netcdf;
    std::string map;
    std::string stations;
    std::string plots;
    std::string command_line;  // for the NetCDF file's history
    std::string fill;          // empty: the program's default
    std::string rule = "5/3";
    bool transfer = false;
    bool any_width = false;
};

const char* const help_text = R"(usage: run-stations [OPTIONS] mirel|dew MANIFEST [JOBS]

Runs the program once per line of MANIFEST, "input<TAB>first year<TAB>report",
with an optional fourth field, the station's id (empty lines and lines starting
with # skipped), JOBS at a time (N, N%, +N or -N as GNU parallel takes them;
default: one per core), in batches with GNU parallel. Names are taken from the
current folder. Each report is written under a staged name beside it and
becomes the report only when its program ended with 0 and it reads as a whole
report; MANIFEST.joblog lists every station with its exit status, signal and
seconds.

  --fill month|period
                     how the program fills NoData values (its --fill option);
                     the table's fill column says which fill each report has
  --timeout SECONDS  end a station that runs longer, and count it as failed
  --table FILE       write the monthly rows of every report done as one CSV table,
                     with the station, its fill, and per month the days, the
                     valid days of each quantity and the years meeting the rule
  --stations FILE    the station list: GHCN's fixed columns, or CSV with the
                     columns station,name,latitude,longitude,elevation; the table
                     gets name, latitude, longitude and elevation after its own
  --netcdf FILE      write the table as a NetCDF-4 file (CF conventions)
  --map FILE         draw the stations done on a PNG map, coloured by their annual
                     mean dew point (needs --stations and GMT)
  --rule 5/3|10/4    the completeness rule of the table's years_meeting_rule:
                     at most 5 days missing and 3 in a row (default), or 10 and 4
  --plots DIR        write DIR/<report name>.png per station and DIR/network.png
  --any-width        run a series whose first record holds another number of
                     values than the program reads (3 for mirel, 2 for dew)
  --transfer         send each input to the machine that runs it and bring its
                     report back (machines from $PARALLEL, e.g. --sshloginfile;
                     run-stations and the program on every machine's PATH)
  -h, --help         print this help
  --version          print the version

Exit status: 0 every station done, 1 a station or the run failed, 2 a usage
error or a manifest that does not pass the check (nothing ran).
)";

class Run {
public:
    explicit Run(Options options) : options_(std::move(options)) {}
    int start();

private:
    int prepare();
    void check_widths();
    std::string station_id(std::size_t i) const;
    int run_parallel();
    void gather();
    void write_outputs();
    void write_pictures(const core::ProgramProfile& profile);
    void write_netcdf(
        const std::vector<report_reader::Column>& columns,
        const std::vector<std::array<std::vector<std::string>, core::months_per_year>>& rows);
    void write_map();
    int read_station_list();
    const station_list::StationInfo* info_of(std::size_t i) const;

    Options options_;
    run_stations::RunFiles files_;
    std::vector<Station> stations_;
    std::string program_path_;  // what the batch runner starts
    std::string program_name_;  // mirel, dew or another program's file name
    std::string runner_;        // run-stations itself, for the batch mode
    std::string plot_scripts_;
    std::string gmt_;
    station_list::StationList list_;
    std::string work_;  // the run's own temporary folder
    int slots_ = 1;
    int parallel_status_ = 0;
    std::string parallel_errors_;
    std::vector<std::optional<StationStatus>> statuses_;
    std::vector<std::optional<report_reader::ReadReport>> reports_;  // of the stations done
    // Why a station is not run at all; empty for those that run.
    std::vector<std::string> not_run_;
    // The coverage of each station done, for the table and the pictures.
    std::vector<std::optional<series_coverage::Coverage>> coverage_;
    int failed_ = 0;
    bool outputs_failed_ = false;
    mode_t file_mode_ = 0644;
};

int Run::start() {
    if (const int status = prepare(); status != 0) return status;
    const mode_t mask = umask(0);
    umask(mask);
    file_mode_ = 0666 & ~mask;

    // Nothing of an earlier run may be read as this one's.
    unlink(files_.joblog.c_str());
    if (!files_.plots.empty()) {
        std::error_code error;
        fs::create_directories(files_.plots, error);
        if (error) {
            say("cannot make the folder " + files_.plots + ": " + error.message());
            return failed_status;
        }
    }
    const char* temporary = std::getenv("TMPDIR");
    std::string work_name =
        std::string(temporary && *temporary ? temporary : "/tmp") + "/run-stations.XXXXXX";
    if (!mkdtemp(work_name.data())) {
        say("cannot make a temporary folder " + work_name + ": " + std::strerror(errno));
        return failed_status;
    }
    work_ = work_name;
    {
        const EndSignalsBlocked blocked;
        work_folder = work_;
    }

    // The staged reports, each a new file of the run's own.
    staged.names.assign(stations_.size(), {});
    staged.live = std::make_unique<volatile sig_atomic_t[]>(stations_.size());
    staged_texts.reserve(stations_.size());
    catch_end_signals();
    for (std::size_t i = 0; i < stations_.size(); ++i) {
        const auto name = make_staged(stations_[i].report, file_mode_);
        if (!name) {
            say(files_.manifest + ":" + std::to_string(stations_[i].line) +
                ": cannot make a file beside the report " + stations_[i].report + ": " +
                std::strerror(errno) + ": nothing ran");
            remove_staged_files();
            fs::remove_all(work_);
            return usage_status;
        }
        staged.names[i] = *name;
        staged_texts.push_back(nullptr);
        staged_texts.back() = staged.names[i].c_str();
        staged.live[i] = 1;
    }
    // A report name that is another station's staged name would have that
    // station's output renamed over: refused, as the check refuses two
    // names of one file.
    std::unordered_set<std::string> staged_files;
    for (const std::string& name : staged.names) {
        const auto identity = textio::platform::existing_identity(name);
        staged_files.insert(std::to_string(identity.volume) + ":" + std::to_string(identity.index));
    }
    for (const Station& station : stations_) {
        const auto identity = textio::platform::existing_identity(station.report);
        if (identity.known && staged_files.count(std::to_string(identity.volume) + ":" +
                                                 std::to_string(identity.index))) {
            say(files_.manifest + ":" + std::to_string(station.line) + ": its report " +
                station.report + " is the staged name of another station's report: nothing ran");
            remove_staged_files();
            fs::remove_all(work_);
            return usage_status;
        }
    }

    statuses_.assign(stations_.size(), std::nullopt);
    reports_.assign(stations_.size(), std::nullopt);
    coverage_.assign(stations_.size(), std::nullopt);
    const int status = run_parallel();
    if (status != 0) {
        remove_staged_files();
        fs::remove_all(work_);
        return status;
    }
    gather();
    write_outputs();
    remove_staged_files();
    std::error_code ignored;
    fs::remove_all(work_, ignored);

    const std::size_t total = stations_.size();
    std::cerr << (total - static_cast<std::size_t>(failed_)) << " of " << total
              << " stations done; job log " << files_.joblog << '\n';
    return failed_ == 0 && parallel_status_ <= 101 && !outputs_failed_ ? 0 : failed_status;
}

int Run::prepare() {
    const std::string& timeout = options_.timeout;
    if (!timeout.empty()) {
        static const std::regex seconds("[0-9]+(\\.[0-9]+)?");
        if (!std::regex_match(timeout, seconds) ||
            timeout.find_first_of("123456789") == std::string::npos)
            return usage_error("--timeout takes a number of seconds above 0, not \"" + timeout +
                               "\"");
    }
    const auto slots = job_slots(options_.jobs, processor_count());
    if (!slots) {
        return usage_error("JOBS is N, N%, +N or -N (as GNU parallel takes it), not \"" +
                           options_.jobs + "\"");
    }
    slots_ = std::max(1, *slots);
    program_name_ = fs::path(options_.program).filename().string();
    const bool reads_reports = program_name_ == "mirel" || program_name_ == "dew";
    if (!options_.table.empty() || !options_.plots.empty() || !options_.netcdf.empty() ||
        !options_.map.empty()) {
        if (!reads_reports)
            return usage_error(
                "--table, --netcdf, --map and --plots read reports of mirel or dew, "
                "not of " +
                program_name_);
    }
#ifndef RUN_STATIONS_NETCDF
    if (!options_.netcdf.empty()) {
        say("--netcdf needs libnetcdf, which this run-stations was built without: install the "
            "Debian package libnetcdf-dev and build again");
        return usage_status;
    }
#endif
    for (const auto& [option, file, what] :
         {std::tuple<const char*, const std::string&, const char*>{"--table", options_.table,
                                                                   "table"},
          {"--netcdf", options_.netcdf, "NetCDF file"},
          {"--map", options_.map, "map"}}) {
        if (file.empty()) continue;
        if (fs::is_directory(file) || file.back() == '/')
            return usage_error(std::string(option) + " " + file + " is a folder: give the " + what +
                               "'s file name");
        const fs::path folder = fs::path(file).parent_path();
        if (!folder.empty() && !fs::is_directory(folder)) {
            say("there is no folder " + folder.string() + " for the " + what + " " + file);
            return usage_status;
        }
    }
    if (!options_.map.empty()) {
        if (options_.stations.empty())
            return usage_error(
                "--map needs --stations: the map takes the stations' coordinates "
                "from the list");
        const auto gmt = station_map::gmt_program();
        if (!gmt) {
            say("--map needs GMT (Debian packages gmt, gmt-gshhg-low and ghostscript)");
            return usage_status;
        }
        gmt_ = *gmt;
    }
    if (!options_.plots.empty() && fs::exists(options_.plots) &&
        !fs::is_directory(options_.plots)) {
        say("--plots " + options_.plots + " is not a folder");
        return usage_status;
    }
    struct stat manifest_status {};
    if (stat(options_.manifest.c_str(), &manifest_status) != 0 ||
        !S_ISREG(manifest_status.st_mode)) {
        say("no manifest " + options_.manifest + " (or not a regular file)");
        return usage_status;
    }
    if (!on_path("parallel")) {
        say("GNU parallel is needed (Debian package parallel)");
        return usage_status;
    }
    if (!options_.plots.empty()) {
        if (!on_path("gnuplot")) {
            say("--plots needs gnuplot (Debian package gnuplot-nox)");
            return usage_status;
        }
        plot_scripts_ = find_plot_scripts();
        if (plot_scripts_.empty()) {
            say("cannot find the gnuplot scripts station.gp and network.gp");
            return usage_status;
        }
    }

    const bool has_slash = options_.program.find('/') != std::string::npos;
    const std::string self = own_path();
    if (options_.transfer) {
        // Each machine runs the program and the batch runner from its own PATH.
        if (has_slash)
            return usage_error(
                "with --transfer the program is a name found on each machine's PATH, not " +
                options_.program);
        program_path_ = options_.program;
        runner_ = "run-stations";
    } else {
        runner_ = self;
        if (has_slash) {
            program_path_ = options_.program;
        } else if (const fs::path beside = fs::path(self).parent_path() / options_.program;
                   !self.empty() && access(beside.c_str(), X_OK) == 0) {
            program_path_ = beside.string();
        } else if (const auto found = on_path(options_.program)) {
            program_path_ = *found;
        } else {
            say("cannot find the program " + options_.program);
            return usage_status;
        }
    }

    files_.manifest = options_.manifest;
    files_.joblog = options_.manifest + ".joblog";
    files_.table = options_.table;
    files_.netcdf = options_.netcdf;
    files_.map = options_.map;
    files_.stations = options_.stations;
    files_.plots = options_.plots;
    files_.transfer = options_.transfer;
    run_stations::CheckResult check = run_stations::check_manifest(files_);
    const int list_status = read_station_list();
    if (!check.problems.empty()) {
        for (const std::string& problem : check.problems) say(problem);
        say(options_.manifest + ": " + std::to_string(check.problems.size()) +
            " problem(s) found: nothing ran");
        return usage_status;
    }
    if (list_status != 0) return list_status;
    stations_ = std::move(check.stations);
    if (!options_.stations.empty()) {
        // A station the list does not know runs, with empty fields.
        for (std::size_t i = 0; i < stations_.size(); ++i)
            if (!info_of(i))
                say(options_.stations + ": no station " + run_stations::shown(station_id(i)) +
                    " in the list");
    }
    check_widths();
    return 0;
}

// Reads --stations' list; its problems are named, with status 2.
int Run::read_station_list() {
    if (options_.stations.empty()) return 0;
    struct stat status {};
    if (stat(options_.stations.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        say("no station list " + options_.stations + " (or not a regular file)");
        return usage_status;
    }
    list_ = station_list::read_station_list(options_.stations);
    if (list_.problems.empty()) return 0;
    for (const std::string& problem : list_.problems) say(problem);
    say(options_.stations + ": " + std::to_string(list_.problems.size()) +
        " problem(s) found: nothing ran");
    return usage_status;
}

// What the list says of station `i`; nothing when it does not know it.
const station_list::StationInfo* Run::info_of(std::size_t i) const {
    const auto found = list_.stations.find(station_id(i));
    return found == list_.stations.end() ? nullptr : &found->second;
}

// A series that holds another number of values a day than the program
// reads would run and give nonsense (a mirel series read by dew): the first
// record tells, read as the programs read it.
void Run::check_widths() {
    not_run_.assign(stations_.size(), {});
    const auto* profile = report_reader::profile_named(program_name_);
    if (!profile || options_.any_width) return;
    const std::size_t expected = profile->quantities.size();
    for (std::size_t i = 0; i < stations_.size(); ++i) {
        const auto first = series_coverage::first_record_width(stations_[i].input);
        if (!first || static_cast<std::size_t>(first->values) == expected) continue;
        not_run_[i] = "not run: line " + std::to_string(first->line) + " \"" +
                      run_stations::shown(first->text.substr(0, 60)) + "\" holds " +
                      std::to_string(first->values) + " value" + (first->values == 1 ? "" : "s") +
                      ", " + program_name_ + " reads " + std::to_string(expected) +
                      " a day (--any-width runs it)";
    }
}

std::string Run::station_id(std::size_t i) const {
    return stations_[i].station.empty() ? apps::station_of_series(stations_[i].input)
                                        : stations_[i].station;
}

int Run::run_parallel() {
    const std::string timeout = options_.timeout.empty() ? "0" : options_.timeout;
    std::vector<std::string> arguments{"parallel", "--jobs", options_.jobs, "--joblog",
                                       work_file("parallel.joblog")};
    std::string command;
    // The program's fill, when one is asked for, as its one argument.
    const std::string program_argument =
        options_.fill.empty() ? std::string()
                              : shell_quoted("--argument=--fill=" + options_.fill) + " ";
    const std::string jobs_file = work_file("jobs");
    {
        std::ofstream jobs(jobs_file, std::ios::binary);
        if (options_.transfer) {
            // One station a job: parallel sends its input and brings back its
            // staged report, each job in a folder of its own there.
            for (std::size_t i = 0; i < stations_.size(); ++i) {
                if (!not_run_[i].empty()) continue;
                jobs << i << '\t' << stations_[i].input << '\t' << stations_[i].year << '\t'
                     << staged.names[i] << '\n';
            }
            arguments.insert(arguments.end(),
                             {"--colsep", "\t", "--workdir", "...", "--transferfile", "{2}",
                              "--return", "{4}", "--cleanup"});
            command = shell_quoted(runner_) + " --run-station " + program_argument +
                      shell_quoted(program_path_) + " " + timeout + " " +
                      shell_quoted(work_ + "/alive") + " " +
                      shell_quoted(fs::current_path().string()) + " {1} {2} {3} {4}";
        } else {
            // Batches: several per job slot, so that the slots stay busy to
            // the end, and few enough that parallel's cost per job is small.
            std::vector<std::size_t> running;
            for (std::size_t i = 0; i < stations_.size(); ++i) {
                if (not_run_[i].empty()) running.push_back(i);
            }
            const std::size_t count = running.size();
            const std::size_t batches =
                std::max<std::size_t>(1, std::min(count, static_cast<std::size_t>(slots_) * 8));
            for (std::size_t b = 0; b < batches; ++b) {
                const std::string batch_file = work_file("batch-" + std::to_string(b));
                std::ofstream batch(batch_file, std::ios::binary);
                for (std::size_t r = b * count / batches; r < (b + 1) * count / batches; ++r) {
                    const std::size_t i = running[r];
                    batch << i << '\t' << stations_[i].input << '\t' << stations_[i].year << '\t'
                          << staged.names[i] << '\n';
                }
                if (!batch.flush()) return failed_status;
                jobs << batch_file << '\n';
            }
            command = shell_quoted(runner_) + " --run-batch " + program_argument +
                      shell_quoted(program_path_) + " " + timeout + " " +
                      shell_quoted(work_ + "/alive") + " {}";
        }
        if (!jobs.flush()) {
            say("cannot write the list of jobs in " + work_);
            return failed_status;
        }
    }
    arguments.push_back(command);
    const std::string alive = work_file("alive");
    if (mkfifo(alive.c_str(), 0600) == 0) alive_fd = open(alive.c_str(), O_RDWR | O_CLOEXEC);

    int output[2];
    if (pipe2(output, O_CLOEXEC) != 0) return failed_status;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, jobs_file.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    parallel_errors_ = work_file("parallel.err");
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, parallel_errors_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A group of its own, ended whole when the run is.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    if (options_.transfer) {
        // An input that is a symbolic link is sent as the data it names;
        // parallel quotes the names it asks rsync to bring back, and rsync
        // 3.2.4 and later would quote them again.
        setenv("PARALLEL_RSYNC_OPTS", "-rLDzR", 1);
        setenv("RSYNC_OLD_ARGS", "1", 1);
    }
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&blocked, number);
    sigprocmask(SIG_BLOCK, &blocked, &previous);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "parallel", &actions, &attributes, argv.data(), environ);
    if (spawned == 0) parallel_pid = pid;
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(output[1]);
    if (spawned != 0) {
        close(output[0]);
        say(std::string("cannot start GNU parallel: ") + std::strerror(spawned));
        return failed_status;
    }

    // The status lines as they come; on a terminal, how far the run is.
    const bool show_progress = isatty(STDERR_FILENO);
    std::size_t finished = 0;
    std::string pending;
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(output[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        pending.append(buffer, static_cast<std::size_t>(got));
        std::size_t start = 0;
        for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos;
             start = end + 1) {
            const auto status = run_stations::parse_status_line(pending.substr(start, end - start));
            if (!status) continue;
            char* rest = nullptr;
            const unsigned long index = std::strtoul(status->index.c_str(), &rest, 10);
            if (*rest != '\0' || index >= stations_.size()) continue;
            if (!statuses_[index]) ++finished;
            statuses_[index] = status;
        }
        pending.erase(0, start);
        if (show_progress)
            std::cerr << '\r' << finished << " of " << stations_.size() << " stations"
                      << std::flush;
    }
    close(output[0]);
    if (show_progress) std::cerr << '\r' << std::string(40, ' ') << '\r' << std::flush;
    int wait_status = 0;
    while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
    }
    parallel_pid = 0;
    parallel_status_ = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 255;
    // parallel counts failed jobs up to 101; above that it failed itself.
    if (parallel_status_ > 101)
        say("GNU parallel failed (status " + std::to_string(parallel_status_) + ")");
    return 0;
}

// The series' record the program could not read, when its diagnostic is
// about reading the series (59, 64 or 24 for the input's unit) and the
// free-form reader finds one; nothing otherwise (a series changed since,
// too few records), and the diagnostic stays the reason.
std::optional<std::string> unreadable_record(const StationStatus& status, const Station& station,
                                             const core::ProgramProfile* profile) {
    static const std::regex series_read("severe \\((59|64|24)\\):.*, unit 10(,|$)");
    if (!profile || status.exit_status <= 0 || !std::regex_search(status.diagnostic, series_read))
        return std::nullopt;
    const auto counted = series_coverage::count_series(
        station.input, *profile, textio::year_in_answer(station.year).value_or(0),
        core::usual_completeness_rule);
    if (!counted.unreadable) return std::nullopt;
    return "status " + std::to_string(status.exit_status) + ": " + station.input + ":" +
           std::to_string(counted.unreadable->line) + ": " + counted.unreadable->reason;
}

// How much of each month of the station's series is real; nothing when the
// series no longer reads as it did.
std::optional<series_coverage::Coverage> coverage_of(const Station& station,
                                                     const report_reader::ReportValues& values,
                                                     const core::ProgramProfile& profile,
                                                     const core::CompletenessRule& rule) {
    std::int32_t first_year = 0;
    const char* const end = values.first_year.data() + values.first_year.size();
    if (std::from_chars(values.first_year.data(), end, first_year).ptr != end) return std::nullopt;
    auto counted = series_coverage::count_series(station.input, profile, first_year, rule);
    return std::move(counted.coverage);
}

void Run::gather() {
    const auto* profile = report_reader::profile_named(program_name_);
    const auto rule = core::completeness_rule_named(options_.rule);
    std::ofstream log(files_.joblog, std::ios::binary);
    log << "Line\tStation\tHost\tExitval\tSignal\tSeconds\tInput\tReport\tDone\n";
    std::string parallel_said;
    {
        std::ifstream errors(parallel_errors_);
        std::string line;
        while (std::getline(errors, line)) {
            if (line.find("Warning") != std::string::npos) continue;
            parallel_said = line;
            break;
        }
    }
    for (std::size_t i = 0; i < stations_.size(); ++i) {
        const Station& station = stations_[i];
        const auto& status = statuses_[i];
        std::string reason;
        if (!not_run_[i].empty()) {
            reason = not_run_[i];
        } else if (!status) {
            reason = "did not run";
            if (!parallel_said.empty()) reason += " (" + parallel_said + ")";
        } else if (status->timed_out) {
            reason = "timed out after " + options_.timeout + " s";
        } else if (status->exit_status < 0 && status->signal == 0) {
            reason = status->diagnostic;  // the runner's own: the program did not start
        } else if (status->exit_status != 0 || status->signal != 0) {
            reason = (status->signal != 0 ? "signal " + std::to_string(status->signal)
                                          : "status " + std::to_string(status->exit_status)) +
                     ": " + (status->diagnostic.empty() ? "no diagnostic" : status->diagnostic);
            if (const auto record = unreadable_record(*status, station, profile)) reason = *record;
        } else if (is_empty_file(staged.names[i])) {
            reason = options_.transfer ? "no report " + station.report + " came back"
                                       : "the program wrote no report " + station.report;
        } else if (access(staged.names[i].c_str(), R_OK) != 0) {
            reason = "cannot read the report " + station.report + ": " + std::strerror(errno);
        } else {
            try {
                auto report = report_reader::read_report_file(staged.names[i], station.report);
                if (profile && report.profile != profile) {
                    throw report_reader::BadReport{station.report + ": a report of " +
                                                   std::string(report.profile->program_name) +
                                                   ", not of " + program_name_};
                }
                if (rename(staged.names[i].c_str(), station.report.c_str()) != 0) {
                    throw report_reader::BadReport{"cannot put the report " + station.report +
                                                   " in place: " + std::strerror(errno)};
                }
                staged.live[i] = 0;
                if (!files_.table.empty() || !files_.plots.empty() || !files_.netcdf.empty())
                    coverage_[i] = coverage_of(station, report.values, *profile, *rule);
                reports_[i] = std::move(report);
            } catch (const report_reader::BadReport& bad) {
                reason = bad.message;
            }
        }
        if (status) {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%.3f", status->seconds);
            log << station.line << '\t' << station.station << '\t' << status->host << '\t'
                << status->exit_status << '\t' << status->signal << '\t' << seconds;
        } else {
            log << station.line << '\t' << station.station << "\t\t\t\t";
        }
        log << '\t' << station.input << '\t' << station.report << '\t' << (reason.empty() ? 1 : 0)
            << '\n';
        if (!reason.empty()) {
            std::cerr << station.input << ": " << reason << '\n';
            ++failed_;
        }
    }
    remove_staged_files();
    if (!log.flush()) say("cannot write the job log " + files_.joblog);
}

// A month whose mean rests on fewer than 80 % valid days of a quantity.
// gnuplot takes a quotation mark in a data file for the start of a quoted
// field: a title shows a typographic one instead. A tab or a line end (a
// station list's quoted name may hold one) would end the title's field or
// row: it shows as a blank.
std::string as_gnuplot_text(const std::string& text) {
    std::string shown;
    for (const char c : text) {
        if (c == '"') {
            shown += "\u201d";
        } else {
            shown += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
        }
    }
    return shown;
}

// A mean as the report prints it; NaN for asterisks.
double mean_of(const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    return end != text.c_str() && *end == '\0' ? value : std::nan("");
}

bool mostly_filled(const series_coverage::MonthCoverage& month) {
    for (const std::int64_t valid : month.valid) {
        if (valid * 5 < month.days * 4) return true;
    }
    return false;
}

// The annual mean dew point of a report: the mean of its monthly means
// that are numbers; nothing when no month has one.
std::optional<double> annual_dew_point(const report_reader::ReportValues& values) {
    double sum = 0;
    int months = 0;
    for (const auto& month : values.months) {
        const double mean = mean_of(month.back());
        if (!std::isfinite(mean)) continue;
        sum += mean;
        ++months;
    }
    if (months == 0) return std::nullopt;
    return sum / months;
}

void Run::write_outputs() {
    if (files_.table.empty() && files_.plots.empty() && files_.netcdf.empty() && files_.map.empty())
        return;
    const auto* profile = report_reader::profile_named(program_name_);
    // The table's rows, with the station list's fields after the table's
    // own when there is a list: the one source of the table and the NetCDF
    // file.
    std::vector<report_reader::Column> columns = report_reader::columns(*profile);
    if (!options_.stations.empty()) {
        for (const std::string_view name : station_list::column_names)
            columns.push_back({std::string(name), report_reader::ColumnKind::per_station, nullptr});
    }
    std::vector<std::array<std::vector<std::string>, core::months_per_year>> rows;
    for (std::size_t i = 0; i < stations_.size(); ++i) {
        if (!reports_[i]) continue;
        auto& station_rows = rows.emplace_back();
        for (std::size_t m = 0; m < core::months_per_year; ++m) {
            station_rows[m] = report_reader::row_fields(reports_[i]->values, stations_[i].input,
                                                        stations_[i].report, station_id(i),
                                                        coverage_[i] ? &*coverage_[i] : nullptr, m);
            if (!options_.stations.empty()) {
                const auto* info = info_of(i);
                const auto fields =
                    station_list::fields_of(info ? *info : station_list::StationInfo{});
                station_rows[m].insert(station_rows[m].end(), fields.begin(), fields.end());
            }
        }
    }
    if (!files_.table.empty()) {
        std::vector<std::string> names;
        for (const auto& column : columns) names.push_back(column.name);
        std::string table = report_reader::table_line(names, false);
        for (const auto& station_rows : rows)
            for (const auto& row : station_rows) table += report_reader::table_line(row, false);
        if (!write_whole(files_.table, table, file_mode_)) {
            say("cannot write the table " + files_.table + ": " + std::strerror(errno));
            outputs_failed_ = true;
        }
    }
    if (!files_.netcdf.empty()) write_netcdf(columns, rows);
    if (!files_.plots.empty()) write_pictures(*profile);
    if (!files_.map.empty()) write_map();
}

void Run::write_netcdf(
    [[maybe_unused]] const std::vector<report_reader::Column>& columns,
    [[maybe_unused]] const std::vector<std::array<std::vector<std::string>, core::months_per_year>>&
        rows) {
#ifdef RUN_STATIONS_NETCDF
    network_netcdf::Network network{columns, rows, {}, {}, {}, options_.rule};
    network.title = "Monthly means of " + program_name_ + " for a network of " +
                    std::to_string(rows.size()) + " station" + (rows.size() == 1 ? "" : "s");
    char now[32] = "";
    const std::time_t seconds = std::time(nullptr);
    std::tm utc{};
    if (gmtime_r(&seconds, &utc)) std::strftime(now, sizeof now, "%Y-%m-%dT%H:%M:%SZ", &utc);
    network.history = std::string(now) + ": " + options_.command_line;
    network.source = program_name_ + " " + MIREL_VERSION + ", run by run-stations " + MIREL_VERSION;
    StagedOutput staged_file(files_.netcdf, "");
    apps::Outcome written = "cannot make a file beside it: " + std::string(std::strerror(errno));
    if (staged_file.made())
        written = network_netcdf::write_network(staged_file.temporary(), network);
    if (!written.failed() && !staged_file.promote(file_mode_))
        written = "cannot put it in place: " + std::string(std::strerror(errno));
    if (written.failed()) {
        say("cannot write the NetCDF file " + files_.netcdf + ": " + written.problem());
        outputs_failed_ = true;
    }
#endif
}

void Run::write_map() {
    std::vector<station_map::MappedStation> mapped;
    for (std::size_t i = 0; i < stations_.size(); ++i) {
        if (!reports_[i]) continue;
        station_map::MappedStation station{
            station_id(i), {}, {}, annual_dew_point(reports_[i]->values)};
        if (const auto* info = info_of(i)) {
            station.latitude = station_list::number_of(info->latitude);
            station.longitude = station_list::number_of(info->longitude);
        }
        mapped.push_back(std::move(station));
    }
    const std::vector<std::string> unplaced = station_map::without_coordinates(mapped);
    if (!unplaced.empty()) {
        std::string ids;
        for (const std::string& id : unplaced)
            ids += (ids.empty() ? "" : ", ") + run_stations::shown(id);
        say("the map leaves out the stations without coordinates: " + ids);
    }
    StagedOutput staged_map(files_.map, ".png");
    apps::Outcome drawn = "cannot make a file beside it: " + std::string(std::strerror(errno));
    if (staged_map.made()) {
        const std::string scratch = work_file("map");
        std::error_code error;
        fs::create_directory(scratch, error);
        drawn = error ? apps::Outcome("cannot make the folder " + scratch + ": " + error.message())
                      : station_map::draw_map(gmt_, mapped, staged_map.temporary(), scratch);
    }
    if (!drawn.failed() && !staged_map.promote(file_mode_))
        drawn = "cannot put it in place: " + std::string(std::strerror(errno));
    if (drawn.failed()) {
        say("cannot draw the map " + files_.map + ": " + drawn.problem());
        outputs_failed_ = true;
    }
}

void Run::write_pictures(const core::ProgramProfile& profile) {
    // Each station's rows in a file of its own, keyed by the station's
    // number, with the titles its pictures show.
    std::vector<std::vector<std::string>> commands;
    std::vector<std::string> pictures;
    const std::string rows_folder = work_file("rows");
    fs::create_directories(rows_folder);
    const std::string header =
        report_reader::header_line(profile, '\t') + "\ttitle\tpanel\tfilled\r\n";
    // The heat map of a large network: one line per station, by annual mean.
    struct HeatRow {
        double annual_mean;
        std::string station;
        std::vector<std::string> dew_points;
        std::vector<bool> filled;
    };
    std::vector<HeatRow> heat;
    std::size_t drawn = 0;
    for (std::size_t i = 0; i < stations_.size(); ++i) {
        if (!reports_[i]) continue;
        const auto& values = reports_[i]->values;
        const std::string period = values.first_year + " - " + values.last_year;
        // A station the list names is titled with its name.
        const auto* info = info_of(i);
        const std::string title =
            info && !info->name.empty()
                ? as_gnuplot_text(info->name + " (" + station_id(i) + ", " + period + ")")
                : as_gnuplot_text(station_id(i)) + " (" + period + ")";
        std::string rows = header;
        std::string all =
            report_reader::table_rows(values, stations_[i].input, stations_[i].report,
                                      station_id(i), coverage_[i] ? &*coverage_[i] : nullptr, true);
        std::size_t start = 0;
        HeatRow heat_row{annual_dew_point(values).value_or(std::nan("")),
                         as_gnuplot_text(station_id(i)),
                         {},
                         {}};
        for (std::size_t m = 0, end; (end = all.find("\r\n", start)) != std::string::npos;
             start = end + 2, ++m) {
            const bool filled = coverage_[i] && mostly_filled(coverage_[i]->months[m]);
            rows += all.substr(start, end - start) + "\t" + title + "\t" + title + "\t" +
                    (filled ? "1" : "0") + "\r\n";
            const std::string& dew_point = values.months[m].back();
            heat_row.dew_points.push_back(dew_point);
            heat_row.filled.push_back(filled);
        }
        heat.push_back(std::move(heat_row));
        const std::string rows_file = work_file("rows/" + std::to_string(++drawn) + ".tsv");
        std::ofstream(rows_file, std::ios::binary) << rows;
        unlink(stations_[i].picture.c_str());
        commands.push_back({"gnuplot", "-c", plot_scripts_ + "/station.gp", rows_file,
                            program_name_, stations_[i].picture});
        pictures.push_back(stations_[i].picture);
    }
    // Warm at the top; a station without numbers (NaN) at the bottom.
    std::stable_sort(heat.begin(), heat.end(), [](const HeatRow& a, const HeatRow& b) {
        const bool a_number = std::isfinite(a.annual_mean);
        const bool b_number = std::isfinite(b.annual_mean);
        if (a_number != b_number) return a_number;
        return a_number && a.annual_mean > b.annual_mean;
    });
    {
        std::ofstream heat_file(work_file("rows/heat.tsv"), std::ios::binary);
        heat_file << "row\tstation\tmonth\tdewpt\tfilled\n";
        for (std::size_t r = 0; r < heat.size(); ++r) {
            for (std::size_t m = 0; m < core::months_per_year; ++m) {
                const std::string& value = heat[r].dew_points[m];
                heat_file << heat.size() - r << '\t' << heat[r].station << '\t' << m + 1 << '\t'
                          << (std::isfinite(mean_of(value)) ? value : "NaN") << '\t'
                          << (heat[r].filled[m] ? 1 : 0) << '\n';
            }
            heat_file << '\n';
        }
    }
    const std::string network = run_stations::network_picture_name(files_.plots);
    unlink(network.c_str());
    commands.push_back({"gnuplot", "-c", plot_scripts_ + "/network.gp", rows_folder,
                        std::to_string(drawn), network});
    pictures.push_back(network);
    const std::string errors = work_file("gnuplot.err");
    run_all(commands, errors);
    std::string first_error;
    {
        std::ifstream said(errors);
        for (std::string line; std::getline(said, line);) {
            std::string lower = line;
            std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
            if (lower.find("warning") == std::string::npos && !line.empty()) {
                first_error = line;
                break;
            }
        }
    }
    for (const std::string& picture : pictures) {
        struct stat status {};
        if (stat(picture.c_str(), &status) != 0 || status.st_size == 0) {
            say("no picture " + picture + ": " + first_error);
            outputs_failed_ = true;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && (std::string_view(argv[1]) == "--run-batch" ||
                      std::string_view(argv[1]) == "--run-station")) {
        return run_stations::runner_main(argc, argv);
    }
    for (int i = 1; i < argc && std::string_view(argv[i]) != "--"; ++i) {
        if (std::string_view(argv[i]) == "-h" || std::string_view(argv[i]) == "--help") {
            std::cout << help_text;
            return 0;
        }
    }
    CLI::App app{"run-stations", "run-stations"};
    app.set_help_flag();
    app.set_version_flag("--version", std::string("run-stations ") + MIREL_VERSION);
    Options options;
    app.add_option("--timeout", options.timeout,
                   "end a station that runs longer, and count it as failed")
        ->type_name("SECONDS");
    app.add_option("--table", options.table,
                   "write the monthly rows of every report done as one CSV table")
        ->type_name("FILE");
    app.add_option("--netcdf", options.netcdf, "write the table as a NetCDF-4 file")
        ->type_name("FILE");
    app.add_option("--map", options.map, "draw the stations done on a PNG map")->type_name("FILE");
    app.add_option("--stations", options.stations, "the station list: GHCN's columns or CSV")
        ->type_name("FILE");
    app.add_option("--plots", options.plots,
                   "write DIR/<report name>.png per station and DIR/network.png")
        ->type_name("DIR");
    app.add_option("--fill", options.fill, "how the program fills NoData values")
        ->check(CLI::IsMember({"month", "period"}))
        ->type_name("month|period");
    app.add_option("--rule", options.rule, "the completeness rule of years_meeting_rule")
        ->check(series_coverage::rule_problem, "5/3|10/4")
        ->type_name("5/3|10/4");
    app.add_flag("--any-width", options.any_width,
                 "run a series whose first record holds another number of values");
    app.add_flag("--transfer", options.transfer,
                 "send each input to the machine that runs it and bring its report back "
                 "(run-stations and the program on every machine's PATH)");
    app.add_option("PROGRAM", options.program, "mirel or dew (a name with a slash: that program)")
        ->required();
    app.add_option("MANIFEST", options.manifest, "the stations, one a line")->required();
    app.add_option("JOBS", options.jobs, "stations run at a time");
    app.positionals_at_end();
    if (const auto answered = tool_options::parse(app, argc, argv)) return *answered;
    for (const auto& [name, value] :
         {std::pair<const char*, const std::string&>{"--timeout", options.timeout},
          {"--table", options.table},
          {"--netcdf", options.netcdf},
          {"--map", options.map},
          {"--stations", options.stations},
          {"--plots", options.plots}}) {
        if (value.empty() && app.count(name) > 0) return usage_error("an option needs a value");
    }
    options.command_line = "run-stations";
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        const bool plain =
            !argument.empty() && argument.find_first_not_of(
                                     "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOP"
                                     "QRSTUVWXYZ0123456789-_./=:%+,") == std::string_view::npos;
        options.command_line += " " + (plain ? std::string(argument) : shell_quoted(argv[i]));
    }
    return Run(std::move(options)).start();
}
