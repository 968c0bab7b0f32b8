/*
 * The batch runner's side of a run through GNU parallel. runner_main turns a hidden mode's
 * arguments into RunnerSettings and a list of StationJob. run_batch hands them to run_locally and
 * writes each station's status line on standard output as soon as that station ends. status_line
 * and parse_status_line are the two ends of that line's format. When a signal or the end of the
 * alive pipe stops the batch, the staged reports of the unfinished stations are removed.
 */
#include "apps/run-stations/runner.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "apps/run-stations/schedule.h"
#include "apps/toolkit/cleanup.h"

namespace run_stations {
namespace {

// The machine as GNU parallel's login list names it (":" for this one),
// else as it names itself.
std::string host_name() {
    // A non-empty login from parallel wins over the system's name, so a job on this machine
    // reports ":".
    if (const char* login = std::getenv("PARALLEL_SSHLOGIN"); login && *login) return login;
    char name[256] = {};
    // The zeroed buffer and the size less one keep a terminator even when the name is cut short.
    if (gethostname(name, sizeof name - 1) != 0) return "?";
    return name;
}

void write_all(int fd, std::string_view text) {
    // Writes may be partial, so the loop goes on from where the last write stopped and retries
    // after EINTR; on any other error the rest of the text is dropped.
    while (!text.empty()) {
        const ssize_t written = write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace

std::optional<std::string> on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string_view folders = path ? path : "";
    // An empty entry stands for the current folder: PATH "/bin::/usr/bin" tries /bin/NAME, ./NAME
    // and /usr/bin/NAME in that order, and an unset PATH tries only ./NAME.
    while (true) {
        const auto colon = folders.find(':');
        std::string folder(folders.substr(0, colon));
        if (folder.empty()) folder = ".";
        const std::string candidate = folder + "/" + name;
        std::error_code ignored;
        if (access(candidate.c_str(), X_OK) == 0 &&
            !std::filesystem::is_directory(candidate, ignored))
            return candidate;
        if (colon == std::string_view::npos) return std::nullopt;
        folders.remove_prefix(colon + 1);
    }
}

std::string one_line(const std::string& text) {
    std::string joined;
    for (char c : text) {
        if (c == '\n' || c == '\t' || c == '\r') c = ' ';
        // Blanks are dropped at the start and after another blank, so " a\t\nb " becomes "a b"
        // once the trailing blank is trimmed.
        if (c == ' ' && (joined.empty() || joined.back() == ' ')) continue;
        joined += c;
    }
    while (!joined.empty() && joined.back() == ' ') joined.pop_back();
    return joined;
}

std::string status_line(const StationStatus& status) {
    char seconds[32];
    (void)std::snprintf(seconds, sizeof seconds, "%.3f", status.seconds);  // a run's seconds fit
    return "station\t" + status.index + "\t" + one_line(status.host) + "\t" +
           std::to_string(status.exit_status) + "\t" + std::to_string(status.signal) + "\t" +
           seconds + "\t" + (status.timed_out ? "timeout" : "-") + "\t" + status.diagnostic;
}

std::optional<StationStatus> parse_status_line(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t from = 0;
    // The first seven fields each end with a tab, and the diagnostic is the rest of the line, tabs
    // and all; a line with fewer than seven tabs is not a status line.
    while (fields.size() < 7) {
        const auto tab = line.find('\t', from);
        if (tab == std::string::npos) return std::nullopt;
        fields.push_back(line.substr(from, tab - from));
        from = tab + 1;
    }
    if (fields[0] != "station") return std::nullopt;
    StationStatus status;
    status.index = fields[1];
    status.host = fields[2];
    char* end = nullptr;
    // The numbers are not checked, so a field that is not a number reads as 0.
    status.exit_status = static_cast<int>(std::strtol(fields[3].c_str(), &end, 10));
    status.signal = static_cast<int>(std::strtol(fields[4].c_str(), &end, 10));
    status.seconds = std::strtod(fields[5].c_str(), &end);
    status.timed_out = fields[6] == "timeout";
    status.diagnostic = line.substr(from);
    return status;
}

int run_batch(const RunnerSettings& settings, const std::vector<StationJob>& jobs) {
    if (const auto caught =
            toolkit::cleanup::catch_end_signals(toolkit::cleanup::Mode::noticed, true);
        caught.failed()) {
        (void)std::fprintf(stderr, "run-stations: %s\n", caught.problem().c_str());
        return 1;
    }
    // With SIGPIPE ignored, a reader of standard output that has gone away makes the writes fail
    // instead of killing the runner in the middle of the batch.
    if (signal(SIGPIPE, SIG_IGN) == SIG_ERR) {
        (void)std::fputs("run-stations: cannot ignore SIGPIPE\n", stderr);
        return 1;
    }
    int alive_fd = -1;
    if (!settings.alive.empty())
        alive_fd = open(settings.alive.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ScheduleSettings schedule;
    schedule.program = settings.program;
    schedule.argument = settings.argument;
    schedule.timeout = settings.timeout;
    schedule.host = host_name();
    schedule.hangup_fd = alive_fd;
    schedule.make_folders = settings.make_folders;
    schedule.slots = settings.slots;
    schedule.finished = [](std::size_t, const StationStatus& status) {
        write_all(STDOUT_FILENO, status_line(status) + "\n");
    };
    const ScheduleResult result = run_locally(jobs, schedule);
    // The status is 0 even when stations failed, because their failures travel in the status
    // lines.
    if (result.signal == 0 && !result.hung_up) return 0;
    // The staged reports of the stations stopped are nobody's.
    for (std::size_t j = 0; j < jobs.size(); ++j) {
        if (!result.statuses[j]) unlink(jobs[j].staged.c_str());
    }
    if (result.signal != 0) toolkit::cleanup::end_by_signal(result.signal);
    return 1;
}

int runner_main(int argc, char** argv) {
    const std::string mode = argv[1];
    RunnerSettings settings;
    constexpr std::string_view argument_option = "--argument=";
    // The option is removed by moving the mode into argv[2] and advancing argv. For example, "X
    // --run-batch --argument=--fill=9 P T A F" with argc 7 becomes argc 6 with P in argv[2].
    if (argc > 2 && std::string_view(argv[2]).starts_with(argument_option)) {
        settings.argument = argv[2] + argument_option.size();
        // The rest as if the option were not there.
        argv[2] = argv[1];
        ++argv;
        --argc;
    }
    std::vector<StationJob> jobs;
    const auto usage = [] {
        // Standard error is the only place to say it: nothing to check.
        (void)std::fputs("run-stations: the batch runner's arguments are wrong\n", stderr);
        return 2;
    };
    if (mode == "--run-batch" && argc == 6) {
        settings.program = argv[2];
        settings.timeout = std::strtod(argv[3], nullptr);
        settings.alive = argv[4];
        std::ifstream list(argv[5], std::ios::binary);
        std::string line;
        while (std::getline(list, line)) {
            StationJob job;
            std::size_t from = 0;
            std::string* fields[] = {&job.index, &job.input, &job.year, &job.staged};
            for (std::size_t f = 0; f < 4; ++f) {
                // The staged name takes the rest of the line, and a line with fewer than three
                // tabs refuses the whole batch.
                const auto tab = f < 3 ? line.find('\t', from) : line.size();
                if (tab == std::string::npos) return usage();
                *fields[f] = line.substr(from, tab - from);
                from = tab + 1;
            }
            jobs.push_back(std::move(job));
        }
        // Reading stops before the end of the file when the list cannot be opened or read, and
        // then nothing runs.
        if (!list.eof()) return usage();
    } else if (mode == "--run-station" && argc == 10) {
        settings.program = argv[2];
        settings.timeout = std::strtod(argv[3], nullptr);
        // On this machine (":" in the login list) parallel sends nothing
        // and brings nothing back: the station runs on the local files, in
        // the run's own folder, and ends with the run.
        const char* login = std::getenv("PARALLEL_SSHLOGIN");
        if (login && std::string_view(login) == ":") {
            if (chdir(argv[5]) != 0) {
                (void)std::fprintf(stderr, "run-stations: cannot go to %s: %s\n", argv[5],
                                   std::strerror(errno));
                return 1;
            }
            settings.alive = argv[4];
        } else {
            // On another machine no alive pipe is used, and the staged report's folder must be
            // made in the job's own folder.
            settings.make_folders = true;
        }
        // The order follows StationJob's fields: index, input, staged (argv[9]), year (argv[8]).
        jobs.push_back({argv[6], argv[7], argv[9], argv[8]});
    } else {
        return usage();
    }
    return run_batch(settings, jobs);
}

}  // namespace run_stations
