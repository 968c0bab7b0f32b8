// A NetCDF-4 file laid out as a CF-1.8 station time series (featureType
// timeSeries), the layout CDO and xarray read as one:
//  - dimensions time, station, nv (2, a step's bounds) and name_strlen;
//  - station_id (cf_role timeseries_id) and station_name as UTF-8 char
//    arrays (_Encoding utf-8, so that xarray gives strings, not bytes),
//    latitude, longitude and elevation (NaN when unknown), and the first
//    and last year of each station as plain integers;
//  - time(time) in days since 1 January of the reference year, proleptic
//    Gregorian (a series may reach back before 1582), with its bounds by
//    (time, nv), which carry the same units and calendar so that a reader
//    decodes them too;
//  - data variables by (time, station): time first, as CDO wants it, each
//    naming latitude, longitude and station_id as its coordinates.
// A float is NaN where there is no value. An integer has no fill value:
// xarray reads an integer variable with one as float, and a count is never
// missing. Texts are written as UTF-8; a text that is not is taken as
// Latin-1, as the reports and older station lists are.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "apps/outcome.h"
#include "core/workflow.h"

namespace cf_station_file {

struct Station {
    std::string id, name;  // a NUL byte is refused: a char array would end there
    double latitude, longitude, elevation;
    std::int32_t first_year, last_year;
};

struct TimeAxis {
    std::int64_t reference_year;  // time counts days from 1 January of it
    std::vector<double> times;
    std::vector<std::array<double, 2>> bounds;  // one pair per time
    // Calendar-month means over many years: the bounds are
    // climatology_bounds, from the month's start in the first year to its
    // end in the last.
    bool climatology = false;
};

struct Globals {
    std::string title, history, source;
};

// Days from 1 January of `from` to the first of `month` (1 = January; 13 is
// January of the year after) of `year`, in the proleptic Gregorian calendar
// whose year 0 is a leap year, as the series' calendar has it.
std::int64_t days_between(std::int64_t from, std::int64_t year, int month);

// The last year of a period as a continuing count: the year after 2^31 - 1
// is 2^31 here, where the series' 32-bit calendar wraps to -2^31.
std::int64_t unwrapped_last_year(std::int32_t first_year, std::int32_t last_year);

// What a mean of `quantity` (nullptr: the dew point) is in CF terms: its
// standard name, units, and what a day gives of it: "maximum" for a daily
// maximum, "minimum", or "mean".
struct MeanKind {
    std::string standard_name, units, within_days;
};
MeanKind mean_kind(const core::Quantity* quantity);

using Attributes = std::vector<std::pair<std::string, std::string>>;

// One file being written: begin() defines the dimensions, the stations and
// the time axis, the caller defines its data variables, finish() writes the
// stations and the time axis, then the caller puts its values and close()
// ends the file. The first failure is kept and returned; every call after
// it does nothing.
class File {
public:
    File() = default;
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    apps::Outcome begin(const std::string& path, const std::vector<Station>& stations,
                        const TimeAxis& axis, const Globals& globals);
    // A text variable by station, e.g. each station's fill, with a length
    // dimension of its own (NAME_strlen) that holds the longest of `texts`.
    int define_station_text(const std::string& name, const Attributes& attributes,
                            const std::vector<std::string>& texts);
    // A data variable by (time, station): NC_FLOAT (NaN-filled) or NC_INT.
    int define_data(const std::string& name, int type, const Attributes& attributes);
    apps::Outcome finish_definitions();
    // Values in file order: time by time, each holding every station's.
    void put_floats(int variable, const std::vector<float>& values);
    void put_ints(int variable, const std::vector<std::int32_t>& values);
    void put_station_texts(int variable, const std::vector<std::string>& texts);
    apps::Outcome close();

private:
    bool ok(int status, const std::string& what);
    void attribute(int variable, const std::string& name, const std::string& value);
    int define_texts(const std::string& name, int length_dimension, const Attributes& attributes);

    int id_ = 0;
    bool open_ = false;
    int time_ = 0, station_ = 0, nv_ = 0, strlen_ = 0;
    const std::vector<Station>* stations_ = nullptr;
    const TimeAxis* axis_ = nullptr;
    std::string problem_;
};

}  // namespace cf_station_file
