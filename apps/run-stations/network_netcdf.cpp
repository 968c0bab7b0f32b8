// The network's table written as NetCDF-4 with libnetcdf's C interface.
#include "apps/run-stations/network_netcdf.h"

#include <netcdf.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

#include "apps/run-stations/station_list.h"

namespace network_netcdf {
namespace {

using report_reader::Column;
using report_reader::ColumnKind;

constexpr float float_fill = std::numeric_limits<float>::quiet_NaN();
constexpr double double_fill = std::numeric_limits<double>::quiet_NaN();
constexpr int int_fill = -1;

// A mean as the table prints it, to the nearest float; NaN for asterisks.
float float_of(const std::string& text) {
    float value = 0;
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return stop == end && error == std::errc() && !text.empty() ? value : float_fill;
}

// A count or a year; the fill value when empty or asterisks.
int int_of(const std::string& text) {
    int value = 0;
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return stop == end && error == std::errc() && !text.empty() ? value : int_fill;
}

bool is_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const std::size_t length = byte < 0x80                   ? 1
                                   : byte >= 0xc2 && byte < 0xe0 ? 2
                                   : byte >= 0xe0 && byte < 0xf0 ? 3
                                   : byte >= 0xf0 && byte < 0xf5 ? 4
                                                                 : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80) return false;
        i += length;
    }
    return true;
}

// A NetCDF string is UTF-8, which readers insist on: a name in another
// encoding (a list saved as Latin-1, as the reports are) is taken as
// Latin-1.
std::string as_utf8(const std::string& text) {
    if (is_utf8(text)) return text;
    std::string converted;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            converted += c;
        } else {
            converted += static_cast<char>(0xc0 | (byte >> 6));
            converted += static_cast<char>(0x80 | (byte & 0x3f));
        }
    }
    return converted;
}

// The attributes CF gives a monthly mean of a quantity of the profile (none
// for the dew point): daily maxima and minima by their names' endings.
struct MeanAttributes {
    std::string standard_name, units, cell_methods;
};

MeanAttributes mean_attributes(const core::Quantity* quantity) {
    if (!quantity)
        return {"dew_point_temperature", "degC", "time: mean within days time: mean over days"};
    if (quantity->rule == core::NoDataRule::humidity)
        return {"relative_humidity", "percent", "time: mean within days time: mean over days"};
    const std::string_view name = quantity->name;
    const char* within = name.ends_with("_max")   ? "maximum"
                         : name.ends_with("_min") ? "minimum"
                                                  : "mean";
    return {"air_temperature", "degC",
            std::string("time: ") + within + " within days time: mean over days"};
}

std::string count_long_name(const Column& column, const std::string& rule) {
    if (column.quantity)
        return "days of the month with a valid " + std::string(column.quantity->name) +
               " in the report's whole years";
    if (column.name == "days") return "days of the month in the report's whole years";
    return "years whose month meets the completeness rule " + rule;
}

class Writer {
public:
    explicit Writer(const Network& network) : network_(network) {}
    ~Writer() {
        if (open_) nc_close(id_);
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    apps::Outcome write(const std::string& path) {
        if (!ok(nc_create(path.c_str(), NC_CLOBBER | NC_NETCDF4, &id_), "create")) return problem_;
        open_ = true;
        define();
        if (!problem_.empty()) return problem_;
        if (!ok(nc_enddef(id_), "end the definitions")) return problem_;
        put();
        if (!problem_.empty()) return problem_;
        open_ = false;
        if (!ok(nc_close(id_), "close")) return problem_;
        return {};
    }

private:
    bool ok(int status, const std::string& what) {
        if (status == NC_NOERR || !problem_.empty()) return problem_.empty();
        problem_ = "cannot " + what + ": " + nc_strerror(status);
        return false;
    }

    // The column named so, or nothing (the station list's without a list).
    std::optional<std::size_t> column_named(std::string_view name) const {
        for (std::size_t c = 0; c < network_.columns.size(); ++c)
            if (network_.columns[c].name == name) return c;
        return std::nullopt;
    }

    // The value of a per-station column of station `s`; empty without it.
    std::string field(std::size_t s, std::string_view name) const {
        const auto c = column_named(name);
        return c ? network_.stations[s][0][*c] : std::string();
    }

    void text_attribute(int variable, const char* name, const std::string& value) {
        ok(nc_put_att_text(id_, variable, name, value.size(), value.c_str()),
           std::string("write the attribute ") + name);
    }

    enum class Shape { by_station, by_month, by_station_and_month };

    int variable(const std::string& name, nc_type type, Shape shape) {
        const int dimensions[] = {shape == Shape::by_month ? month_dimension_ : station_dimension_,
                                  month_dimension_};
        const bool monthly = shape == Shape::by_station_and_month;
        int id = 0;
        ok(nc_def_var(id_, name.c_str(), type, monthly ? 2 : 1, dimensions, &id),
           "define the variable " + name);
        if (type == NC_FLOAT) {
            ok(nc_put_att_float(id_, id, "_FillValue", NC_FLOAT, 1, &float_fill),
               "write the fill value of " + name);
        } else if (type == NC_DOUBLE) {
            ok(nc_put_att_double(id_, id, "_FillValue", NC_DOUBLE, 1, &double_fill),
               "write the fill value of " + name);
        } else if (type == NC_INT && shape != Shape::by_month) {
            ok(nc_put_att_int(id_, id, "_FillValue", NC_INT, 1, &int_fill),
               "write the fill value of " + name);
        }
        if (monthly) text_attribute(id, "coordinates", "latitude longitude");
        return id;
    }

    void define() {
        const std::size_t count = network_.stations.size();
        ok(nc_def_dim(id_, "station", count, &station_dimension_), "define the station dimension");
        ok(nc_def_dim(id_, "month", core::months_per_year, &month_dimension_),
           "define the month dimension");
        const int station = variable("station", NC_STRING, Shape::by_station);
        text_attribute(station, "long_name", "station id");
        text_attribute(station, "cf_role", "timeseries_id");
        text_attribute(variable("month", NC_INT, Shape::by_month), "long_name", "calendar month");
        const int name = variable("name", NC_STRING, Shape::by_station);
        text_attribute(name, "long_name", "station name");
        for (const auto& [coordinate, standard_name, units] :
             {std::tuple<const char*, const char*, const char*>{"latitude", "latitude",
                                                                "degrees_north"},
              {"longitude", "longitude", "degrees_east"},
              {"elevation", "height_above_mean_sea_level", "m"}}) {
            const int id = variable(coordinate, NC_DOUBLE, Shape::by_station);
            text_attribute(id, "standard_name", standard_name);
            text_attribute(id, "units", units);
        }
        text_attribute(variable("first_year", NC_INT, Shape::by_station), "long_name",
                       "first year of the report's period");
        text_attribute(variable("last_year", NC_INT, Shape::by_station), "long_name",
                       "last year of the report's period");
        text_attribute(variable("fill", NC_STRING, Shape::by_station), "long_name",
                       "how the report's NoData values were filled: period or month means");
        for (const Column& column : network_.columns) {
            if (column.kind == ColumnKind::monthly_mean) {
                const int id = variable(column.name, NC_FLOAT, Shape::by_station_and_month);
                const MeanAttributes attributes = mean_attributes(column.quantity);
                text_attribute(id, "standard_name", attributes.standard_name);
                text_attribute(id, "units", attributes.units);
                text_attribute(id, "cell_methods", attributes.cell_methods);
            } else if (column.kind == ColumnKind::monthly_count) {
                text_attribute(variable(column.name, NC_INT, Shape::by_station_and_month),
                               "long_name", count_long_name(column, network_.rule));
            }
        }
        text_attribute(NC_GLOBAL, "Conventions", "CF-1.8");
        text_attribute(NC_GLOBAL, "title", network_.title);
        text_attribute(NC_GLOBAL, "history", as_utf8(network_.history));
        text_attribute(NC_GLOBAL, "source", network_.source);
    }

    // The variable's id, as defined.
    int id_of(const std::string& name) {
        int id = 0;
        ok(nc_inq_varid(id_, name.c_str(), &id), "find the variable " + name);
        return id;
    }

    void put_strings(const char* name) {
        std::vector<std::string> values;
        for (std::size_t s = 0; s < network_.stations.size(); ++s)
            values.push_back(as_utf8(field(s, name)));
        std::vector<const char*> texts;
        for (const std::string& value : values) texts.push_back(value.c_str());
        if (!texts.empty())
            ok(nc_put_var_string(id_, id_of(name), texts.data()),
               std::string("write the variable ") + name);
    }

    void put() {
        const std::size_t count = network_.stations.size();
        std::array<int, core::months_per_year> months{};
        for (std::size_t m = 0; m < months.size(); ++m) months[m] = static_cast<int>(m + 1);
        ok(nc_put_var_int(id_, id_of("month"), months.data()), "write the variable month");
        if (count == 0) return;
        for (const char* name : {"station", "name", "fill"}) put_strings(name);
        for (const char* name : {"latitude", "longitude", "elevation"}) {
            std::vector<double> values;
            for (std::size_t s = 0; s < count; ++s)
                values.push_back(station_list::number_of(field(s, name)).value_or(double_fill));
            ok(nc_put_var_double(id_, id_of(name), values.data()),
               std::string("write the variable ") + name);
        }
        for (const char* name : {"first_year", "last_year"}) {
            std::vector<int> values;
            for (std::size_t s = 0; s < count; ++s) values.push_back(int_of(field(s, name)));
            ok(nc_put_var_int(id_, id_of(name), values.data()),
               std::string("write the variable ") + name);
        }
        for (std::size_t c = 0; c < network_.columns.size(); ++c) {
            const Column& column = network_.columns[c];
            if (column.kind == ColumnKind::monthly_mean) {
                std::vector<float> values;
                for (const auto& rows : network_.stations)
                    for (const auto& row : rows) values.push_back(float_of(row[c]));
                ok(nc_put_var_float(id_, id_of(column.name), values.data()),
                   "write the variable " + column.name);
            } else if (column.kind == ColumnKind::monthly_count) {
                std::vector<int> values;
                for (const auto& rows : network_.stations)
                    for (const auto& row : rows) values.push_back(int_of(row[c]));
                ok(nc_put_var_int(id_, id_of(column.name), values.data()),
                   "write the variable " + column.name);
            }
        }
    }

    const Network& network_;
    int id_ = 0;
    bool open_ = false;
    int station_dimension_ = 0, month_dimension_ = 0;
    std::string problem_;
};

}  // namespace

apps::Outcome write_network(const std::string& path, const Network& network) {
    return Writer(network).write(path);
}

}  // namespace network_netcdf
