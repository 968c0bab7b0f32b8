// Running the stations through GNU parallel, on the machines $PARALLEL
// names or with --transfer: parallel starts run-stations' batch runner
// (one station a job with --transfer), whose status lines are the truth
// about what ran. A signal stops every local process of the run: parallel,
// the runners and the stations of this machine; programs already started
// on other machines are not reached.
#pragma once

#include <string>

#include "apps/run-stations/gather.h"
#include "apps/run-stations/plan.h"
#include "apps/run-stations/schedule.h"

namespace run_stations {

struct ParallelResult {
    ScheduleResult schedule;
    int parallel_status = 0;    // above 101: parallel failed itself
    std::string parallel_said;  // its first line on standard error that is not a warning
    std::string problem;        // it could not be started
};

ParallelResult run_through_parallel(const Plan& plan, const StagedReports& staged,
                                    const std::string& work);

}  // namespace run_stations
