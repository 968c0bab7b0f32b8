#include "apps/run-stations/series_facts.h"

#include "textio/answers.h"

namespace run_stations {

SeriesFacts read_series_facts(const std::string& input, const std::string& first_year,
                              const core::ProgramProfile& profile,
                              const core::CompletenessRule& rule) {
    SeriesFacts facts;
    const auto year = textio::year_in_answer(first_year);
    if (!year) return facts;
    auto counted = series_coverage::count_series(input, profile, *year, rule);
    facts.read = counted.opened;
    facts.records = counted.record_count;
    facts.coverage = std::move(counted.coverage);
    facts.unreadable = std::move(counted.unreadable);
    return facts;
}

}  // namespace run_stations
