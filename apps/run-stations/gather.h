// The stations' results: each station's staged report, made before it
// runs, and after the run whether the station is done or failed and why. A
// station is done when its program ended with 0 and its staged report
// reads as a whole report of the program; the report is put in place only
// with the run's other outputs, after every station has ended.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "apps/outcome.h"
#include "apps/reports/report_reader.h"
#include "apps/run-stations/plan.h"
#include "apps/run-stations/runner.h"
#include "apps/run-stations/series_facts.h"
#include "apps/toolkit/cleanup.h"

namespace run_stations {

struct StagedReports {
    std::vector<std::string> names;  // one per station; empty for one not run
    std::vector<toolkit::cleanup::Entry> entries;
};

// Makes a staged report beside each report of a station that runs, each a
// new file of the run's own; a report name that is another station's
// staged name is refused, as the check refuses two names of one file.
apps::Outcome make_staged_reports(const Plan& plan, mode_t mode, StagedReports& staged);

struct Gathered {
    std::vector<std::optional<report_reader::ReadReport>> reports;  // of the stations done
    std::vector<std::string> reasons;  // why a station failed; empty for one done
    int failed = 0;
    bool interrupted = false;  // a signal came before every station was looked at
};

// `parallel_said`: what GNU parallel said first, for a station that did
// not run through it; `missing`, when given: why each station without a
// status did not end (its Slurm task's fate).
Gathered gather(const Plan& plan, const std::vector<std::optional<StationStatus>>& statuses,
                const std::vector<SeriesFacts>& facts, const StagedReports& staged,
                const std::string& parallel_said, const std::vector<std::string>& missing = {});

// The job log: a line per station, what ran and whether it is done
// (`reasons` empty: none is).
std::string job_log(const Plan& plan, const std::vector<std::optional<StationStatus>>& statuses,
                    const std::vector<std::string>& reasons);

}  // namespace run_stations
