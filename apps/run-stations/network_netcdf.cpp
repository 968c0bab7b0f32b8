// The network's table as a CF station time series of twelve calendar months.
#include "apps/run-stations/network_netcdf.h"

#include <netcdf.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>
#include <string_view>

#include "apps/run-stations/cf_station_file.h"
#include "apps/run-stations/station_list.h"

namespace network_netcdf {
namespace {

using report_reader::Column;
using report_reader::ColumnKind;

// A mean as the table prints it, to the nearest float; NaN for NaN and
// asterisks.
float float_of(const std::string& text) {
    // `from_chars` must consume the whole text without error: "12.5x", an empty field or asterisks
    // give NaN.
    float value = 0;
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return stop == end && error == std::errc() && !text.empty()
               ? value
               : std::numeric_limits<float>::quiet_NaN();
}

// The same whole-text rule for integers; a value outside 32 bits also gives nothing.
std::optional<std::int32_t> int_of(const std::string& text) {
    std::int32_t value = 0;
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (stop != end || error != std::errc() || text.empty()) return std::nullopt;
    return value;
}

// A count column is described by its quantity if it has one, else as the days column, else as the
// count of years meeting the rule.
std::string count_long_name(const Column& column, const std::string& rule) {
    if (column.quantity)
        return "days of the month with a valid " + std::string(column.quantity->name) +
               " in the station's whole years";
    if (column.name == "days") return "days of the month in the station's whole years";
    return "years whose month meets the completeness rule " + rule;
}

// `write` first runs `read_stations`, which fills `stations_` and `periods_`; `time_axis` depends
// on `periods_`, so it must come after it. Each station in `network_.stations` holds a row per
// month, indexed `[month][column]`.
class Writer {
public:
    explicit Writer(const Network& network) : network_(network) {}

    apps::Outcome write(const std::string& path) {
        // The empty network is refused before the file is begun, so nothing is written.
        if (network_.stations.empty()) return "no station is done";
        if (apps::Outcome read = read_stations(); read.failed()) return read;
        const cf_station_file::TimeAxis axis = time_axis();
        cf_station_file::File file;
        if (apps::Outcome begun = file.begin(path, stations_, axis,
                                             {network_.title, network_.history, network_.source});
            begun.failed())
            return begun;
        // Each station's fill method comes from its "fill" column, or is empty when the table has
        // none.
        std::vector<std::string> fills;
        for (std::size_t s = 0; s < network_.stations.size(); ++s)
            fills.push_back(field(s, "fill"));
        const int fill = file.define_station_text(
            "fill",
            {{"long_name", "how the report's NoData values were filled: period or month means"}},
            fills);
        // Only monthly mean and monthly count columns become variables; columns of other kinds are
        // left out of the file.
        std::vector<std::pair<std::size_t, int>> variables;  // column, variable
        for (std::size_t c = 0; c < network_.columns.size(); ++c) {
            const Column& column = network_.columns[c];
            if (column.kind == ColumnKind::monthly_mean) {
                const auto kind = cf_station_file::mean_kind(column.quantity);
                // The mean's cell_methods end with "time: mean over years", as each value is a
                // mean over the station's years of one calendar month.
                variables.emplace_back(
                    c, file.define_data(column.name, NC_FLOAT,
                                        {{"standard_name", kind.standard_name},
                                         {"units", kind.units},
                                         {"cell_methods", "time: " + kind.within_days +
                                                              " within days time: mean over days "
                                                              "time: mean over years"}}));
            } else if (column.kind == ColumnKind::monthly_count) {
                variables.emplace_back(
                    c, file.define_data(column.name, NC_INT,
                                        {{"long_name", count_long_name(column, network_.rule)},
                                         {"units", "1"}}));
            }
        }
        if (apps::Outcome defined = file.finish_definitions(); defined.failed()) return defined;
        // Station texts, like data, can only be put once definitions are finished.
        file.put_station_texts(fill, fills);
        for (const auto& [c, variable] : variables) {
            if (network_.columns[c].kind == ColumnKind::monthly_mean) {
                std::vector<float> values;
                // Month-major with station fastest, matching the file's time-by-station layout:
                // with 2 stations, March of station 1 is value 2 * 2 + 1 = 5.
                for (std::size_t m = 0; m < core::months_per_year; ++m)
                    for (const auto& rows : network_.stations)
                        values.push_back(float_of(rows[m][c]));
                file.put_floats(variable, values);
            } else {
                std::vector<std::int32_t> values;
                for (std::size_t m = 0; m < core::months_per_year; ++m) {
                    for (const auto& rows : network_.stations)
                        values.push_back(int_of(rows[m][c]).value_or(0));
                }
                file.put_ints(variable, values);
            }
        }
        return file.close();
    }

private:
    // The first column of that name, if any.
    std::optional<std::size_t> column_named(std::string_view name) const {
        for (std::size_t c = 0; c < network_.columns.size(); ++c)
            if (network_.columns[c].name == name) return c;
        return std::nullopt;
    }

    // The value of a per-station column of station `s`; empty without it.
    std::string field(std::size_t s, std::string_view name) const {
        const auto c = column_named(name);
        // Per-station values are read from the station's first row, month 1.
        return c ? network_.stations[s][0][*c] : std::string();
    }

    apps::Outcome read_stations() {
        const double unknown = std::numeric_limits<double>::quiet_NaN();
        for (std::size_t s = 0; s < network_.stations.size(); ++s) {
            // Coordinates that are absent or do not read as numbers become NaN; the zero years are
            // replaced below.
            cf_station_file::Station station{
                field(s, "station"),
                field(s, "name"),
                station_list::number_of(field(s, "latitude")).value_or(unknown),
                station_list::number_of(field(s, "longitude")).value_or(unknown),
                station_list::number_of(field(s, "elevation")).value_or(unknown),
                0,
                0};
            Period period;
            // A period given in `network_.periods` is used over the table's first_year and years
            // columns.
            if (s < network_.periods.size()) {
                period = network_.periods[s];
            } else {
                const auto first = int_of(field(s, "first_year"));
                const auto years = int_of(field(s, "years"));
                // A negative year count is refused, while zero years are accepted.
                if (!first || !years || *years < 0)
                    return "the station " + station.id + " has no period that reads as years";
                period = {*first, *years};
            }
            for (std::size_t c = 0; c < network_.columns.size(); ++c) {
                if (network_.columns[c].kind != ColumnKind::monthly_count) continue;
                // Every month of every count column must read as an integer, or the whole write is
                // refused.
                for (std::size_t m = 0; m < core::months_per_year; ++m)
                    if (!int_of(network_.stations[s][m][c]))
                        return "the station " + station.id + " has no " + network_.columns[c].name +
                               " for month " + std::to_string(m + 1) +
                               ": its series was not counted";
            }
            station.first_year = period.first_year;
            // With a count of zero, the last year comes out as the year before the first.
            station.last_year = core::year_after(period.first_year, period.year_count - 1);
            stations_.push_back(std::move(station));
            periods_.push_back(period);
        }
        return {};
    }

    // The twelve months, each over the widest period of the network.
    cf_station_file::TimeAxis time_axis() const {
        std::int64_t first = std::numeric_limits<std::int64_t>::max();
        std::int64_t last = std::numeric_limits<std::int64_t>::min();
        for (const Period& period : periods_) {
            first = std::min<std::int64_t>(first, period.first_year);
            // A station of no whole year moves `first` but never `last`.
            if (period.year_count > 0)
                last = std::max(last, std::int64_t{period.first_year} + period.year_count - 1);
        }
        // No station of a whole year: the bounds hold the first year alone.
        if (last < first) last = first;
        cf_station_file::TimeAxis axis{first, {}, {}, true};
        for (int m = 1; m <= core::months_per_year; ++m) {
            // Times are month midpoints in the first year alone. Each bound runs from the month's
            // start in the first year to the next month's start in the last year. For stations of
            // 1981 with 10 years and 1991 with 10 years, January spans from the start of January
            // 1981 to the start of February 2000.
            const auto start = static_cast<double>(cf_station_file::days_between(first, first, m));
            const auto end =
                static_cast<double>(cf_station_file::days_between(first, first, m + 1));
            axis.times.push_back((start + end) / 2);
            axis.bounds.push_back(
                {start, static_cast<double>(cf_station_file::days_between(first, last, m + 1))});
        }
        return axis;
    }

    const Network& network_;
    std::vector<cf_station_file::Station> stations_;
    std::vector<Period> periods_;
};

}  // namespace

// A fresh `Writer` per call, so its stations and periods start empty.
apps::Outcome write_network(const std::string& path, const Network& network) {
    return Writer(network).write(path);
}

}  // namespace network_netcdf
