// run-stations: runs mirel or dew once per station of a manifest, on this
// machine, through GNU parallel on several or as a Slurm job array, and gathers the reports into
// one table, a NetCDF file, a map and pictures. See run-stations(1).
//
// The work flows through four parts: the plan checks everything before
// anything runs, the scheduler runs the stations, gather tells each
// station done or failed, and write makes the outputs. Every file the run
// makes is staged under a name of its own and registered with the cleanup
// registry, so that a signal before the final renames leaves every old
// output as it was and nothing behind.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <variant>
#include <vector>

#include "apps/run-stations/gather.h"
#include "apps/run-stations/plan.h"
#include "apps/run-stations/runner.h"
#include "apps/run-stations/schedule.h"
#include "apps/run-stations/schedule_parallel.h"
#include "apps/run-stations/schedule_slurm.h"
#include "apps/run-stations/series_facts.h"
#include "apps/run-stations/write.h"
#include "apps/toolkit/cleanup.h"
#include "apps/toolkit/exit_status.h"
#include "apps/toolkit/fresh.h"

namespace {

namespace cleanup = toolkit::cleanup;
using namespace run_stations;

void say(const std::string& text) { std::cerr << "run-stations: " << text << '\n'; }

class Run {
public:
    explicit Run(Plan plan) : plan_(std::move(plan)) {}

    int start() {
        const mode_t mask = umask(0);
        umask(mask);
        mode_ = 0666 & ~mask;
        if (signal(SIGPIPE, SIG_IGN) == SIG_ERR) {
            say("cannot ignore SIGPIPE");
            return toolkit::data_error;
        }
        if (const auto caught = cleanup::catch_end_signals(cleanup::Mode::noticed, true);
            caught.failed()) {
            say(caught.problem());
            return toolkit::data_error;
        }
        for (const std::string& note : plan_.notes) say(note);
        if (const int status = prepare(); status != 0) return end_early(status);

        facts_.assign(plan_.stations.size(), {});
        statuses_ = schedule();
        if (!problem_.empty()) {
            say(problem_);
            static_cast<void>(write_log({}));
            return end_early(problem_status_);
        }
        end_if_interrupted("running the stations");
        const Gathered gathered =
            gather(plan_, statuses_, facts_, staged_, parallel_said_, missing_);
        end_if_interrupted("gathering the reports");
        for (std::size_t i = 0; i < plan_.stations.size(); ++i) {
            if (!gathered.reasons[i].empty())
                std::cerr << plan_.stations[i].input << ": " << gathered.reasons[i] << '\n';
        }
        Outputs outputs = make_outputs(plan_, gathered, facts_, work_);
        end_if_interrupted("writing the outputs");

        // The final renames: the reports first, then the other outputs; a
        // signal now waits until they are done.
        std::vector<Promotion> promotions;
        for (std::size_t i = 0; i < plan_.stations.size(); ++i) {
            if (gathered.reports[i])
                promotions.push_back(
                    {staged_.names[i], plan_.report_places[i], staged_.entries[i]});
        }
        promotions.insert(promotions.end(), outputs.promotions.begin(), outputs.promotions.end());
        bool good = put_in_place(promotions);
        for (const cleanup::Entry folder : made_folders_) cleanup::forget(folder);
        good = write_log(gathered.reasons) && good;
        cleanup::remove_registered();

        const std::size_t total = plan_.stations.size();
        std::cerr << (total - static_cast<std::size_t>(gathered.failed)) << " of " << total
                  << " stations done; job log " << plan_.files.joblog << '\n';
        if (const int number = cleanup::noticed_signal()) {
            say(std::string("ended by ") + sigabbrev_np(number) +
                " after every output was put in place");
            cleanup::end_by_signal(number);
        }
        const bool all_done = gathered.failed == 0 && parallel_status_ <= 101 && !outputs.failed;
        return all_done && good ? toolkit::done : toolkit::data_error;
    }

private:
    // What the run makes before the stations run: the folder of the
    // pictures, its own temporary folder and the staged reports.
    int prepare() {
        if (!plan_.files.plots.empty()) {
            // The folders made are the run's until it ends well.
            std::vector<std::string> missing;
            for (std::filesystem::path at = plan_.files.plots; !at.empty(); at = at.parent_path()) {
                std::error_code error;
                if (std::filesystem::exists(std::filesystem::symlink_status(at, error))) break;
                missing.push_back(at.string());
                if (at.parent_path() == at) break;
            }
            for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder) {
                made_folders_.push_back(cleanup::add_folder(*folder));
                if (mkdir(folder->c_str(), 0777) != 0 && errno != EEXIST) {
                    say("cannot make the folder " + *folder + ": " + std::strerror(errno));
                    return toolkit::data_error;
                }
            }
        }
        const char* temporary = std::getenv("TMPDIR");
        const std::string folder = temporary && *temporary ? temporary : "/tmp";
        const auto work = toolkit::fresh_folder(folder + "/run-stations.", true);
        if (work.outcome.failed()) {
            say("cannot make a temporary folder in " + folder + ": " + work.outcome.problem());
            return toolkit::data_error;
        }
        work_ = work.name;
        if (const auto made = make_staged_reports(plan_, mode_, staged_); made.failed()) {
            say(made.problem());
            return toolkit::usage_error;
        }
        return 0;
    }

    std::vector<std::optional<StationStatus>> schedule() {
        if (plan_.slurm) {
            SlurmResult result = run_on_slurm(plan_, staged_, work_);
            problem_ = result.problem;
            problem_status_ = result.problem_status;
            missing_ = std::move(result.missing);
            // Read here, after the run: the stations ran on the nodes.
            if (result.schedule.signal == 0 && problem_.empty()) {
                for (std::size_t i = 0; i < plan_.stations.size(); ++i) read_facts(i);
            }
            return std::move(result.schedule.statuses);
        }
        if (plan_.through_parallel) {
            ParallelResult result = run_through_parallel(plan_, staged_, work_);
            problem_ = result.problem;
            parallel_status_ = result.parallel_status;
            parallel_said_ = result.parallel_said;
            if (parallel_status_ > 101)
                say("GNU parallel failed (status " + std::to_string(parallel_status_) + ")");
            // Read here, after the run: the stations ran on other machines.
            if (result.schedule.signal == 0) {
                for (std::size_t i = 0; i < plan_.stations.size(); ++i) read_facts(i);
            }
            return std::move(result.schedule.statuses);
        }
        std::vector<StationJob> jobs;
        std::vector<std::size_t> station_of;
        for (std::size_t i = 0; i < plan_.stations.size(); ++i) {
            if (!plan_.not_run[i].empty()) continue;
            jobs.push_back({std::to_string(i), plan_.stations[i].input, staged_.names[i],
                            plan_.stations[i].year});
            station_of.push_back(i);
        }
        ScheduleSettings settings;
        settings.program = plan_.program_path;
        if (!plan_.options.fill.empty()) settings.argument = "--fill=" + plan_.options.fill;
        settings.timeout = plan_.timeout;
        settings.slots = plan_.slots;
        settings.show_progress = isatty(STDERR_FILENO);
        settings.beside = [&](std::size_t job) { read_facts(station_of[job]); };
        ScheduleResult result = run_locally(jobs, settings);
        std::vector<std::optional<StationStatus>> statuses(plan_.stations.size());
        for (std::size_t j = 0; j < jobs.size(); ++j)
            statuses[station_of[j]] = std::move(result.statuses[j]);
        return statuses;
    }

    void read_facts(std::size_t i) {
        if (plan_.profile)
            facts_[i] = read_series_facts(
                plan_.stations[i].input, plan_.stations[i].year, *plan_.profile,
                *core::completeness_rule_named(plan_.options.rule), plan_.writes_monthly());
    }

    bool write_log(const std::vector<std::string>& reasons) {
        const auto written =
            write_whole(plan_.files.joblog, job_log(plan_, statuses_, reasons), mode_);
        if (!written.failed()) return true;
        say("cannot write the job log " + plan_.files.joblog + ": " + written.problem() +
            "; the old one is kept");
        return false;
    }

    // When a signal came: the job log of what ran, one line, and the end by
    // the signal, every old output kept.
    void end_if_interrupted(const std::string& phase) {
        const int number = cleanup::noticed_signal();
        if (number == 0) return;
        cleanup::stop_groups();
        static_cast<void>(write_log({}));
        std::size_t ended_well = 0;
        for (const auto& status : statuses_)
            ended_well += status && status->exit_status == 0 && status->signal == 0;
        say(std::string("interrupted by ") + sigabbrev_np(number) + " while " + phase + ": " +
            std::to_string(ended_well) + " of " + std::to_string(plan_.stations.size()) +
            " stations had ended well; no output was changed; job log " + plan_.files.joblog);
        cleanup::end_by_signal(number);
    }

    int end_early(int status) {
        cleanup::remove_registered();
        if (const int number = cleanup::noticed_signal()) cleanup::end_by_signal(number);
        return status;
    }

    Plan plan_;
    mode_t mode_ = 0644;
    std::string work_;
    StagedReports staged_;
    std::vector<SeriesFacts> facts_;
    std::vector<std::optional<StationStatus>> statuses_;
    std::vector<cleanup::Entry> made_folders_;
    std::string problem_;
    int problem_status_ = toolkit::data_error;
    std::vector<std::string> missing_;
    int parallel_status_ = 0;
    std::string parallel_said_;
};

}  // namespace

int main(int argc, char** argv) {
    bool started = false;  // past the plan: a failure now is the run's, not the command line's
    try {
        if (argc >= 2 && (std::string_view(argv[1]) == "--run-batch" ||
                          std::string_view(argv[1]) == "--run-station"))
            return runner_main(argc, argv);
        if (argc >= 2 && std::string_view(argv[1]) == "--slurm-task")
            return slurm_task_main(argc, argv);
        auto options = read_command_line(argc, argv);
        if (const int* answered = std::get_if<int>(&options)) return *answered;
        auto planned = plan_run(std::get<Options>(options));
        if (const auto* refusal = std::get_if<Refusal>(&planned)) {
            for (const std::string& message : refusal->messages) say(message);
            if (refusal->usage_line)
                std::cerr << "usage: run-stations [OPTIONS] mirel|dew MANIFEST [JOBS] (--help for "
                             "more)\n";
            return refusal->status;
        }
        started = true;
        return Run(std::move(std::get<Plan>(planned))).start();
    } catch (const std::exception& error) {
        say(error.what());
        cleanup::remove_registered();
        return started ? toolkit::data_error : toolkit::usage_error;
    }
}
