"""What every NetCDF file of run-stations is, checked with readers of the
field: the CF station time series layout by netCDF4, the time axis and the
texts as xarray decodes them, and the file as CDO opens it."""
import math
import subprocess
import warnings

import netCDF4
import numpy
import xarray

QUANTITIES = {"mirel": ["tmp_max", "tmp_min", "hmd"], "dew": ["tmp", "hmd"]}
KINDS = {"tmp_max": ("air_temperature", "degC", "maximum"),
         "tmp_min": ("air_temperature", "degC", "minimum"),
         "tmp": ("air_temperature", "degC", "mean"),
         "hmd": ("relative_humidity", "percent", "mean"),
         "dewpt": ("dew_point_temperature", "degC", "mean")}


# Dates before 1678 are decoded as cftime dates, which xarray says each time.
warnings.filterwarnings("ignore", message="Unable to decode time axis into full numpy")


class Failed(Exception):
    pass


def expect(condition, text):
    if not condition:
        raise Failed(text)


def layout(path, bounds_name, means, counts):
    """The layout by netCDF4: dimensions, the station variables, the time
    axis and its bounds, the data variables by (time, station), no integer
    with a fill value. Returns the dataset, unmasked."""
    data = netCDF4.Dataset(path)
    data.set_auto_mask(False)
    expect(data.data_model == "NETCDF4", f"a {data.data_model} file")
    for name, want in (("Conventions", "CF-1.8"), ("featureType", "timeSeries")):
        expect(getattr(data, name, None) == want, f"{name} is {getattr(data, name, None)!r}")
    for name in ("title", "history", "source"):
        expect(getattr(data, name, ""), f"no global attribute {name}")
    expect(len(data.dimensions["nv"]) == 2, "nv is not 2")
    for name in ("station_id", "station_name"):
        variable = data.variables[name]
        expect(variable.dtype == "S1" and variable.dimensions == ("station", "name_strlen"),
               f"{name}: {variable.dtype} {variable.dimensions}")
        expect(variable.getncattr("_Encoding") == "utf-8", f"{name} has no _Encoding")
    expect(data.variables["station_id"].cf_role == "timeseries_id", "no cf_role")
    time = data.variables["time"]
    expect(time.dtype == "float64" and time.dimensions == ("time",), "time is not a double")
    expect(time.standard_name == "time" and time.calendar == "proleptic_gregorian",
           f"time: {time.__dict__}")
    expect(time.units.startswith("days since ") and time.units.endswith("-01-01 00:00:00"),
           f"time units {time.units}")
    attribute, other = (("climatology", "bounds") if bounds_name == "climatology_bounds"
                        else ("bounds", "climatology"))
    expect(time.getncattr(attribute) == bounds_name and other not in time.ncattrs(),
           f"time: {time.ncattrs()}")
    bounds = data.variables[bounds_name]
    expect(bounds.dimensions == ("time", "nv") and bounds.units == time.units and
           bounds.calendar == time.calendar, f"{bounds_name}: {bounds.__dict__}")
    for name in means:
        variable = data.variables[name]
        standard_name, units, _ = KINDS[name]
        expect(variable.dtype == "float32" and math.isnan(variable._FillValue),
               f"{name}: {variable.dtype}")
        expect(variable.standard_name == standard_name and variable.units == units,
               f"{name}: {variable.__dict__}")
    for name in means + counts:
        variable = data.variables[name]
        expect(variable.dimensions == ("time", "station"), f"{name}: {variable.dimensions}")
        expect(variable.coordinates == "latitude longitude station_id", f"{name}: coordinates")
    for name in counts:
        expect(data.variables[name].units == "1", f"{name} has no units 1")
    for name, variable in data.variables.items():
        if variable.dtype.kind == "i":
            expect(not {"_FillValue", "missing_value"} & set(variable.ncattrs()),
                   f"the integer {name} has a fill value")
    return data


def decoded(path, stations):
    """The file as xarray decodes it: times and bounds as dates, the ids and
    names as strings equal to `stations` [(id, name)]."""
    data = xarray.open_dataset(path)
    for name in ("first_year", "last_year", "valid_hmd", "days"):
        if name in data.variables:
            expect(data[name].dtype.kind == "i", f"xarray reads {name} as {data[name].dtype}")
    for name in ("time", "time_bounds", "climatology_bounds"):
        if name in data.variables:
            values = data[name].values
            expect(numpy.issubdtype(values.dtype, numpy.datetime64) or
                   hasattr(values.flat[0], "calendar"),
                   f"xarray does not decode {name}: {values.dtype}")
    expect([str(s) for s in data.station_id.values] == [s for s, _ in stations],
           f"xarray's station ids {list(data.station_id.values)}")
    expect([str(s) for s in data.station_name.values] == [n for _, n in stations],
           f"xarray's station names {list(data.station_name.values)}")
    return data


def year_month(value):
    """A decoded time's (year, month), whether numpy or cftime."""
    if hasattr(value, "year"):
        return value.year, value.month
    text = numpy.datetime_as_string(value, unit="D")
    sign = -1 if text.startswith("-") else 1
    year, month, _ = text.lstrip("-+").split("-")
    return sign * int(year), int(month)


def ymd(value):
    if hasattr(value, "year"):
        return value.year, value.month, value.day
    year, month = year_month(value)
    return year, month, int(numpy.datetime_as_string(value, unit="D")[-2:])


def cdo(path, count, times):
    """CDO opens the file, sees `count` stations and `times` time steps, and
    gives back dewpt's values by an operator: {(time step, station): value}."""
    info = subprocess.run(["cdo", "-s", "sinfo", path], capture_output=True, encoding="utf-8")
    expect(info.returncode == 0, f"cdo sinfo: {info.stderr}")
    names = subprocess.run(["cdo", "-s", "showname", path], capture_output=True, encoding="utf-8")
    expect("dewpt" in names.stdout.split(), f"cdo shows no dewpt: {names.stdout}")
    expect(f"points={count} " in info.stdout or f"points={count}\n" in info.stdout,
           f"cdo sees other than {count} stations: {info.stdout}")
    expect(f"{times} steps" in info.stdout or (times == 1 and "1 step" in info.stdout),
           f"cdo sees other than {times} steps: {info.stdout}")
    table = subprocess.run(["cdo", "-s", "outputtab,date,name,value", "-selname,dewpt", path],
                           capture_output=True, encoding="utf-8")
    expect(table.returncode == 0, f"cdo outputtab: {table.stderr}")
    values = [line.split() for line in table.stdout.splitlines() if not line.startswith("#")]
    expect(len(values) == count * times, f"cdo gives {len(values)} values, not {count * times}")
    by_cell = {}
    for i, (date, name, value) in enumerate(values):
        expect(name == "dewpt", f"cdo names {name}")
        by_cell[(i // count, i % count)] = (date, float(value))
    return by_cell


def close_to(got, printed):
    """Whether a float equals what a table prints: NaN for an empty field,
    NaN or asterisks; else within half its last decimal."""
    if printed == "" or printed.lower() == "nan" or set(printed) == {"*"}:
        return got is None or math.isnan(got) or got == -9e33
    decimals = len(printed.partition(".")[2])
    return abs(got - float(printed)) <= 0.5 * 10 ** -decimals * (1 + 1e-6)
