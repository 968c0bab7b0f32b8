/*
 * Reads a station's series in one pass of series_coverage::count_series, handing each day to a
 * monthly accumulator when monthly facts are wanted, then moves the count's results into
 * SeriesFacts.
 */
#include "apps/run-stations/series_facts.h"

#include "textio/answers.h"

namespace run_stations {

SeriesFacts read_series_facts(const std::string& input, const std::string& first_year,
                              const core::ProgramProfile& profile,
                              const core::CompletenessRule& rule, bool monthly) {
    SeriesFacts facts;
    const auto year = textio::year_in_answer(first_year);
    // A first year that does not read as a year leaves the series unopened and every fact at its
    // default.
    if (!year) return facts;
    std::optional<monthly_series::Accumulator> accumulator;
    if (monthly) accumulator.emplace(profile, *year, rule);
    series_coverage::EachDay each_day;
    if (accumulator) each_day = [&](std::span<const float> day) { accumulator->add_day(day); };
    auto counted = series_coverage::count_series(input, profile, *year, rule, each_day);
    // The monthly series is kept only when the series opened and no unreadable point was found;
    // otherwise monthly stays none.
    if (accumulator && counted.opened && !counted.unreadable) facts.monthly = accumulator->finish();
    facts.read = counted.opened;
    facts.records = counted.record_count;
    facts.coverage = std::move(counted.coverage);
    facts.unreadable = std::move(counted.unreadable);
    return facts;
}

}  // namespace run_stations
