// CF station time series written with libnetcdf's C interface.
#include "apps/run-stations/cf_station_file.h"

#include <netcdf.h>

#include <algorithm>
#include <limits>
#include <string_view>
#include <tuple>

#include "apps/run-stations/manifest.h"
#include "apps/toolkit/quote.h"

namespace cf_station_file {
namespace {

// NaN marks a missing value, as the header's layout has it.
constexpr float float_fill = std::numeric_limits<float>::quiet_NaN();
constexpr double double_fill = std::numeric_limits<double>::quiet_NaN();

// Days from 1 March of year 0 shifted to count from 1970-01-01: the
// proleptic Gregorian day number of a date, for any 64-bit year.
std::int64_t day_number(std::int64_t year, int month, int day) {
    // The year is taken to start in March, so a leap day is the last day of its year. For example,
    // 1970-01-01 becomes year 1969, era 4, year_of_era 369 and day_of_year 306. That gives
    // day_of_era 135080 and 584388 + 135080 − 719468 = 0.
    year -= month <= 2 ? 1 : 0;
    // The division floors for negative years: year −1 falls in era −1.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t year_of_era = year - era * 400;
    const std::int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t day_of_era =
        year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    // There are 146097 days in a 400-year era. Subtracting 719468 makes 1970-01-01 day 0, as the
    // example above traces.
    return era * 146097 + day_of_era - 719468;
}

// "days since 1991-01-01 00:00:00"; a year before 0 with its sign.
std::string days_since(std::int64_t year) {
    // Years are padded to four digits: 5 gives "0005" and −44 gives "-0044".
    std::string digits = std::to_string(year < 0 ? -year : year);
    if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
    return std::string("days since ") + (year < 0 ? "-" : "") + digits + "-01-01 00:00:00";
}

constexpr const char* calendar = "proleptic_gregorian";
constexpr const char* station_coordinates = "latitude longitude station_id";

}  // namespace

// Month 13 becomes January of the next year. For example, days_between(1991, 1991, 13) gives 365.
std::int64_t days_between(std::int64_t from, std::int64_t year, int month) {
    if (month > core::months_per_year) {
        ++year;
        month -= core::months_per_year;
    }
    return day_number(year, month, 1) - day_number(from, 1, 1);
}

// The difference is taken modulo 2^32, so a last year that wrapped still lies after the first. For
// example, 2147483647 and −2147483648 give 2147483648.
std::int64_t unwrapped_last_year(std::int32_t first_year, std::int32_t last_year) {
    return std::int64_t{first_year} +
           (static_cast<std::uint32_t>(last_year) - static_cast<std::uint32_t>(first_year));
}

// Any quantity that is not humidity is an air temperature. Its name's "_max" or "_min" ending
// picks maximum or minimum, else mean.
MeanKind mean_kind(const core::Quantity* quantity) {
    if (!quantity) return {"dew_point_temperature", "degC", "mean"};
    if (quantity->rule == core::NoDataRule::humidity)
        return {"relative_humidity", "percent", "mean"};
    const std::string_view name = quantity->name;
    return {"air_temperature", "degC",
            name.ends_with("_max")   ? "maximum"
            : name.ends_with("_min") ? "minimum"
                                     : "mean"};
}

// Only a file that was created and not yet closed is closed here.
File::~File() {
    if (open_) nc_close(id_);
}

// The first failure's message is kept and later statuses are ignored. Once a problem is kept,
// every call returns false, even for NC_NOERR.
bool File::ok(int status, const std::string& what) {
    if (status == NC_NOERR || !problem_.empty()) return problem_.empty();
    problem_ = "cannot " + what + ": " + nc_strerror(status);
    return false;
}

void File::attribute(int variable, const std::string& name, const std::string& value) {
    // The text is written with its byte length, without a terminating NUL.
    ok(nc_put_att_text(id_, variable, name.c_str(), value.size(), value.c_str()),
       "write the attribute " + name);
}

int File::define_texts(const std::string& name, int length_dimension,
                       const Attributes& attributes) {
    // Station comes first, so each station's text is one row of the char array.
    const int dimensions[] = {station_, length_dimension};
    int variable = 0;
    ok(nc_def_var(id_, name.c_str(), NC_CHAR, 2, dimensions, &variable),
       "define the variable " + name);
    for (const auto& [key, value] : attributes) attribute(variable, key, value);
    attribute(variable, "_Encoding", "utf-8");
    return variable;
}

apps::Outcome File::begin(const std::string& path, const std::vector<Station>& stations,
                          const TimeAxis& axis, const Globals& globals) {
    // Only pointers are kept. The stations and the axis must outlive finish_definitions, which
    // reads them.
    stations_ = &stations;
    axis_ = &axis;
    // Starting at 1 keeps the dimension length above zero even when every text is empty or there
    // are no stations.
    std::size_t longest = 1;
    for (const Station& station : stations) {
        for (const auto& [what, text] :
             {std::pair<const char*, const std::string*>{"id", &station.id},
              {"name", &station.name}}) {
            // This is checked before nc_create, so a refused station neither creates nor truncates
            // the file.
            if (text->find('\0') != std::string::npos)
                return std::string("the station ") + what + " \"" + toolkit::shown(*text) +
                       "\" holds a NUL byte";
            // The length is measured after conversion, because a Latin-1 byte above 127 takes two
            // bytes in UTF-8. For example, a 6-byte "Zürich" in Latin-1 becomes 7 bytes.
            longest = std::max(longest, toolkit::as_utf8(*text).size());
        }
    }
    // NC_CLOBBER replaces any file already at the path.
    if (!ok(nc_create(path.c_str(), NC_CLOBBER | NC_NETCDF4, &id_), "create it")) return problem_;
    // This is set only after nc_create succeeds, so the destructor never closes an id it does not
    // own.
    open_ = true;
    ok(nc_def_dim(id_, "time", axis.times.size(), &time_), "define the dimension time");
    ok(nc_def_dim(id_, "station", stations.size(), &station_), "define the dimension station");
    ok(nc_def_dim(id_, "nv", 2, &nv_), "define the dimension nv");
    ok(nc_def_dim(id_, "name_strlen", longest, &strlen_), "define the dimension name_strlen");

    // Climatology and plain bounds take different names, and the time variable points to them
    // under the matching attribute.
    const std::string bounds_name = axis.climatology ? "climatology_bounds" : "time_bounds";
    int time = 0;
    ok(nc_def_var(id_, "time", NC_DOUBLE, 1, &time_, &time), "define the variable time");
    for (const auto& [key, value] :
         Attributes{{"standard_name", "time"},
                    {"long_name", "time"},
                    {"units", days_since(axis.reference_year)},
                    {"calendar", calendar},
                    {"axis", "T"},
                    {axis.climatology ? "climatology" : "bounds", bounds_name}})
        attribute(time, key, value);
    const int bounds_dimensions[] = {time_, nv_};
    int bounds = 0;
    ok(nc_def_var(id_, bounds_name.c_str(), NC_DOUBLE, 2, bounds_dimensions, &bounds),
       "define the variable " + bounds_name);
    // The bounds carry the time's units and calendar, so a reader decodes them too.
    attribute(bounds, "units", days_since(axis.reference_year));
    attribute(bounds, "calendar", calendar);

    define_texts("station_id", strlen_,
                 {{"long_name", "station id"}, {"cf_role", "timeseries_id"}});
    define_texts("station_name", strlen_, {{"long_name", "station name"}});
    for (const auto& [name, standard_name, units] :
         {std::tuple<const char*, const char*, const char*>{"latitude", "latitude",
                                                            "degrees_north"},
          {"longitude", "longitude", "degrees_east"},
          {"elevation", "height_above_mean_sea_level", "m"}}) {
        int variable = 0;
        ok(nc_def_var(id_, name, NC_DOUBLE, 1, &station_, &variable),
           std::string("define the variable ") + name);
        ok(nc_put_att_double(id_, variable, "_FillValue", NC_DOUBLE, 1, &double_fill),
           std::string("write the fill value of ") + name);
        attribute(variable, "standard_name", standard_name);
        attribute(variable, "units", units);
    }
    // The years get no fill value, so xarray reads them as integers.
    for (const auto& [name, long_name] :
         {std::pair<const char*, const char*>{"first_year", "first year of the station's period"},
          {"last_year", "last year of the station's period"}}) {
        int variable = 0;
        ok(nc_def_var(id_, name, NC_INT, 1, &station_, &variable),
           std::string("define the variable ") + name);
        attribute(variable, "long_name", long_name);
    }
    for (const auto& [key, value] : Attributes{{"Conventions", "CF-1.8"},
                                               {"featureType", "timeSeries"},
                                               {"title", globals.title},
                                               {"history", toolkit::as_utf8(globals.history)},
                                               {"source", globals.source}})
        attribute(NC_GLOBAL, key, value);
    // Every definition is attempted, and the first failure among them is returned.
    if (!problem_.empty()) return problem_;
    return {};
}

// This must be called between begin and finish_definitions, while the file is still in define
// mode. Its values are put later with put_station_texts.
int File::define_station_text(const std::string& name, const Attributes& attributes,
                              const std::vector<std::string>& texts) {
    std::size_t longest = 1;
    for (const std::string& text : texts)
        longest = std::max(longest, toolkit::as_utf8(text).size());
    int dimension = 0;
    ok(nc_def_dim(id_, (name + "_strlen").c_str(), longest, &dimension),
       "define the dimension " + name + "_strlen");
    return define_texts(name, dimension, attributes);
}

int File::define_data(const std::string& name, int type, const Attributes& attributes) {
    // Time comes first, so values go time by time, each with all stations.
    const int dimensions[] = {time_, station_};
    int variable = 0;
    ok(nc_def_var(id_, name.c_str(), type, 2, dimensions, &variable),
       "define the variable " + name);
    // Only floats get a NaN fill. Integers stay without one, as the header explains.
    if (type == NC_FLOAT)
        ok(nc_put_att_float(id_, variable, "_FillValue", NC_FLOAT, 1, &float_fill),
           "write the fill value of " + name);
    for (const auto& [key, value] : attributes) attribute(variable, key, value);
    attribute(variable, "coordinates", station_coordinates);
    return variable;
}

// Leaves define mode and writes the station and time variables, finding each by name through
// nc_inq_varid.
apps::Outcome File::finish_definitions() {
    if (!problem_.empty()) return problem_;
    if (!ok(nc_enddef(id_), "end the definitions")) return problem_;
    const std::vector<Station>& stations = *stations_;
    const auto variable = [&](const char* name) {
        int id = 0;
        ok(nc_inq_varid(id_, name, &id), std::string("find the variable ") + name);
        return id;
    };
    std::vector<std::string> ids, names;
    std::vector<double> latitudes, longitudes, elevations;
    std::vector<std::int32_t> first_years, last_years;
    for (const Station& station : stations) {
        ids.push_back(station.id);
        names.push_back(station.name);
        latitudes.push_back(station.latitude);
        longitudes.push_back(station.longitude);
        elevations.push_back(station.elevation);
        first_years.push_back(station.first_year);
        last_years.push_back(station.last_year);
    }
    put_station_texts(variable("station_id"), ids);
    put_station_texts(variable("station_name"), names);
    // With no stations these variables have no values to write.
    if (!stations.empty()) {
        for (const auto& [name, values] :
             {std::pair<const char*, const std::vector<double>&>{"latitude", latitudes},
              {"longitude", longitudes},
              {"elevation", elevations}})
            ok(nc_put_var_double(id_, variable(name), values.data()),
               std::string("write the variable ") + name);
        for (const auto& [name, values] :
             {std::pair<const char*, const std::vector<std::int32_t>&>{"first_year", first_years},
              {"last_year", last_years}})
            ok(nc_put_var_int(id_, variable(name), values.data()),
               std::string("write the variable ") + name);
    }
    const TimeAxis& axis = *axis_;
    // The bounds are written in one call starting from the first pair, so bounds must hold one
    // pair per time.
    if (!axis.times.empty()) {
        ok(nc_put_var_double(id_, variable("time"), axis.times.data()), "write the variable time");
        ok(nc_put_var_double(id_, variable(axis.climatology ? "climatology_bounds" : "time_bounds"),
                             axis.bounds.front().data()),
           "write the time bounds");
    }
    if (!problem_.empty()) return problem_;
    return {};
}

void File::put_floats(int variable, const std::vector<float>& values) {
    // Writes the whole variable in one call, so values must hold times × stations numbers. An
    // empty vector writes nothing.
    if (!values.empty()) ok(nc_put_var_float(id_, variable, values.data()), "write a variable");
}

void File::put_ints(int variable, const std::vector<std::int32_t>& values) {
    if (!values.empty()) ok(nc_put_var_int(id_, variable, values.data()), "write a variable");
}

// The length comes from the variable's second dimension, so the same routine serves name_strlen
// and each NAME_strlen.
void File::put_station_texts(int variable, const std::vector<std::string>& texts) {
    int dimensions[2] = {};
    std::size_t length = 0;
    if (!ok(nc_inq_vardimid(id_, variable, dimensions), "find a text's length") ||
        !ok(nc_inq_dimlen(id_, dimensions[1], &length), "find a text's length") || texts.empty())
        return;
    // Each text padded with NUL bytes to the length, as readers of char
    // arrays expect.
    std::string all(texts.size() * length, '\0');
    // Texts are padded with NUL bytes and a longer one is cut at the length. For example, length 5
    // with "ab" and "cdefg" gives "ab\0\0\0cdefg".
    for (std::size_t s = 0; s < texts.size(); ++s) {
        const std::string text = toolkit::as_utf8(texts[s]);
        std::copy_n(text.begin(), std::min(text.size(), length),
                    all.begin() + static_cast<std::ptrdiff_t>(s * length));
    }
    ok(nc_put_var_text(id_, variable, all.data()), "write a text variable");
}

apps::Outcome File::close() {
    // After a failure the file is left open, and the destructor closes it.
    if (!problem_.empty()) return problem_;
    // This is cleared before nc_close, so the destructor never closes the id a second time, even
    // when closing fails.
    open_ = false;
    if (!ok(nc_close(id_), "close it")) return problem_;
    return {};
}

}  // namespace cf_station_file
