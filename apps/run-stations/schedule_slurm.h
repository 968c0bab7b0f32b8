// Running the stations as one Slurm job array: each task runs its share of
// the stations with run-stations' hidden task mode, which runs the local
// scheduler and writes one status line per station into a work folder
// beside the manifest. The run waits for the array by looking at squeue,
// reads each task's state while Slurm still knows the job, and on SIGINT,
// SIGTERM or SIGHUP cancels the array and waits until it has left squeue,
// so that no task can make a staged report again after it is removed.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "apps/run-stations/gather.h"
#include "apps/run-stations/plan.h"
#include "apps/run-stations/schedule.h"

namespace run_stations {

struct SlurmResult {
    ScheduleResult schedule;
    // Why a station that ran in a task has no status line (its task was
    // killed, or failed before it ran it); empty for the others.
    std::vector<std::string> missing;
    std::string problem;  // the array could not be submitted or followed
    int problem_status = 1;
};

// `work`: the run's own temporary folder on this machine.
SlurmResult run_on_slurm(const Plan& plan, const StagedReports& staged, const std::string& work);

// The hidden task mode: --slurm-task [--argument=TEXT] PROGRAM TIMEOUT
// FOLDER WORK TOKEN. It goes to FOLDER, checks that WORK/token holds TOKEN,
// runs the stations of WORK/batch-K (K from $SLURM_ARRAY_TASK_ID) and writes
// their status lines to WORK/status-K. Its exit status.
int slurm_task_main(int argc, char** argv);

}  // namespace run_stations
