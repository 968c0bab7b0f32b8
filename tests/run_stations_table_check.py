#!/usr/bin/env python3
"""Checks a table of run-stations or report-table value by value against
the reports it was made from and the series they were made from, reading
all of them independently of the tool: the CSV with Python's own reader,
each report as whitespace-separated words of its fixed lines, each series
as numbers separated by blanks or commas, three or two a line.

Usage: run_stations_table_check.py [--rule 5/3|10/4] [--uncounted] [--stations LIST]
       TABLE mirel|dew INPUT[::STATION] REPORT [INPUT[::STATION] REPORT ...]
(the stations expected in the table, in order; STATION defaults to the
input's file name without folder and extension; --uncounted: the columns
counted from the series are expected empty; --stations: the table ends with
the name, latitude, longitude and elevation LIST gives each station, a GHCN
station list or a CSV one).
"""
import calendar
import csv
import os
import struct
import sys

HEADERS = {
    "mirel": "input,report,first_year,last_year,years,records,month,"
             "tmp_max,tmp_min,hmd,dewpt,nodata_tmp_max,nodata_tmp_min,nodata_hmd,"
             "station,fill,days,valid_tmp_max,valid_tmp_min,valid_hmd,years_meeting_rule",
    "dew": "input,report,first_year,last_year,years,records,month,"
           "tmp,hmd,dewpt,nodata_tmp,nodata_hmd,"
           "station,fill,days,valid_tmp,valid_hmd,years_meeting_rule",
}
QUANTITIES = {"mirel": 3, "dew": 2}
# Which quantities are humidities; the others are temperatures.
HUMIDITY = {"mirel": [False, False, True], "dew": [False, True]}
FILL_NOTE = "NoData values filled with calendar-month means"


def single(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def valid(value, humidity):
    if humidity:
        return 0.0 < value <= 100.0
    return -100.0 < value < 100.0


def coverage(program, series, first_year, rule):
    """Per calendar month: days, valid days per quantity, years meeting the
    rule, over the whole years from the first."""
    q = QUANTITIES[program]
    days = []
    with open(series, "rb") as f:
        for line in f.read().decode("latin-1").split("\n"):
            words = line.replace(",", " ").split()
            if not words:
                continue
            values = [single(float(w)) for w in words[:q]]
            days.append([valid(v, h) for v, h in zip(values, HUMIDITY[program])])
    most, run_limit = (int(x) for x in rule.split("/"))
    months = [[0, [0] * q, 0] for _ in range(12)]
    d = 0
    for year in range(first_year, first_year + len(days) // 365):
        for m in range(12):
            n = calendar.monthrange(year, m + 1)[1]
            month_days = days[d:d + n]
            d += n
            months[m][0] += n
            meets = True
            for k in range(q):
                flags = [day[k] for day in month_days]
                months[m][1][k] += sum(flags)
                longest = run = 0
                for flag in flags:
                    run = 0 if flag else run + 1
                    longest = max(longest, run)
                meets = meets and flags.count(False) <= most and longest <= run_limit
            months[m][2] += meets
    return [[str(n)] + [str(v) for v in valid_days] + [str(y)] for n, valid_days, y in months]


def station_list(path):
    """Each station's name, latitude, longitude and elevation as the list
    writes them: CSV when its first line names a station column, else the
    GHCN columns (ID 1-11, LATITUDE 13-20, LONGITUDE 22-30, ELEVATION 32-37,
    NAME 42-71) where -999.9 is no elevation."""
    with open(path, newline="", encoding="latin-1") as f:
        text = f.read()
    first = next(line for line in text.splitlines() if line.strip())
    if "station" in [field.strip() for field in next(csv.reader([first]))]:
        rows = csv.DictReader(line for line in text.splitlines() if line.strip())
        rows.fieldnames = [name.strip() for name in rows.fieldnames]
        return {row["station"].strip(): [row[k].strip() for k in
                                         ("name", "latitude", "longitude", "elevation")]
                for row in rows}
    stations = {}
    for line in text.splitlines():
        if line.strip():
            elevation = line[31:37].strip()
            stations[line[0:11].strip()] = [line[41:71].strip(), line[12:20].strip(),
                                            line[21:30].strip(),
                                            "" if elevation == "-999.9" else elevation]
    return stations


def expected_rows(program, input_name, report, rule, counted, listed):
    """The twelve rows the report and its series give, the report's taken
    from its lines by position."""
    input_name, _, station = input_name.partition("::")
    station = station or os.path.splitext(os.path.basename(input_name))[0]
    with open(report, "rb") as f:
        lines = f.read().decode("latin-1").split("\r\n")
    q = QUANTITIES[program]
    years = lines[2].split("=")[1].strip()
    records = lines[3].split("=")[1].strip()
    nodata = [lines[6 + i].split("=")[1].strip() for i in range(q)]
    period = lines[8 + q]
    first, last = period[period.index("(") + 1:period.index(")")].split(" - ")
    fill = {"": "period", FILL_NOTE: "month"}[lines[4].strip()]
    counts = (coverage(program, input_name, int(first), rule) if counted
              else [[""] * (q + 2)] * 12)
    rows = []
    for month in range(12):
        words = lines[15 + q + month].split()
        rows.append([input_name, report, first.strip(), last.strip(), years, records,
                     str(month + 1)] + words[1:] + nodata + [station, fill] + counts[month] +
                    ([] if listed is None else listed.get(station, [""] * 4)))
    return rows


def main():
    arguments = sys.argv[1:]
    rule, counted, listed = "5/3", True, None
    while arguments[0].startswith("--"):
        option = arguments.pop(0)
        if option == "--rule":
            rule = arguments.pop(0)
        elif option == "--stations":
            listed = station_list(arguments.pop(0))
        elif option == "--uncounted":
            counted = False
        else:
            sys.exit(f"unknown option {option}")
    table, program, pairs = arguments[0], arguments[1], arguments[2:]
    with open(table, "rb") as f:
        raw = f.read()
    if raw and not raw.endswith(b"\r\n"):
        sys.exit(f"{table}: records do not end with CR LF")
    with open(table, newline="", encoding="latin-1") as f:
        rows = list(csv.reader(f))
    header = HEADERS[program] + ("" if listed is None else ",name,latitude,longitude,elevation")
    if ",".join(rows[0]) != header:
        sys.exit(f"header {rows[0]}")
    expected = []
    for input_name, report in zip(pairs[0::2], pairs[1::2]):
        expected += expected_rows(program, input_name, report, rule, counted, listed)
    if len(rows) - 1 != len(expected):
        sys.exit(f"{len(rows) - 1} rows, expected {len(expected)}")
    for number, (got, want) in enumerate(zip(rows[1:], expected), start=2):
        if got != want:
            sys.exit(f"{table}:{number}: {got}\n  expected {want}")
    print(f"{table}: {len(expected)} rows as the reports print them")


main()
