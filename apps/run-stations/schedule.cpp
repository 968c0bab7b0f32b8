/*
 * Runs each station's program as a child of this process, at most `slots` at a time, writing its
 * three dialog answers into a pipe and keeping what it writes to standard error as its diagnostic.
 * Scheduler::run loops in a fixed order: it checks for a noticed signal or a hang-up, fills free
 * slots with start, sleeps in wait_a_while on pidfds, error pipes and deadlines, then lets collect
 * reap ended programs, escalate timeouts and report finished stations through done. busy_ counts
 * programs still running, while running_ also keeps ended ones whose error pipe is still drained
 * for up to diagnostic_wait. On a stop, stations still in running_ get no status.
 */
#include "apps/run-stations/schedule.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string_view>

#include "apps/toolkit/cleanup.h"
#include "apps/toolkit/process.h"

namespace run_stations {
namespace {

namespace cleanup = toolkit::cleanup;

// Text is appended only while the diagnostic is below this size, and one read adds up to 4096
// bytes, so a diagnostic can reach 8191 bytes.
constexpr std::size_t longest_diagnostic = 4096;
// A process outside the station's group may keep its standard error open:
// what came within this long after the program ended is the diagnostic.
constexpr double diagnostic_wait = 1.0;
// Seconds from SIGTERM to the first SIGKILL, and between repeated SIGKILLs.
constexpr double term_grace = 0.5;

// The monotonic clock keeps deadlines and durations unaffected by changes to the wall clock.
double now_seconds() {
    timespec time{};
    clock_gettime(CLOCK_MONOTONIC, &time);
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
}

// Setting -1 makes a second call harmless, and the error pipe may be closed from several places.
void close_fd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// Stays in running_ after its program ended until its error pipe is closed or diagnostic_wait has
// passed.
struct Running {
    std::size_t job = 0;
    pid_t pid = -1;
    int process_fd = -1;
    int errors_fd = -1;
    double start = 0;
    double deadline = 0;  // 0: none
    double kill_at = 0;   // 0: not being ended
    bool ended = false;
    // When collect noticed the end; both the station's seconds and its diagnostic window count
    // from here.
    double ended_at = 0;
    int wait_status = 0;
    bool timed_out = false;
    std::string diagnostic;
};

class Scheduler {
public:
    Scheduler(const std::vector<StationJob>& jobs, const ScheduleSettings& settings)
        : jobs_(jobs), settings_(settings) {
        // A job that never reaches done keeps nullopt, which the result reads as "did not end".
        result_.statuses.assign(jobs.size(), std::nullopt);
    }

    ScheduleResult run() {
        // A slot count of zero or below still runs one station at a time.
        const int slots = std::max(1, settings_.slots);
        for (;;) {
            if (const int number = cleanup::noticed_signal()) {
                result_.signal = number;
                break;
            }
            if (hung_up()) {
                result_.hung_up = true;
                break;
            }
            while (busy_ < slots && next_ < jobs_.size()) start(next_++);
            // running_ also holds ended stations waiting for their diagnostic, so the loop waits
            // for those too.
            if (running_.empty() && next_ >= jobs_.size()) break;
            wait_a_while();
            collect();
        }
        if (!running_.empty()) {
            cleanup::stop_groups();
            for (Running& station : running_) {
                close_fd(station.process_fd);
                close_fd(station.errors_fd);
            }
            running_.clear();
        }
        if (settings_.show_progress)
            std::cerr << '\r' << std::string(40, ' ') << '\r' << std::flush;
        return std::move(result_);
    }

private:
    // Polls with a zero timeout; only POLLHUP or POLLERR counts, so readable data alone does not
    // stop the run.
    bool hung_up() const {
        if (settings_.hangup_fd < 0) return false;
        pollfd watched{settings_.hangup_fd, POLLIN, 0};
        return poll(&watched, 1, 0) > 0 && (watched.revents & (POLLHUP | POLLERR)) != 0;
    }

    void done(std::size_t job, StationStatus status) {
        // The callback runs before the status is moved into the result, while it still holds its
        // contents.
        if (settings_.finished) settings_.finished(job, status);
        result_.statuses[job] = std::move(status);
        ++finished_;
        if (settings_.show_progress)
            std::cerr << '\r' << finished_ << " of " << jobs_.size() << " stations" << std::flush;
    }

    void start(std::size_t job) {
        const StationJob& station = jobs_[job];
        StationStatus status;
        status.index = station.index;
        status.host = settings_.host;
        if (settings_.make_folders) {
            std::error_code ignored;
            std::filesystem::create_directories(std::filesystem::path(station.staged).parent_path(),
                                                ignored);
        }
        // An input that became a pipe or a folder since the check would hold
        // the program up: looked at again just before it starts.
        struct stat input_status {};
        // A failed stat lets the program start; only an existing file that is not regular is
        // refused.
        if (stat(station.input.c_str(), &input_status) == 0 && !S_ISREG(input_status.st_mode)) {
            status.diagnostic = "the input " + station.input + " is no longer a regular file";
            return done(job, std::move(status));
        }
        int answers[2];
        int errors[2];
        // O_CLOEXEC keeps later children from inheriting these ends; a stray write end of the
        // error pipe would delay its end of file.
        if (pipe2(answers, O_CLOEXEC) != 0) {
            status.diagnostic = std::string("cannot make a pipe: ") + std::strerror(errno);
            return done(job, std::move(status));
        }
        if (pipe2(errors, O_CLOEXEC) != 0) {
            status.diagnostic = std::string("cannot make a pipe: ") + std::strerror(errno);
            close(answers[0]);
            close(answers[1]);
            return done(job, std::move(status));
        }
        toolkit::Launch launch;
        launch.words.push_back(settings_.program);
        if (!settings_.argument.empty()) launch.words.push_back(settings_.argument);
        launch.input = answers[0];
        launch.errors = errors[1];
        Running running;
        running.job = job;
        running.start = now_seconds();
        const toolkit::Started started = toolkit::start_program(launch);
        // The parent drops the child's ends, so the error pipe reaches end of file once every
        // holder of its write end has closed it.
        close(answers[0]);
        close(errors[1]);
        if (started.outcome.failed()) {
            close(answers[1]);
            close(errors[0]);
            // A program that could not be started is reported with exit status 127.
            status.exit_status = 127;
            status.diagnostic = started.outcome.problem();
            return done(job, std::move(status));
        }
        running.pid = started.pid;
        running.errors_fd = errors[0];
#ifdef SYS_pidfd_open
        // A pidfd becomes readable when the process exits; without one, wait_a_while wakes every
        // 10 ms to look.
        running.process_fd = static_cast<int>(syscall(SYS_pidfd_open, started.pid, 0));
        if (running.process_fd >= 0) fcntl(running.process_fd, F_SETFD, FD_CLOEXEC);
#endif
        if (settings_.timeout > 0) running.deadline = running.start + settings_.timeout;
        // The dialog's three answers fit in the pipe; a program that does
        // not read them is no reason to wait (SIGPIPE is ignored).
        std::string_view answer_text;
        // For input "a.dat", staged "out/a.rep" and year "2020", this writes
        // "a.dat\nout/a.rep\n2020\n".
        const std::string text = station.input + "\n" + station.staged + "\n" + station.year + "\n";
        answer_text = text;
        while (!answer_text.empty()) {
            const ssize_t written = write(answers[1], answer_text.data(), answer_text.size());
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) break;
            answer_text.remove_prefix(static_cast<std::size_t>(written));
        }
        close(answers[1]);
        running_.push_back(std::move(running));
        ++busy_;
        // Called only once the station counts as running.
        if (settings_.beside) settings_.beside(job);
    }

    void wait_a_while() {
        const double now = now_seconds();
        // The poll lasts at most one second; poll ignores a negative hangup_fd.
        double wait = 1.0;
        std::vector<pollfd> watched{{cleanup::wake_fd(), POLLIN, 0},
                                    {settings_.hangup_fd, POLLIN, 0}};
        for (const Running& station : running_) {
            if (station.errors_fd >= 0) watched.push_back({station.errors_fd, POLLIN, 0});
            if (!station.ended) {
                if (station.process_fd >= 0)
                    watched.push_back({station.process_fd, POLLIN, 0});
                else
                    wait = std::min(wait, 0.01);
                if (station.deadline > 0 && !station.timed_out)
                    wait = std::min(wait, station.deadline - now);
                if (station.kill_at > 0) wait = std::min(wait, station.kill_at - now);
            } else {
                // An ended station wakes the loop when its diagnostic window closes.
                wait = std::min(wait, station.ended_at + diagnostic_wait - now);
            }
        }
        // The extra millisecond keeps the poll from returning just before a deadline: 0.2345 s
        // gives 235 ms, and a passed deadline gives 0.
        const int wait_ms = std::max(0, static_cast<int>(wait * 1000) + 1);
        if (poll(watched.data(), watched.size(), wait_ms) <= 0) return;
        for (Running& station : running_) {
            if (station.errors_fd < 0) continue;
            const auto found = std::find_if(watched.begin(), watched.end(), [&](const pollfd& p) {
                return p.fd == station.errors_fd;
            });
            if (found == watched.end() || found->revents == 0) continue;
            char buffer[4096];
            // One read per ready pipe per pass; anything left is read on the next pass.
            const ssize_t got = read(station.errors_fd, buffer, sizeof buffer);
            if (got > 0) {
                if (station.diagnostic.size() < longest_diagnostic)
                    station.diagnostic.append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                close_fd(station.errors_fd);
            }
        }
    }

    void collect() {
        const double now = now_seconds();
        for (Running& station : running_) {
            if (station.ended) continue;
            siginfo_t info{};
            // WNOWAIT only peeks, leaving the reaping to reap_program; with WNOHANG and no exit,
            // info stays zeroed, so si_pid must match.
            if (waitid(P_PID, static_cast<id_t>(station.pid), &info, WEXITED | WNOHANG | WNOWAIT) ==
                    0 &&
                info.si_pid == station.pid) {
                station.wait_status = toolkit::reap_program(station.pid);
                station.ended = true;
                station.ended_at = now;
                close_fd(station.process_fd);
                --busy_;
                // What a station ended for its time said is not the reason.
                if (station.timed_out) close_fd(station.errors_fd);
                continue;
            }
            if (station.deadline > 0 && !station.timed_out && now >= station.deadline) {
                station.timed_out = true;
                // A negative pid sends the signal to the whole process group led by the program.
                kill(-station.pid, SIGTERM);
                station.kill_at = now + term_grace;
            } else if (station.kill_at > 0 && now >= station.kill_at) {
                // SIGKILL is sent again every term_grace until collect sees the end.
                kill(-station.pid, SIGKILL);
                station.kill_at = now + term_grace;
            }
        }
        for (auto station = running_.begin(); station != running_.end();) {
            // An ended station stays while its error pipe is open and its diagnostic window has
            // not passed.
            if (!station->ended ||
                (station->errors_fd >= 0 && now < station->ended_at + diagnostic_wait)) {
                ++station;
                continue;
            }
            close_fd(station->errors_fd);
            StationStatus status;
            status.index = jobs_[station->job].index;
            status.host = settings_.host;
            // Counted from just before the start to when collect noticed the end, so it can exceed
            // the run time by up to one poll.
            status.seconds = station->ended_at - station->start;
            status.timed_out = station->timed_out;
            if (WIFEXITED(station->wait_status)) {
                status.exit_status = WEXITSTATUS(station->wait_status);
            } else if (WIFSIGNALED(station->wait_status)) {
                status.signal = WTERMSIG(station->wait_status);
            }
            status.diagnostic = one_line(station->diagnostic);
            const std::size_t job = station->job;
            // erase returns the next element, so the loop goes on correctly after removing this
            // one.
            station = running_.erase(station);
            done(job, std::move(status));
        }
    }

    // Held by reference: the jobs and settings must outlive the Scheduler, as they do in
    // run_locally.
    const std::vector<StationJob>& jobs_;
    const ScheduleSettings& settings_;
    ScheduleResult result_;
    std::vector<Running> running_;
    std::size_t next_ = 0;
    std::size_t finished_ = 0;
    // Lower than running_.size() while ended stations still wait for their diagnostic.
    int busy_ = 0;  // stations whose program runs
};

}  // namespace

ScheduleResult run_locally(const std::vector<StationJob>& jobs, const ScheduleSettings& settings) {
    return Scheduler(jobs, settings).run();
}

}  // namespace run_stations
