// The monthly series of every year as a CF station time series.
#include "apps/run-stations/monthly_netcdf.h"

#include <netcdf.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <unordered_map>

#include "apps/run-stations/cf_station_file.h"
#include "core/report_layout.h"

namespace monthly_netcdf {
namespace {

// A month as a continuing count: 12 * year + month - 1, the year unwrapped.
std::int64_t month_key(std::int64_t year, int month) { return year * 12 + month - 1; }

// Floor division by 12, so a negative key falls in the year before zero: key -1 gives -((1 + 11) /
// 12) = -1, and the month then works out as -1 - (-12) + 1 = 12, December of year -1.
std::int64_t year_of(std::int64_t key) { return key >= 0 ? key / 12 : -((-key + 11) / 12); }

}  // namespace

// Gathers every month any station holds into one sorted time axis, defines a mean and a valid-day
// variable per quantity plus the dew point, then fills station-by-time grids and writes them.
apps::Outcome write_monthly(const std::string& path, const Network& network) {
    // These refusals come before `file.begin`, so no file is created or replaced for them.
    if (network.stations.empty()) return "no station is done";
    if (!network.profile) return "no program whose quantities it holds";
    const core::ProgramProfile& profile = *network.profile;

    // Every month some station holds, in order: the time axis. Stations of
    // far apart periods share no empty years between them.
    std::vector<std::int64_t> keys;
    std::vector<cf_station_file::Station> stations;
    for (const Station& station : network.stations) {
        const monthly_series::Series& series = station.series;
        // Whole years only, since a series holds twelve months a year; the station's last year is
        // `years - 1` after its first.
        const std::int64_t years = static_cast<std::int64_t>(series.months.size()) / 12;
        // The month's year is its index over twelve past the series' first year: with first_year
        // 1990, index 13 (month 2) gives the key 1991 * 12 + 1 = 23893.
        for (std::size_t i = 0; i < series.months.size(); ++i)
            keys.push_back(month_key(series.first_year + static_cast<std::int64_t>(i / 12),
                                     series.months[i].month));
        stations.push_back(
            {station.id, station.name, station.latitude, station.longitude, station.elevation,
             series.first_year,
             core::year_after(series.first_year, static_cast<std::int32_t>(years - 1))});
    }
    // Sorting and dropping duplicates leaves one step per month that any station holds, so months
    // shared by stations appear once and gaps between periods get no step.
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    std::unordered_map<std::int64_t, std::size_t> step_of;
    // Maps each month key to its time index, for placing values in the grids below.
    for (std::size_t t = 0; t < keys.size(); ++t) step_of.emplace(keys[t], t);

    // When no station holds any month, the axis falls back on the first station's first year.
    const std::int64_t reference =
        keys.empty() ? network.stations.front().series.first_year : year_of(keys.front());
    cf_station_file::TimeAxis axis{reference, {}, {}, false};
    for (const std::int64_t key : keys) {
        const std::int64_t year = year_of(key);
        // The month from the key's remainder over its year: key 23893 in year 1991 gives 23893 -
        // 23892 + 1 = 2.
        const int month = static_cast<int>(key - year * 12) + 1;
        const auto start =
            static_cast<double>(cf_station_file::days_between(reference, year, month));
        const auto end =
            static_cast<double>(cf_station_file::days_between(reference, year, month + 1));
        // Each time is the midpoint of the day offsets of the month's start and the next month's
        // start, and those two offsets are its bounds.
        axis.times.push_back((start + end) / 2);
        axis.bounds.push_back({start, end});
    }

    cf_station_file::File file;
    // The file is begun with the stations and axis before any variable is defined; a failure there
    // ends the write with its outcome.
    if (apps::Outcome begun =
            file.begin(path, stations, axis, {network.title, network.history, network.source});
        begun.failed())
        return begun;
    const std::size_t quantities = profile.quantities.size();
    std::vector<int> means, valid;
    // One more column than quantities, the last for the dew point, matching the order of
    // `Month::means` and `Month::valid`.
    for (std::size_t c = 0; c <= quantities; ++c) {
        const core::Quantity* quantity = c < quantities ? &profile.quantities[c] : nullptr;
        const std::string name(quantity ? quantity->name : core::dew_point_heading);
        const auto kind = cf_station_file::mean_kind(quantity);
        // A quantity that is a daily mean gets "time: mean"; others get, for example, "time:
        // maximum within days time: mean over days".
        means.push_back(file.define_data(
            name, NC_FLOAT,
            {{"standard_name", kind.standard_name},
             {"units", kind.units},
             {"cell_methods",
              kind.within_days == "mean"
                  ? "time: mean"
                  : "time: " + kind.within_days + " within days time: mean over days"}}));
        // For the dew point column the count is of days on which every quantity was valid, as the
        // accumulator counts it.
        valid.push_back(file.define_data(
            "valid_" + name, NC_INT,
            {{"long_name", quantity ? "days of the month with a valid " + name
                                    : "days of the month with a valid value of every quantity"},
             {"units", "1"}}));
    }
    const int days = file.define_data(
        "days", NC_INT,
        {{"long_name", "days of the month in the station's period"}, {"units", "1"}});
    const int meets = file.define_data(
        "meets_rule", NC_INT,
        {{"long_name", "1 when the month meets the completeness rule " + network.rule + ", else 0"},
         {"units", "1"}});
    // Definitions must be finished before any value is put.
    if (apps::Outcome defined = file.finish_definitions(); defined.failed()) return defined;

    // Time by time, each holding every station's value.
    const std::size_t count = network.stations.size();
    // One cell per time step and station, station varying fastest: with 3 stations, step 2 of
    // station 1 is cell 2 * 3 + 1 = 7.
    const std::size_t cells = keys.size() * count;
    // Cells a station does not hold keep NaN means and zero counts.
    std::vector<std::vector<float>> mean_values(
        quantities + 1, std::vector<float>(cells, std::numeric_limits<float>::quiet_NaN()));
    std::vector<std::vector<std::int32_t>> valid_values(quantities + 1,
                                                        std::vector<std::int32_t>(cells, 0));
    std::vector<std::int32_t> day_values(cells, 0), meets_values(cells, 0);
    for (std::size_t s = 0; s < count; ++s) {
        const monthly_series::Series& series = network.stations[s].series;
        for (std::size_t i = 0; i < series.months.size(); ++i) {
            const monthly_series::Month& month = series.months[i];
            // The lookup always finds the key, since every key of every series was inserted into
            // `step_of` above.
            const std::size_t cell =
                step_of.at(
                    month_key(series.first_year + static_cast<std::int64_t>(i / 12), month.month)) *
                    count +
                s;
            for (std::size_t c = 0; c <= quantities; ++c) {
                mean_values[c][cell] = month.means[c];
                valid_values[c][cell] = month.valid[c];
            }
            day_values[cell] = month.days;
            meets_values[cell] = month.meets_rule ? 1 : 0;
        }
    }
    for (std::size_t c = 0; c <= quantities; ++c) {
        file.put_floats(means[c], mean_values[c]);
        file.put_ints(valid[c], valid_values[c]);
    }
    file.put_ints(days, day_values);
    file.put_ints(meets, meets_values);
    return file.close();
}

}  // namespace monthly_netcdf
