// What run-stations learns from a station's series, in one pass, read by
// the scheduler beside the station while the station runs: how much of
// each month is real (the table's counted columns), the number of its
// records, and where it stops being readable as the programs read it.
// A fact about a station's series that is wanted later is added here, to
// the same pass.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "apps/reports/series_coverage.h"
#include "apps/run-stations/monthly_series.h"
#include "core/completeness.h"
#include "core/workflow.h"

namespace run_stations {

struct SeriesFacts {
    bool read = false;  // the series was opened
    std::int64_t records = 0;
    std::optional<series_coverage::Coverage> coverage;  // none without a whole year
    std::optional<series_coverage::Unreadable> unreadable;
    // The monthly series of every year, when asked for and the series reads
    // as whole years; none means its series could not be counted.
    std::optional<monthly_series::Series> monthly;
};

// The facts of the series `input` as `profile` reads it from `first_year`
// (the manifest's year as written).
SeriesFacts read_series_facts(const std::string& input, const std::string& first_year,
                              const core::ProgramProfile& profile,
                              const core::CompletenessRule& rule, bool monthly = false);

}  // namespace run_stations
