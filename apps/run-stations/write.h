// The run's outputs besides the reports: the table, the NetCDF file, the
// map and the pictures, each made under a temporary name beside its final
// one (the pictures in a temporary folder in DIR); then, once all are
// made, the reports and these put in place one after another. A signal
// before that leaves every old output as it was; one during it waits until
// every output is in place.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "apps/outcome.h"
#include "apps/run-stations/gather.h"
#include "apps/run-stations/output_place.h"
#include "apps/run-stations/plan.h"
#include "apps/run-stations/series_facts.h"
#include "apps/toolkit/cleanup.h"

namespace run_stations {

// A file made under a temporary name, and where it goes.
struct Promotion {
    std::string staged;
    OutputPlace place;
    std::optional<toolkit::cleanup::Entry> entry;  // none: in a folder registered
};

struct Outputs {
    std::vector<Promotion> promotions;
    std::vector<toolkit::cleanup::Entry> folders;  // removed once the files are out of them
    bool failed = false;                           // an output could not be made (said)
};

// Makes the outputs `plan` asks for from the reports gathered, in `work`
// (the run's own temporary folder); stops early when a signal is noticed.
Outputs make_outputs(const Plan& plan, const Gathered& gathered,
                     const std::vector<SeriesFacts>& facts, const std::string& work);

// Puts each file in place, in order; false when one could not be (said).
bool put_in_place(const std::vector<Promotion>& promotions);

// Writes `text` to `name` through a temporary file beside it.
apps::Outcome write_whole(const std::string& name, const std::string& text, mode_t mode);

}  // namespace run_stations
