#include "apps/run-stations/runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>

extern char** environ;

namespace run_stations {
namespace {

constexpr std::size_t longest_diagnostic = 4096;

// The process group of the station running now, for the signal handler.
volatile sig_atomic_t station_group = 0;
// Its staged report, removed when the batch is ended from outside.
const char* volatile station_staged = nullptr;

void on_end_signal(int number) {
    const pid_t group = station_group;
    if (group > 0) {
        kill(-group, SIGKILL);
        waitpid(group, nullptr, 0);
    }
    if (const char* staged = station_staged) unlink(staged);
    signal(number, SIG_DFL);
    raise(number);
}

double now_seconds() {
    timespec time{};
    clock_gettime(CLOCK_MONOTONIC, &time);
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
}

// The machine as GNU parallel's login list names it (":" for this one),
// else as it names itself.
std::string host_name() {
    if (const char* login = std::getenv("PARALLEL_SSHLOGIN"); login && *login) return login;
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return "?";
    return name;
}

// One line, tabs and line ends as blanks, blanks at the ends trimmed.
std::string one_line(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\t' || c == '\r') c = ' ';
    }
    std::string joined;
    for (const char c : text) {
        if (c == ' ' && (joined.empty() || joined.back() == ' ')) continue;
        joined += c;
    }
    while (!joined.empty() && joined.back() == ' ') joined.pop_back();
    return joined;
}

// The read end of the run's named pipe: it hangs up the moment the run
// ends, however it ends. -1 on another machine, where the run is not.
int alive_fd = -1;

bool run_gone() {
    if (alive_fd < 0) return false;
    pollfd watched{alive_fd, POLLIN, 0};
    return poll(&watched, 1, 0) > 0 && (watched.revents & (POLLHUP | POLLERR)) != 0;
}

void write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

StationStatus run_station(const RunnerSettings& settings, const StationJob& job,
                          const std::string& host) {
    StationStatus status;
    status.index = job.index;
    status.host = host;
    const double start = now_seconds();
    const auto finish = [&]() -> StationStatus {
        status.seconds = now_seconds() - start;
        return status;
    };

    if (settings.make_folders) {
        std::error_code ignored;
        std::filesystem::create_directories(std::filesystem::path(job.staged).parent_path(),
                                            ignored);
    }
    // An input that became a pipe or a folder since the check would hold
    // the program up: looked at again just before it starts.
    struct stat input_status {};
    if (stat(job.input.c_str(), &input_status) == 0 && !S_ISREG(input_status.st_mode)) {
        status.diagnostic = "the input " + job.input + " is no longer a regular file";
        return finish();
    }

    int answers[2];
    int errors[2];
    if (pipe2(answers, O_CLOEXEC) != 0) {
        status.diagnostic = std::string("cannot make a pipe: ") + std::strerror(errno);
        return finish();
    }
    if (pipe2(errors, O_CLOEXEC) != 0) {
        close(answers[0]);
        close(answers[1]);
        status.diagnostic = std::string("cannot make a pipe: ") + std::strerror(errno);
        return finish();
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, answers[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A group of its own, so that a timeout ends whatever it started; the
    // signals this runner ignores are the program's defaults again.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGHUP);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
    std::string program = settings.program;
    std::string argument = settings.argument;
    char* const arguments[] = {program.data(), argument.empty() ? nullptr : argument.data(),
                               nullptr};
    pid_t pid = 0;
    const int spawned =
        posix_spawnp(&pid, program.c_str(), &actions, &attributes, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(answers[0]);
    close(errors[1]);
    if (spawned != 0) {
        close(answers[1]);
        close(errors[0]);
        status.exit_status = 127;
        status.diagnostic = "cannot start " + settings.program + ": " + std::strerror(spawned);
        return finish();
    }
    station_group = pid;
    station_staged = job.staged.c_str();
#ifdef SYS_pidfd_open
    const int process_fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    const int process_fd = -1;
#endif

    // The dialog's three answers fit in the pipe; a program that does not
    // read them is no reason to wait.
    write_all(answers[1], job.input + "\n" + job.staged + "\n" + job.year + "\n");
    close(answers[1]);

    const double deadline = settings.timeout > 0 ? start + settings.timeout : 0;
    std::string diagnostic;
    bool errors_open = true;
    int wait_status = 0;
    bool ended = false;
    double ended_at = 0;
    const auto end_group = [&](int number) { kill(-pid, number); };
    for (;;) {
        if (!ended) {
            // Seen ended but not yet reaped, so that its number, which is its
            // group's, cannot be another process's when the group is ended.
            siginfo_t info{};
            if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                info.si_pid == pid) {
                // What it left running (a script's children) ends with it.
                end_group(SIGKILL);
                waitpid(pid, &wait_status, 0);
                ended = true;
                ended_at = now_seconds();
            }
        }
        if (ended && !errors_open) break;
        // A process outside its group may hold its standard error: what
        // came within a second is the diagnostic.
        if (ended && now_seconds() - ended_at > 1.0) {
            close(errors[0]);
            errors_open = false;
            break;
        }
        // Woken by the program's end itself where the system can (a pidfd),
        // else by the end of its standard error, and a short wait after.
        int wait_ms = (errors_open || process_fd >= 0) && !ended ? 100 : 1;
        if (deadline > 0) {
            const double left = deadline - now_seconds();
            if (left <= 0 && !ended) {
                status.timed_out = true;
                end_group(SIGTERM);
                // A short grace, then for certain.
                for (int i = 0; i < 200 && waitpid(pid, &wait_status, WNOHANG) == 0; ++i) {
                    usleep(10000);
                }
                end_group(SIGKILL);
                if (waitpid(pid, &wait_status, WNOHANG) == 0) waitpid(pid, &wait_status, 0);
                ended = true;
                if (errors_open) {
                    close(errors[0]);
                    errors_open = false;
                }
                break;
            }
            if (left > 0) wait_ms = std::min(wait_ms, static_cast<int>(left * 1000) + 1);
        }
        if (run_gone()) {
            end_group(SIGKILL);
            waitpid(pid, &wait_status, 0);
            unlink(job.staged.c_str());
            std::_Exit(1);
        }
        pollfd watched[3] = {{alive_fd, POLLIN, 0},
                             {errors_open ? errors[0] : -1, POLLIN, 0},
                             {ended ? -1 : process_fd, POLLIN, 0}};
        if (alive_fd < 0 && !errors_open && (ended || process_fd < 0)) {
            usleep(static_cast<useconds_t>(wait_ms) * 1000);
        } else if (poll(watched, 3, wait_ms) > 0 && errors_open && watched[1].revents != 0) {
            {
                char buffer[4096];
                const ssize_t got = read(errors[0], buffer, sizeof buffer);
                if (got > 0) {
                    if (diagnostic.size() < longest_diagnostic)
                        diagnostic.append(buffer, static_cast<std::size_t>(got));
                } else if (got == 0 || errno != EINTR) {
                    close(errors[0]);
                    errors_open = false;
                }
            }
        }
    }
    station_group = 0;
    station_staged = nullptr;
    if (process_fd >= 0) close(process_fd);
    if (WIFEXITED(wait_status)) {
        status.exit_status = WEXITSTATUS(wait_status);
    } else if (WIFSIGNALED(wait_status)) {
        status.signal = WTERMSIG(wait_status);
    }
    status.diagnostic = one_line(diagnostic);
    return finish();
}

}  // namespace

std::optional<std::string> on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string_view folders = path ? path : "";
    while (true) {
        const auto colon = folders.find(':');
        std::string folder(folders.substr(0, colon));
        if (folder.empty()) folder = ".";
        const std::string candidate = folder + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0 && !std::filesystem::is_directory(candidate))
            return candidate;
        if (colon == std::string_view::npos) return std::nullopt;
        folders.remove_prefix(colon + 1);
    }
}

std::string status_line(const StationStatus& status) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", status.seconds);
    return "station\t" + status.index + "\t" + one_line(status.host) + "\t" +
           std::to_string(status.exit_status) + "\t" + std::to_string(status.signal) + "\t" +
           seconds + "\t" + (status.timed_out ? "timeout" : "-") + "\t" + status.diagnostic;
}

std::optional<StationStatus> parse_status_line(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t from = 0;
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
    status.exit_status = static_cast<int>(std::strtol(fields[3].c_str(), &end, 10));
    status.signal = static_cast<int>(std::strtol(fields[4].c_str(), &end, 10));
    status.seconds = std::strtod(fields[5].c_str(), &end);
    status.timed_out = fields[6] == "timeout";
    status.diagnostic = line.substr(from);
    return status;
}

int run_batch(const RunnerSettings& settings, const std::vector<StationJob>& jobs) {
    struct sigaction action {};
    action.sa_handler = on_end_signal;
    sigemptyset(&action.sa_mask);
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) sigaction(number, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
    if (!settings.alive.empty())
        alive_fd = open(settings.alive.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const std::string host = host_name();
    for (const StationJob& job : jobs) {
        if (run_gone()) return 1;
        const std::string line = status_line(run_station(settings, job, host)) + "\n";
        write_all(STDOUT_FILENO, line);
    }
    return 0;
}

int runner_main(int argc, char** argv) {
    const std::string mode = argv[1];
    RunnerSettings settings;
    constexpr std::string_view argument_option = "--argument=";
    if (argc > 2 && std::string_view(argv[2]).starts_with(argument_option)) {
        settings.argument = argv[2] + argument_option.size();
        // The rest as if the option were not there.
        argv[2] = argv[1];
        ++argv;
        --argc;
    }
    std::vector<StationJob> jobs;
    const auto usage = [] {
        std::fputs("run-stations: the batch runner's arguments are wrong\n", stderr);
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
                const auto tab = f < 3 ? line.find('\t', from) : line.size();
                if (tab == std::string::npos) return usage();
                *fields[f] = line.substr(from, tab - from);
                from = tab + 1;
            }
            jobs.push_back(std::move(job));
        }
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
                std::fprintf(stderr, "run-stations: cannot go to %s: %s\n", argv[5],
                             std::strerror(errno));
                return 1;
            }
            settings.alive = argv[4];
        } else {
            settings.make_folders = true;
        }
        jobs.push_back({argv[6], argv[7], argv[9], argv[8]});
    } else {
        return usage();
    }
    return run_batch(settings, jobs);
}

}  // namespace run_stations
