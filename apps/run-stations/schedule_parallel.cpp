#include "apps/run-stations/schedule_parallel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>

#include "apps/toolkit/cleanup.h"
#include "apps/toolkit/process.h"
#include "apps/toolkit/quote.h"

namespace run_stations {
namespace {

namespace cleanup = toolkit::cleanup;
using toolkit::shell_quoted;

}  // namespace

ParallelResult run_through_parallel(const Plan& plan, const StagedReports& staged,
                                    const std::string& work) {
    ParallelResult result;
    result.schedule.statuses.assign(plan.stations.size(), std::nullopt);
    const std::string timeout = plan.options.timeout.empty() ? "0" : plan.options.timeout;
    // A plain number of slots above the stations is as many as there are.
    std::string jobs = plan.options.jobs;
    if (jobs.find_first_not_of("0123456789") == std::string::npos)
        jobs = std::to_string(plan.slots);
    std::vector<std::string> arguments{"parallel", "--jobs", jobs, "--joblog",
                                       work + "/parallel.joblog"};
    std::string command;
    // The program's fill, when one is asked for, as its one argument.
    const std::string program_argument =
        plan.options.fill.empty() ? std::string()
                                  : shell_quoted("--argument=--fill=" + plan.options.fill) + " ";
    const std::string jobs_file = work + "/jobs";
    const std::string alive = work + "/alive";
    {
        std::ofstream jobs_out(jobs_file, std::ios::binary);
        if (plan.options.transfer) {
            // One station a job: parallel sends its input and brings back its
            // staged report, each job in a folder of its own there.
            for (std::size_t i = 0; i < plan.stations.size(); ++i) {
                if (!plan.not_run[i].empty()) continue;
                jobs_out << i << '\t' << plan.stations[i].input << '\t' << plan.stations[i].year
                         << '\t' << staged.names[i] << '\n';
            }
            arguments.insert(arguments.end(),
                             {"--colsep", "\t", "--workdir", "...", "--transferfile", "{2}",
                              "--return", "{4}", "--cleanup"});
            command = shell_quoted(plan.runner) + " --run-station " + program_argument +
                      shell_quoted(plan.program_path) + " " + timeout + " " + shell_quoted(alive) +
                      " " + shell_quoted(plan.current_folder) + " {1} {2} {3} {4}";
        } else {
            // Batches: several per job slot, so that the slots stay busy to
            // the end, and few enough that parallel's cost per job is small.
            std::vector<std::size_t> running;
            for (std::size_t i = 0; i < plan.stations.size(); ++i) {
                if (plan.not_run[i].empty()) running.push_back(i);
            }
            const std::size_t count = running.size();
            const std::size_t batches =
                std::max<std::size_t>(1, std::min(count, static_cast<std::size_t>(plan.slots) * 8));
            for (std::size_t b = 0; b < batches; ++b) {
                const std::string batch_file = work + "/batch-" + std::to_string(b);
                std::ofstream batch(batch_file, std::ios::binary);
                for (std::size_t r = b * count / batches; r < (b + 1) * count / batches; ++r) {
                    const std::size_t i = running[r];
                    batch << i << '\t' << plan.stations[i].input << '\t' << plan.stations[i].year
                          << '\t' << staged.names[i] << '\n';
                }
                if (!batch.flush()) {
                    result.problem = "cannot write the batch " + batch_file;
                    return result;
                }
                jobs_out << batch_file << '\n';
            }
            command = shell_quoted(plan.runner) + " --run-batch " + program_argument +
                      shell_quoted(plan.program_path) + " " + timeout + " " + shell_quoted(alive) +
                      " {}";
        }
        if (!jobs_out.flush()) {
            result.problem = "cannot write the list of jobs in " + work;
            return result;
        }
    }
    arguments.push_back(command);
    // The run's end of the named pipe the batch runners of this machine
    // watch: its end ends their stations, however the run ends.
    int alive_fd = -1;
    if (mkfifo(alive.c_str(), 0600) == 0) alive_fd = open(alive.c_str(), O_RDWR | O_CLOEXEC);

    int output[2];
    if (pipe2(output, O_CLOEXEC) != 0) {
        result.problem = std::string("cannot make a pipe: ") + std::strerror(errno);
        if (alive_fd >= 0) close(alive_fd);
        return result;
    }
    if (plan.options.transfer) {
        // An input that is a symbolic link is sent as the data it names;
        // parallel quotes the names it asks rsync to bring back, and rsync
        // 3.2.4 and later would quote them again.
        setenv("PARALLEL_RSYNC_OPTS", "-rLDzR", 1);
        setenv("RSYNC_OLD_ARGS", "1", 1);
    }
    toolkit::Launch launch;
    launch.words = arguments;
    launch.input_file = jobs_file;
    launch.output = output[1];
    const std::string errors = work + "/parallel.err";
    launch.errors_file = errors;
    const auto started = toolkit::start_program(launch);
    close(output[1]);
    if (started.outcome.failed()) {
        close(output[0]);
        if (alive_fd >= 0) close(alive_fd);
        result.problem = "cannot start GNU parallel: " + started.outcome.problem();
        return result;
    }

    // The status lines as they come; on a terminal, how far the run is.
    const bool show_progress = isatty(STDERR_FILENO);
    std::size_t finished = 0;
    std::string pending;
    char buffer[65536];
    for (;;) {
        if (const int number = cleanup::noticed_signal()) {
            result.schedule.signal = number;
            break;
        }
        pollfd watched[2] = {{output[0], POLLIN, 0}, {cleanup::wake_fd(), POLLIN, 0}};
        if (poll(watched, 2, -1) < 0 && errno != EINTR) break;
        if (watched[0].revents == 0) continue;
        const ssize_t got = read(output[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        pending.append(buffer, static_cast<std::size_t>(got));
        std::size_t start = 0;
        for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos;
             start = end + 1) {
            const auto status = parse_status_line(pending.substr(start, end - start));
            if (!status) continue;
            char* rest = nullptr;
            const unsigned long index = std::strtoul(status->index.c_str(), &rest, 10);
            if (*rest != '\0' || index >= plan.stations.size()) continue;
            if (!result.schedule.statuses[index]) ++finished;
            result.schedule.statuses[index] = status;
        }
        pending.erase(0, start);
        if (show_progress)
            std::cerr << '\r' << finished << " of " << plan.stations.size() << " stations"
                      << std::flush;
    }
    close(output[0]);
    if (show_progress) std::cerr << '\r' << std::string(40, ' ') << '\r' << std::flush;
    if (result.schedule.signal != 0) {
        // The runners here end their stations the moment the pipe is closed.
        if (alive_fd >= 0) close(alive_fd);
        cleanup::stop_groups();
        return result;
    }
    const auto ended = toolkit::wait_program(started.pid);
    if (alive_fd >= 0) close(alive_fd);
    if (!ended) {
        result.schedule.signal = cleanup::noticed_signal();
        cleanup::stop_groups();
        return result;
    }
    result.parallel_status = WIFEXITED(*ended) ? WEXITSTATUS(*ended) : 255;
    std::ifstream said(errors);
    for (std::string line; std::getline(said, line);) {
        if (line.find("Warning") != std::string::npos) continue;
        result.parallel_said = line;
        break;
    }
    return result;
}

}  // namespace run_stations
