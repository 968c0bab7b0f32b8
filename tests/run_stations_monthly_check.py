#!/usr/bin/python3
"""The monthly series of every year, as the table and the NetCDF file that
run-stations writes, made by the test driver from bundled series of
different periods (one with heavy gaps) and read back: the CF layout by
netCDF4, the time axis and texts by xarray, the file and dewpt by CDO.
Every value equals the value the table prints, within half its last
decimal; months outside a station's period hold NaN and counts of 0.
Given BUILD_DIR, run-stations itself writes both files for the same
networks, through a manifest and a station list, and its table is the
driver's byte for byte; a run of no station done writes neither.

Usage: run_stations_monthly_check.py DRIVER SOURCE_DIR [BUILD_DIR]
"""
import csv
import math
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cf_check  # noqa: E402
from cf_check import expect  # noqa: E402

# id, series, first year, name (bytes: one in Latin-1), latitude, longitude, elevation
NETWORKS = {
    "mirel": [
        ("cabauw", "examples/cabauw_1991-2020_tmax_tmin_rh.txt", 1991, b"Cabauw, mast", "51.971",
         "4.926", "-0.7"),
        ("heino", "tests/data/heino_1991-2020_tmax_tmin_rh.txt", 1991, "Heino ☂".encode(), "52.435",
         "6.260", "3.6"),
        ("goettingen", "tests/data/goettingen_1899-1901_tmax_tmin_rh.txt", 1899, b"G\xd6TTINGEN",
         "51.533", "9.950", ""),
    ],
    "dew": [
        ("cabauw", "examples/cabauw_1991-2020_tmean_rh.txt", 1991, b"Cabauw", "51.971", "4.926",
         "-0.7"),
        ("debilt", "tests/data/debilt_2000-2021_tmean_rh.txt", 2000, b"De Bilt", "52.100", "5.177",
         "2.0"),
        # Made in the test's folder: two years from the year -1, which is a
        # year (0 is a leap year), not a fill value.
        ("old", "old.txt", -1, b"", "", "", ""),
    ],
}


def series_path(source, folder, series):
    return os.path.join(source if series != "old.txt" else folder, series)


def by_driver(driver, source, folder, program):
    table, path = os.path.join(folder, program + ".csv"), os.path.join(folder, program + ".nc")
    arguments = [os.fsencode(driver), program.encode(), b"5/3", table.encode(), path.encode()]
    for station, series, first, name, *place in NETWORKS[program]:
        arguments += [station.encode(), series_path(source, folder, series).encode(),
                      str(first).encode(), name] + [p.encode() for p in place]
    subprocess.run(arguments, check=True)
    return table, path


def run_stations(build, folder, arguments):
    env = dict(os.environ, PATH=os.path.join(build, "apps") + os.pathsep + os.environ["PATH"])
    return subprocess.run([os.path.join(build, "apps", "run-stations")] + arguments, cwd=folder,
                          env=env, capture_output=True, text=True)


def by_run_stations(build, source, folder, program):
    """The same network through run-stations' manifest and station list."""
    run = os.path.join(folder, "run-" + program)
    os.makedirs(run, exist_ok=True)
    with open(os.path.join(run, "list.csv"), "wb") as f:
        f.write(b"station,name,latitude,longitude,elevation\r\n")
        for station, _, _, name, *place in NETWORKS[program]:
            quoted = b'"' + name.replace(b'"', b'""') + b'"'
            f.write(b",".join([station.encode(), quoted] + [p.encode() for p in place]) + b"\r\n")
    with open(os.path.join(run, "net.tsv"), "w", encoding="utf-8") as f:
        for station, series, first, *_ in NETWORKS[program]:
            f.write(f"{series_path(source, folder, series)}\t{first}\t{station}.report\t{station}\n")
    table, path = os.path.join(run, "monthly.csv"), os.path.join(run, "monthly.nc")
    done = run_stations(build, run, ["--stations", "list.csv", "--monthly-table", table,
                                     "--monthly-netcdf", path, program, "net.tsv"])
    expect(done.returncode == 0, f"run-stations ends with {done.returncode}: {done.stderr}")
    return table, path


def no_station_done(build, folder):
    """A run whose every station fails writes neither file, and says so."""
    run = os.path.join(folder, "none")
    os.makedirs(run, exist_ok=True)
    with open(os.path.join(run, "short.txt"), "w", encoding="ascii") as f:
        f.write("12.5 80.5\n" * 100)
    with open(os.path.join(run, "net.tsv"), "w", encoding="ascii") as f:
        f.write("short.txt\t2000\tshort.report\n")
    done = run_stations(build, run, ["--monthly-table", "m.csv", "--monthly-netcdf", "m.nc", "dew",
                                     "net.tsv"])
    expect(done.returncode == 1, f"a run of no station done ends with {done.returncode}")
    expect("run-stations: no station is done: the monthly NetCDF file m.nc is not written"
           in done.stderr.splitlines(), f"a run of no station done says {done.stderr!r}")
    expect(not os.path.exists(os.path.join(run, "m.nc")), "a NetCDF file of no station is written")


def check(table, path, program):
    with open(table, newline="", encoding="ascii") as f:
        text = f.read()
    expect(text.count("\r\n") == text.count("\n"), "a line of the table does not end with CR LF")
    rows = list(csv.DictReader(text.splitlines()))
    quantities = cf_check.QUANTITIES[program]
    means = quantities + ["dewpt"]
    counts = ["valid_" + q for q in means] + ["days", "meets_rule"]
    expect(list(rows[0].keys()) == ["station", "year", "month"] + means + counts,
           f"the header {list(rows[0].keys())}")

    data = cf_check.layout(path, "time_bounds", means, counts)
    for name in means:
        within = cf_check.KINDS[name][2]
        want = "time: mean" if within == "mean" else f"time: {within} within days time: mean over days"
        expect(data.variables[name].cell_methods == want, f"{name}: {data.variables[name].cell_methods}")
    ids = [s[0] for s in NETWORKS[program]]
    names = [s[3].decode("utf-8") if s[0] != "goettingen" else s[3].decode("latin-1")
             for s in NETWORKS[program]]
    decoded = cf_check.decoded(path, list(zip(ids, names)))

    # Every month a station holds is a time step, in order, its bounds the
    # month's start and the next month's.
    months = sorted({(int(row["year"]), int(row["month"])) for row in rows})
    times = [cf_check.year_month(t) for t in decoded.time.values]
    expect(times == months, f"the time steps {times[:3]}... are not the table's months")
    for t, (year, month) in enumerate(months):
        start, end = decoded.time_bounds.values[t]
        expect(cf_check.ymd(start) == (year, month, 1) and
               cf_check.ymd(end) == ((year, month + 1, 1) if month < 12 else (year + 1, 1, 1)),
               f"time_bounds of {year}-{month}: {start} {end}")
    for s, (_, _, first, *_) in enumerate(NETWORKS[program]):
        expect(int(decoded.first_year.values[s]) == first, f"first_year of {ids[s]}")
        held = [int(r["year"]) for r in rows if r["station"] == ids[s]]
        expect(int(decoded.last_year.values[s]) == max(held), f"last_year of {ids[s]}")

    step = {month: t for t, month in enumerate(months)}
    by_cdo = cf_check.cdo(path, len(ids), len(months))
    held = set()
    failing = 0
    for row in rows:
        t, s = step[(int(row["year"]), int(row["month"]))], ids.index(row["station"])
        held.add((t, s))
        failing += row["meets_rule"] == "0"
        expect((row["dewpt"] == "") == (row["meets_rule"] == "0"),
               f"{row['station']} {row['year']}-{row['month']}: dewpt {row['dewpt']!r}, "
               f"meets_rule {row['meets_rule']}")
        for name in means:
            got = float(data.variables[name][t, s])
            expect(cf_check.close_to(got, row[name]),
                   f"{name} of {row['station']} {row['year']}-{row['month']} is {got}, "
                   f"the table prints {row[name]!r}")
            got = float(decoded[name].values[t, s])
            expect(cf_check.close_to(got, row[name]), f"xarray: {name} is {got}, not {row[name]}")
        for name in counts:
            got = int(data.variables[name][t, s])
            expect(got == int(row[name]), f"{name} of {row['station']} {row['year']}-{row['month']} "
                                          f"is {got}, the table prints {row[name]!r}")
        date, value = by_cdo[(t, s)]
        year, month = int(row["year"]), int(row["month"])
        expect(date == "%s%04d-%02d-%s" % ("-" if year < 0 else "", abs(year), month, date[-2:]) and
               cf_check.close_to(value, row["dewpt"]),
               f"cdo: dewpt of {row['station']} on {date} is {value}, the table prints {row['dewpt']!r}")
    expect(failing > 0, "no month fails the rule: the gaps are not seen")
    for t in range(len(months)):
        for s in range(len(ids)):
            if (t, s) in held:
                continue
            expect(all(math.isnan(float(data.variables[n][t, s])) for n in means) and
                   all(int(data.variables[n][t, s]) == 0 for n in counts),
                   f"{ids[s]} has values at {months[t]}, outside its period")
    print(f"{path}: {len(rows)} months of {len(ids)} stations as {table} prints them, "
          "by netCDF4, xarray and CDO")


def main():
    driver, source = sys.argv[1:3]
    build = sys.argv[3] if len(sys.argv) > 3 else None
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "old.txt"), "w", encoding="ascii") as f:
            f.write("12.5 80.5\n" * (365 + 366))
        for program in NETWORKS:
            try:
                table, path = by_driver(driver, source, folder, program)
                check(table, path, program)
                if build:
                    ran_table, ran_path = by_run_stations(build, source, folder, program)
                    with open(table, "rb") as a, open(ran_table, "rb") as b:
                        expect(a.read() == b.read(), f"run-stations' {ran_table} is not {table}")
                    check(ran_table, ran_path, program)
            except cf_check.Failed as failed:
                sys.exit(f"{program}: {failed}")
        if build:
            try:
                no_station_done(build, folder)
            except cf_check.Failed as failed:
                sys.exit(str(failed))


main()
