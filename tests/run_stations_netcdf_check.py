#!/usr/bin/python3
"""Checks the NetCDF file of run-stations against its CSV table, reading it
with two readers independent of the tool, netCDF4 (Debian's
python3-netcdf4) and ncdump: every attribute of the layout there, and every
value equal to the value the table prints, within half its last decimal.

Usage: run_stations_netcdf_check.py NETCDF TABLE mirel|dew
"""
import csv
import math
import re
import subprocess
import sys

import netCDF4

MEAN = ("time: mean within days time: mean over days")
TEMPERATURE = {"standard_name": "air_temperature", "units": "degC"}
# The attributes the layout gives, by variable.
ATTRIBUTES = {
    "station": {"long_name": "station id"},
    "month": {"long_name": "calendar month"},
    "latitude": {"standard_name": "latitude", "units": "degrees_north"},
    "longitude": {"standard_name": "longitude", "units": "degrees_east"},
    "elevation": {"standard_name": "height_above_mean_sea_level", "units": "m"},
    "tmp_max": dict(TEMPERATURE, cell_methods="time: maximum within days time: mean over days"),
    "tmp_min": dict(TEMPERATURE, cell_methods="time: minimum within days time: mean over days"),
    "tmp": TEMPERATURE,
    "hmd": {"standard_name": "relative_humidity", "units": "percent"},
    "dewpt": {"standard_name": "dew_point_temperature", "units": "degC"},
}
QUANTITIES = {"mirel": ["tmp_max", "tmp_min", "hmd"], "dew": ["tmp", "hmd"]}
BY_STATION = {"station": str, "name": str, "latitude": float, "longitude": float,
              "elevation": float, "first_year": int, "last_year": int, "fill": str}


def fail(text):
    sys.exit(f"{sys.argv[1]}: {text}")


def close_to(got, printed, kind):
    """Whether a value read equals what the table prints: a fill value for
    an empty field, NaN or asterisks; else within half the last decimal."""
    if kind is str:
        return (got or "") == printed
    missing = printed == "" or printed.lower() == "nan" or set(printed) == {"*"}
    if kind is int:
        return got == (-1 if missing else int(printed))
    if missing:
        return got is None or math.isnan(got)
    decimals = len(printed.partition(".")[2])
    # A float holds the printed value to the nearest float.
    return got is not None and abs(got - float(printed)) <= 0.5 * 10 ** -decimals * (1 + 1e-6)


def is_utf8(data):
    try:
        data.decode("utf-8")
        return True
    except UnicodeDecodeError:
        return False


def ncdump_data(path):
    """Every variable's values as ncdump prints them: None for a fill
    value, numbers as floats, strings unquoted."""
    text = subprocess.run(["ncdump", "-p", "9,17", path], check=True, capture_output=True,
                          encoding="utf-8").stdout
    data = text.split("\ndata:\n", 1)[1]
    values = {}
    for name, body in re.findall(r"\n (\w+) =\s*(.*?) ;\n", data, re.S):
        items = re.findall(r'"((?:[^"\\]|\\.)*)"|([^,\s]+)', body)
        values[name] = [s.replace('\\"', '"') if s or not w else
                        (None if w == "_" else float(w.rstrip("f").replace("NaN", "nan")))
                        for s, w in items]
    return text, values


def main():
    path, table, program = sys.argv[1:4]
    # The file's strings are UTF-8; a table field that is not is Latin-1.
    with open(table, "rb") as f:
        lines = [line.decode("utf-8") if is_utf8(line) else line.decode("latin-1")
                 for line in f.read().split(b"\r\n")]
    rows = list(csv.DictReader(line for line in lines if line))
    stations = [rows[i] for i in range(0, len(rows), 12)]
    monthly = QUANTITIES[program] + ["dewpt"]
    counts = ["days"] + ["valid_" + q for q in QUANTITIES[program]] + ["years_meeting_rule"]

    data = netCDF4.Dataset(path)
    data.set_auto_mask(False)
    header, dumped = ncdump_data(path)
    if data.data_model != "NETCDF4":
        fail(f"a {data.data_model} file")
    if len(data.dimensions["station"]) != len(stations) or len(data.dimensions["month"]) != 12:
        fail(f"dimensions {data.dimensions}")
    for name, want in (("Conventions", "CF-1.8"), ("title", None), ("history", None),
                       ("source", None)):
        got = getattr(data, name, None)
        if not got or (want and got != want):
            fail(f"global attribute {name}: {got!r}")
        if f'\t\t:{name} = ' not in header:
            fail(f"ncdump shows no global attribute {name}")
    if "featureType" in data.ncattrs():
        fail("a featureType")
    if "run-stations" not in data.history or program not in data.source:
        fail(f"history {data.history!r}, source {data.source!r}")
    for name, attributes in ATTRIBUTES.items():
        if name in QUANTITIES["mirel" if program == "dew" else "dew"] and name not in monthly:
            continue
        variable = data.variables[name]
        for attribute, want in attributes.items():
            if variable.getncattr(attribute) != want:
                fail(f"{name}:{attribute} is {variable.getncattr(attribute)!r}")
            if f'\t\t{name}:{attribute} = "{want}" ;' not in header:
                fail(f"ncdump shows no {name}:{attribute}")
    for name in monthly + counts:
        variable = data.variables[name]
        if variable.dimensions != ("station", "month") or \
                variable.getncattr("coordinates") != "latitude longitude":
            fail(f"{name}: {variable.dimensions}, {variable.ncattrs()}")
        fill = variable.getncattr("_FillValue")
        if (name in counts and fill != -1) or (name in monthly and not math.isnan(fill)):
            fail(f"{name}: _FillValue {fill}")
        if name in monthly and variable.dtype != "float32" or name in counts and variable.dtype != "int32":
            fail(f"{name}: {variable.dtype}")
    if list(data.variables["month"][:]) != list(range(1, 13)):
        fail(f"month {data.variables['month'][:]}")

    checked = 0
    for name, kind in BY_STATION.items():
        by_netcdf = list(data.variables[name][:])
        for s, row in enumerate(stations):
            printed = row.get(name, "")
            for reader, got in (("netCDF4", by_netcdf[s]), ("ncdump", dumped[name][s])):
                if kind is int and got is None:
                    got = -1
                if not close_to(kind(got) if got is not None else None, printed, kind):
                    fail(f"{reader}: {name} of station {s + 1} is {got!r}, the table prints {printed!r}")
                checked += 1
    for name in monthly + counts:
        kind = float if name in monthly else int
        by_netcdf = data.variables[name][:].tolist()
        for r, row in enumerate(rows):
            s, m = divmod(r, 12)
            if int(row["month"]) != m + 1:
                fail(f"{table}: row {r + 2} is not of month {m + 1}")
            for reader, got in (("netCDF4", by_netcdf[s][m]), ("ncdump", dumped[name][r])):
                if kind is int and got is None:
                    got = -1
                if not close_to(kind(got) if got is not None else None, row[name], kind):
                    fail(f"{reader}: {name} of station {s + 1}, month {m + 1} is {got!r}, "
                         f"the table prints {row[name]!r}")
                checked += 1
    print(f"{path}: {checked} values as {table} prints them, by netCDF4 and ncdump")


main()
