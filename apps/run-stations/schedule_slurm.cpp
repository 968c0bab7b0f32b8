#include "apps/run-stations/schedule_slurm.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>

#include "apps/run-stations/runner.h"
#include "apps/run-stations/slurm.h"
#include "apps/toolkit/cleanup.h"
#include "apps/toolkit/fresh.h"
#include "apps/toolkit/process.h"

extern char** environ;

namespace run_stations {
namespace {

namespace cleanup = toolkit::cleanup;
namespace fs = std::filesystem;

std::string read_file(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// What a Slurm command answered.
struct Answer {
    bool started = false;
    int status = -1;  // its exit status; -1 when it ended by a signal
    std::string output;
    std::string errors;  // on one line
};

// Runs a Slurm command to its end, a signal noticed meanwhile or not: they
// answer within Slurm's message timeout, and what they do (submitting,
// cancelling) must be known whatever comes.
Answer ask(const std::vector<std::string>& words, const std::string& work,
           const std::vector<std::string>* environment = nullptr) {
    Answer answer;
    toolkit::Launch launch;
    launch.words = words;
    launch.output_file = work + "/slurm.out";
    launch.errors_file = work + "/slurm.err";
    launch.environment = environment;
    const auto started = toolkit::start_program(launch);
    if (started.outcome.failed()) {
        answer.errors = started.outcome.problem();
        return answer;
    }
    answer.started = true;
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(started.pid), &info, WEXITED | WNOWAIT) != 0 &&
           errno == EINTR) {
    }
    const int status = toolkit::reap_program(started.pid);
    answer.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    answer.output = read_file(launch.output_file);
    answer.errors = one_line(read_file(launch.errors_file));
    return answer;
}

// Sleeps `milliseconds`, or less when a signal is noticed.
void pause_for(int milliseconds) {
    pollfd watched{cleanup::wake_fd(), POLLIN, 0};
    poll(&watched, 1, milliseconds);
}

std::string new_token() {
    std::random_device device;
    std::string token;
    for (int i = 0; i < 4; ++i) {
        char part[16];
        (void)std::snprintf(part, sizeof part, "%08x", device());  // 8 digits fit
        token += part;
    }
    return token;
}

bool write_text(const std::string& name, const std::string& text) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out.flush());
}

// The last line a task wrote that is not empty: why it failed, when it
// could say so.
std::string last_line(const std::string& text) {
    std::istringstream lines(text);
    std::string last;
    for (std::string line; std::getline(lines, line);)
        if (!one_line(line).empty()) last = one_line(line);
    return last;
}

// Follows the job until it has left squeue, reading its tasks' states while
// scontrol knows it. A signal noticed first cancels it, and the following
// goes on until the job is gone. False when squeue could not tell for long.
bool follow(const std::string& job, const std::string& work, int min_job_age,
            slurm::TaskStates& states, std::string& problem) {
    const auto start = std::chrono::steady_clock::now();
    bool cancelled = false;
    int failures = 0;
    int cancel_failures = 0;
    for (;;) {
        const bool signalled = cleanup::noticed_signal() != 0;
        if (signalled && !cancelled) {
            const Answer cancel = ask({"scancel", job}, work);
            if (cancel.status == 0 || slurm::unknown_job(cancel.errors)) {
                cancelled = true;
            } else if (++cancel_failures == 3) {
                // A controller out of reach: the run must still end.
                problem = "cannot cancel job " + job + ": " + cancel.errors +
                          " (its tasks may still run: scancel " + job + ")";
                return false;
            } else {
                pause_for(1000);
                continue;
            }
        }
        // After a signal the tasks' states no longer matter, only their end.
        if (!signalled) {
            const Answer shown = ask({"scontrol", "--oneliner", "show", "job", job}, work);
            if (shown.status == 0)
                for (auto& [task, state] : slurm::parse_scontrol_states(shown.output, job))
                    states[task] = state;
        }
        const Answer queued = ask({"squeue", "--noheader", "--jobs=" + job, "--format=%i"}, work);
        if (queued.status == 0 && one_line(queued.output).empty()) return true;
        if (queued.status != 0 && slurm::unknown_job(queued.errors)) return true;
        if (queued.status != 0) {
            if (++failures == (signalled ? 3 : 20)) {
                problem = "squeue cannot tell whether job " + job +
                          " still runs: " + queued.errors + " (its tasks may still run: scancel " +
                          job + ")";
                return false;
            }
        } else {
            failures = 0;
        }
        // Often at first, for a short array; then less and less, so that a
        // long one does not burden the controller (still well within
        // MinJobAge, so that every task's last state is seen).
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::steady_clock::now() - start)
                                 .count();
        const int longest = static_cast<int>(
            std::clamp<long long>(static_cast<long long>(min_job_age) * 1000 / 3, 200, 10'000));
        pause_for(std::min(longest, seconds < 10    ? 200
                                    : seconds < 60  ? 1000
                                    : seconds < 600 ? 2000
                                                    : 10'000));
    }
}

}  // namespace

SlurmResult run_on_slurm(const Plan& plan, const StagedReports& staged, const std::string& work) {
    SlurmResult result;
    result.schedule.statuses.assign(plan.stations.size(), std::nullopt);
    result.missing.assign(plan.stations.size(), {});
    const auto refuse = [&](std::string problem, int status) {
        result.problem = std::move(problem);
        result.problem_status = status;
        return result;
    };

    const Answer config = ask({"scontrol", "show", "config"}, work);
    if (config.status != 0) return refuse("scontrol show config failed: " + config.errors, 2);
    const slurm::ClusterConfig cluster = slurm::parse_config(config.output);

    std::vector<std::size_t> running;
    for (std::size_t i = 0; i < plan.stations.size(); ++i)
        if (plan.not_run[i].empty()) running.push_back(i);
    if (running.empty()) return result;
    const auto shares = slurm::share_stations(running.size(), plan.slurm_per_task, plan.slurm_jobs,
                                              cluster.max_tasks());
    if (!shares.value) return refuse(shares.error, 2);

    // The tasks' folder: beside the manifest, where the nodes see it too.
    const std::string manifest = fs::absolute(plan.files.manifest).lexically_normal().string();
    auto shared = toolkit::fresh_folder(manifest + ".slurm.", true);
    if (shared.outcome.failed())
        return refuse("cannot make a folder beside the manifest: " + shared.outcome.problem(), 1);
    const std::string folder = shared.name;
    const std::string token = new_token();
    bool written = write_text(folder + "/token", token + "\n") &&
                   write_text(folder + "/task.sh", std::string(slurm::batch_script));
    for (std::size_t task = 0; task < shares.value->size() && written; ++task) {
        const slurm::Share share = (*shares.value)[task];
        std::string batch;
        for (std::size_t r = share.first; r < share.first + share.count; ++r) {
            const std::size_t i = running[r];
            batch += std::to_string(i) + "\t" + plan.stations[i].input + "\t" +
                     plan.stations[i].year + "\t" + staged.names[i] + "\n";
        }
        written = write_text(folder + "/batch-" + std::to_string(task + 1), batch);
    }
    if (!written) return refuse("cannot write the tasks' files in " + folder, 1);
    if (chmod((folder + "/task.sh").c_str(), 0700) != 0)
        return refuse("cannot make " + folder + "/task.sh runnable: " + std::strerror(errno), 1);

    slurm::ArrayRequest request;
    request.tasks = shares.value->size();
    request.jobs = plan.slurm_jobs;
    // sbatch reads % in the name as its own, and a backslash anywhere as
    // "take the name as it is", which would give every task one file.
    request.output = "/dev/null";
    if (folder.find('\\') == std::string::npos) {
        request.output.clear();
        for (const char c : folder)
            request.output += c == '%' ? std::string("%%") : std::string(1, c);
        request.output += "/task-%a.out";
    }
    request.options = plan.slurm_options;
    request.script = folder + "/task.sh";
    request.command = {plan.runner, "--slurm-task"};
    if (!plan.options.fill.empty())
        request.command.push_back("--argument=--fill=" + plan.options.fill);
    request.command.insert(
        request.command.end(),
        {plan.program_path, plan.options.timeout.empty() ? "0" : plan.options.timeout,
         plan.current_folder, folder, token});
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view variable = *entry;
        bool unset = false;
        for (const auto name : slurm::sbatch_unset)
            unset = unset || variable.substr(0, variable.find('=')) == name;
        if (!unset) environment.emplace_back(variable);
    }
    // A signal that came meanwhile: nothing submitted, nothing to cancel.
    result.schedule.signal = cleanup::noticed_signal();
    if (result.schedule.signal != 0) return result;
    const Answer submitted = ask(slurm::sbatch_arguments(request), work, &environment);
    if (!submitted.started) return refuse(submitted.errors + " (Debian package slurm-client)", 2);
    const auto job = slurm::parse_job_id(submitted.output);
    if (submitted.status != 0 || !job)
        return refuse(
            "sbatch refused the job: " +
                (submitted.errors.empty() ? one_line(submitted.output) : submitted.errors),
            2);
    // The job's number, for whoever wants to follow or cancel it by hand.
    std::cerr << "run-stations: job " << *job << ", " << request.tasks << " task"
              << (request.tasks == 1 ? "" : "s") << '\n';

    slurm::TaskStates states;
    const bool gone = follow(*job, work, cluster.min_job_age, states, result.problem);
    result.schedule.signal = cleanup::noticed_signal();
    if (!gone) return result;
    // The status lines are read after a signal too: the job log says what ran.
    if (cluster.accounting && result.schedule.signal == 0) {
        const Answer accounted = ask({"sacct", "--noheader", "--allocations", "--parsable2",
                                      "--format=JobID,State", "--jobs=" + *job},
                                     work);
        if (accounted.status == 0)
            for (auto& [task, state] : slurm::parse_sacct_states(accounted.output, *job))
                states[task] = state;
    }

    std::vector<std::size_t> task_of(plan.stations.size(), 0);
    for (std::size_t task = 1; task <= shares.value->size(); ++task) {
        const slurm::Share share = (*shares.value)[task - 1];
        for (std::size_t r = share.first; r < share.first + share.count; ++r)
            task_of[running[r]] = task;
    }
    for (std::size_t task = 1; task <= shares.value->size(); ++task) {
        const slurm::Share share = (*shares.value)[task - 1];
        std::ifstream lines(folder + "/status-" + std::to_string(task), std::ios::binary);
        for (std::string line; std::getline(lines, line);) {
            const auto status = parse_status_line(line);
            if (!status) continue;
            char* rest = nullptr;
            const unsigned long index = std::strtoul(status->index.c_str(), &rest, 10);
            // Only a station of this task's share is taken from its file.
            if (*rest == '\0' && !status->index.empty() && index < task_of.size() &&
                task_of[index] == task)
                result.schedule.statuses[index] = status;
        }
        // A state seen before the task ended, and not since (Slurm forgot
        // the job between two looks), says nothing of how it ended.
        const auto found = states.find(task);
        std::string reason =
            slurm::missing_status_reason(task, found == states.end() || !slurm::ended(found->second)
                                                   ? std::nullopt
                                                   : std::optional(found->second));
        const std::string output = folder + "/task-" + std::to_string(task) + ".out";
        std::error_code error;
        if (const auto said = last_line(read_file(output)); !said.empty())
            reason += " (" + said + ")";
        else if (request.output != "/dev/null" && !fs::exists(output, error) && !error &&
                 found != states.end() && found->second == "FAILED")
            // Slurm could not make the task's output: its node does not
            // see the folder.
            reason += " (it left no output in " + folder + ": does its node see this folder?)";
        // Slurm ends a task by signalling all its processes at once: a
        // station killed by a signal may have been reaped, and written its
        // line, before the task itself stopped. Killed with its task, it
        // fails for the task's reason.
        if (found != states.end() && slurm::ended(found->second) && found->second != "COMPLETED")
            for (std::size_t r = share.first; r < share.first + share.count; ++r) {
                auto& status = result.schedule.statuses[running[r]];
                if (status && status->signal != 0 && !status->timed_out) status.reset();
            }
        for (std::size_t r = share.first; r < share.first + share.count; ++r)
            if (!result.schedule.statuses[running[r]]) result.missing[running[r]] = reason;
    }
    return result;
}

int slurm_task_main(int argc, char** argv) {
    std::string argument;
    constexpr std::string_view argument_option = "--argument=";
    int at = 2;
    if (argc > at && std::string_view(argv[at]).starts_with(argument_option))
        argument = argv[at++] + argument_option.size();
    if (argc != at + 5) {
        (void)std::fputs("run-stations: the Slurm task's arguments are wrong\n", stderr);
        return 2;
    }
    const std::string program = argv[at], timeout = argv[at + 1], folder = argv[at + 2],
                      work = argv[at + 3], token = argv[at + 4];
    const auto fail = [](const std::string& why) {
        (void)std::fprintf(stderr, "run-stations: %s\n", why.c_str());
        return 1;
    };
    const char* host = std::getenv("SLURMD_NODENAME");
    const std::string node = std::string("node ") + (host ? host : "?");
    if (chdir(folder.c_str()) != 0)
        return fail(node + " cannot go to the run's folder " + folder + " (" +
                    std::strerror(errno) + "): run from a folder every node sees");
    if (read_file(work + "/token") != token + "\n")
        return fail(node + " does not see the run's token file " + work +
                    "/token: run from a folder every node sees");
    const auto task = slurm::array_task_id(std::getenv("SLURM_ARRAY_TASK_ID"));
    if (!task) return fail("no array task index in $SLURM_ARRAY_TASK_ID");

    std::vector<StationJob> jobs;
    std::ifstream list(work + "/batch-" + std::to_string(*task), std::ios::binary);
    if (!list) return fail("cannot read " + work + "/batch-" + std::to_string(*task));
    for (std::string line; std::getline(list, line);) {
        StationJob job;
        std::size_t from = 0;
        std::string* fields[] = {&job.index, &job.input, &job.year, &job.staged};
        for (std::size_t f = 0; f < 4; ++f) {
            const auto tab = f < 3 ? line.find('\t', from) : line.size();
            if (tab == std::string::npos) return fail("a line of the task's batch is not one");
            *fields[f] = line.substr(from, tab - from);
            from = tab + 1;
        }
        jobs.push_back(std::move(job));
    }
    // The status lines go to the task's own file; what else the task says,
    // to its output, which the run shows for a task that failed.
    const std::string statuses = work + "/status-" + std::to_string(*task);
    const int status_fd = open(statuses.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (status_fd < 0) return fail("cannot write " + statuses + ": " + std::strerror(errno));
    if (dup2(status_fd, STDOUT_FILENO) < 0) return fail("cannot write " + statuses);
    close(status_fd);

    RunnerSettings settings;
    settings.program = program;
    settings.argument = argument;
    settings.timeout = std::strtod(timeout.c_str(), nullptr);
    // As many stations at once as the task was given processors
    // (--cpus-per-task); Slurm gives one when none was asked for.
    if (const auto cpus = slurm::cpus_per_task(std::getenv("SLURM_CPUS_PER_TASK")))
        settings.slots = *cpus;
    return run_batch(settings, jobs);
}

}  // namespace run_stations
