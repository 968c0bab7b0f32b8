// The pieces of a run on a Slurm cluster that need no cluster: what JOBS
// means there, how the stations are shared out among the tasks of one job
// array, the sbatch command line that submits it, and reading Slurm's
// answers (the job id, the cluster's settings, each task's state).
// Nothing here runs a program or touches a file.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace run_stations::slurm {

// Something checked, or the reason it was refused (a whole message without
// the tool's name).
template <typename T>
struct Checked {
    std::optional<T> value;
    std::string error;
};

// JOBS on a cluster caps the array tasks that run at once. It is a whole
// number from 1: the forms that count this machine's cores (N%, +N, -N)
// mean nothing on a cluster and are refused, as is 0 (which sbatch would
// take as no cap).
Checked<int> check_jobs(const std::string& text);

// One --slurm-option: a single sbatch option, its value joined to it
// (--partition=short, -pshort, --exclusive). An argument that is not an
// option would end sbatch's options and be taken as the batch script, so it
// is refused; so are the options the run sets itself (the array, its
// output, the job's name, waiting, the folder) and those that stop sbatch
// from submitting.
Checked<std::string> check_option(const std::string& argument);

// How the stations are shared out: task k (from 1) runs the stations
// [first, first + count) of the manifest's order.
struct Share {
    std::size_t first = 0;
    std::size_t count = 0;
};

// A task should run long enough that Slurm's cost of starting it (a
// scheduling cycle, a step daemon, run-stations starting and checking the
// folder: a few seconds on an idle cluster) stays small beside it, and no
// longer, so that a task lost to a node failure costs little. A 30-year
// daily series takes 15 to 30 ms of a loaded core, a century's about three
// times that: 1000 stations make a task of about 15 to 90 seconds. It also
// keeps 100 000 stations (100 tasks) well within Slurm's default limit on
// an array (MaxArraySize 1001, so 1000 tasks).
inline constexpr std::size_t default_stations_per_task = 1000;

// Shares `stations` among tasks of at most `per_task` stations each (the
// default when none is given), in the manifest's order, the shares differing
// by one station at most: 10 stations at 4 a task are 3 tasks of 4, 3 and 3.
// Without a given share and with a JOBS cap, a small network is spread over
// JOBS tasks (20 stations, JOBS 4: 4 tasks of 5), so that it still runs in
// parallel. More tasks than `max_tasks` (MaxArraySize less one) are refused
// when the share was given, and otherwise make the default share larger.
// No stations, no tasks.
Checked<std::vector<Share>> share_stations(std::size_t stations,
                                           std::optional<std::size_t> per_task,
                                           std::optional<int> jobs, std::size_t max_tasks);

// What to submit.
struct ArrayRequest {
    std::size_t tasks = 0;             // array indices 1 to tasks
    std::optional<int> jobs;           // at most this many at once; none: Slurm's own limits
    std::string output;                // each task's standard output and error; %a is its index
    std::vector<std::string> options;  // from --slurm-option, each checked, in their order
    std::string script;                // the batch script, a file holding batch_script
    std::vector<std::string> command;  // the task's program and its arguments
};

// The batch script: it starts its arguments as they are, with no shell
// reading them, so the task's command needs no quoting.
inline constexpr std::string_view batch_script = "#!/bin/sh\nexec \"$@\"\n";

// The name every array gets; the options may not change it, so that no
// name of the user's stands in the text scontrol prints before the state.
inline constexpr std::string_view job_name = "run-stations";

// sbatch's command line for `request`: sbatch --parsable, the array, the
// job name, the output and error, then the user's options, then the script
// and the command. The run's own options come first so that a user's option
// that wants a value and has none takes the script's name and sbatch
// refuses the script, rather than taking one of the run's options.
// Settings from $SBATCH_* are left to sbatch, under the options given here,
// except SBATCH_WAIT (see sbatch_unset).
std::vector<std::string> sbatch_arguments(const ArrayRequest& request);

// The variables to take out of sbatch's environment: waiting for the job
// to end is the run's own work, done so that a signal can cancel it.
inline constexpr std::string_view sbatch_unset[] = {"SBATCH_WAIT"};

// The job id in what sbatch --parsable printed ("1234", or "1234;cluster"
// on a federation); nothing when it printed anything else.
std::optional<std::string> parse_job_id(std::string_view parsable);

// The settings of the cluster the run needs, from `scontrol show config`.
struct ClusterConfig {
    std::size_t max_array_size = 1001;  // array indices stay below it
    bool accounting = false;            // sacct can tell what became of a task
    int min_job_age = 300;              // seconds a finished job stays in scontrol

    // The most tasks one array may have: its indices run from 1.
    std::size_t max_tasks() const { return max_array_size > 0 ? max_array_size - 1 : 0; }
};
ClusterConfig parse_config(std::string_view show_config);

// The state of each array task, by its index, as Slurm names it:
// PENDING, RUNNING, COMPLETING, COMPLETED, FAILED, TIMEOUT, CANCELLED,
// NODE_FAIL, OUT_OF_MEMORY, PREEMPTED, ... Tasks that never started stand
// as one record for a range of indices ("2-3%1"): each index gets its state.
using TaskStates = std::map<std::size_t, std::string>;

// From `scontrol --oneliner show job JOBID`: one record a line.
TaskStates parse_scontrol_states(std::string_view text, const std::string& job_id);
// From `sacct --noheader --allocations --parsable2 --format=JobID,State
// --jobs=JOBID`: "1234_5|TIMEOUT", "1234_[6-9%2]|CANCELLED by 1000"; the
// steps' lines (1234_5.batch) are not the task's.
TaskStates parse_sacct_states(std::string_view text, const std::string& job_id);

// Whether Slurm is done with a task in this state: it will not run again,
// and its processes are gone once the job has left squeue. A task whose
// processes do not end on SIGTERM stays COMPLETING until Slurm sends
// SIGKILL (KillWait, 30 s by default).
bool ended(std::string_view state);

// Whether squeue's or scontrol's message says Slurm no longer knows the
// job: it ended more than MinJobAge ago (and up to about half a minute
// more), and its states can no longer be read. They are read on every look
// at the job, so the last states seen stand.
bool unknown_job(std::string_view message);

// Why the stations of a task that left no status line failed: Slurm's state
// when the task ended otherwise than COMPLETED, else that no status line
// came back.
std::string missing_status_reason(std::size_t task, const std::optional<std::string>& state);

// The array index of this task from $SLURM_ARRAY_TASK_ID; nothing when it
// is unset or not an index.
std::optional<std::size_t> array_task_id(const char* value);

// The processors of this task from $SLURM_CPUS_PER_TASK (set when the job
// asked for --cpus-per-task), at least 1; nothing when it is unset or not
// a count.
std::optional<int> cpus_per_task(const char* value);

}  // namespace run_stations::slurm
