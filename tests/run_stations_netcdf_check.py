#!/usr/bin/python3
"""Checks the NetCDF file of run-stations against its CSV table, reading it
with readers independent of the tool: netCDF4 (Debian's python3-netcdf4)
for the CF layout of a station time series of twelve calendar months,
xarray (python3-xarray) for the decoded time axis and texts, and CDO for
the file as a whole and the values of dewpt. Every value equals the value
the table prints, within half its last decimal.

Usage: run_stations_netcdf_check.py NETCDF TABLE mirel|dew
"""
import csv
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cf_check  # noqa: E402
from cf_check import expect  # noqa: E402


def is_utf8(data):
    try:
        data.decode("utf-8")
        return True
    except UnicodeDecodeError:
        return False


def check(path, table, program):
    # The file's strings are UTF-8; a table field that is not is Latin-1.
    with open(table, "rb") as f:
        lines = [line.decode("utf-8") if is_utf8(line) else line.decode("latin-1")
                 for line in f.read().split(b"\r\n")]
    rows = list(csv.DictReader(line for line in lines if line))
    stations = [rows[i] for i in range(0, len(rows), 12)]
    means = cf_check.QUANTITIES[program] + ["dewpt"]
    counts = ["days"] + ["valid_" + q for q in cf_check.QUANTITIES[program]] + ["years_meeting_rule"]

    data = cf_check.layout(path, "climatology_bounds", means, counts)
    expect(len(data.dimensions["station"]) == len(stations) and len(data.dimensions["time"]) == 12,
           f"dimensions {data.dimensions}")
    expect("run-stations" in data.history and program in data.source,
           f"history {data.history!r}, source {data.source!r}")
    for name in means:
        within = cf_check.KINDS[name][2]
        want = f"time: {within} within days time: mean over days time: mean over years"
        expect(data.variables[name].cell_methods == want, f"{name}: {data.variables[name].cell_methods}")

    decoded = cf_check.decoded(path, [(row["station"], row.get("name", "")) for row in stations])
    # The widest period: from the earliest first year to the latest last.
    first = min(int(row["first_year"]) for row in stations)
    last = max(int(row["last_year"]) for row in stations if int(row["years"]) > 0)
    for m in range(12):
        expect(cf_check.year_month(decoded.time.values[m]) == (first, m + 1),
               f"time {m + 1}: {decoded.time.values[m]}")
        start, end = decoded.climatology_bounds.values[m]
        expect(cf_check.ymd(start) == (first, m + 1, 1) and
               cf_check.ymd(end) == ((last, m + 2, 1) if m < 11 else (last + 1, 1, 1)),
               f"climatology bounds of month {m + 1}: {start} {end}")
    for s, row in enumerate(stations):
        for name in ("first_year", "last_year"):
            expect(int(decoded[name].values[s]) == int(row[name]), f"{name} of station {s + 1}")
        expect(str(decoded.fill.values[s]) == row["fill"], f"fill of station {s + 1}")
        for name in ("latitude", "longitude", "elevation"):
            expect(cf_check.close_to(float(decoded[name].values[s]), row.get(name, "")),
                   f"{name} of station {s + 1}: {decoded[name].values[s]}")

    by_cdo = cf_check.cdo(path, len(stations), 12)
    checked = 0
    for r, row in enumerate(rows):
        s, m = divmod(r, 12)
        expect(int(row["month"]) == m + 1, f"{table}: row {r + 2} is not of month {m + 1}")
        for name in means:
            got = float(data.variables[name][m, s])
            expect(cf_check.close_to(got, row[name]),
                   f"{name} of station {s + 1}, month {m + 1} is {got}, the table prints {row[name]!r}")
            checked += 1
        for name in counts:
            got = int(data.variables[name][m, s])
            expect(got == int(row[name]),
                   f"{name} of station {s + 1}, month {m + 1} is {got}, the table prints {row[name]!r}")
            checked += 1
        date, value = by_cdo[(m, s)]
        expect(cf_check.close_to(value, row["dewpt"]),
               f"cdo: dewpt of station {s + 1} on {date} is {value}, the table prints {row['dewpt']!r}")
    print(f"{path}: {checked} values as {table} prints them, by netCDF4, xarray and CDO")


try:
    check(*sys.argv[1:4])
except cf_check.Failed as failed:
    sys.exit(f"{sys.argv[1]}: {failed}")
