#!/usr/bin/env python3
"""Checks a table of run-stations or report-table value by value against
the reports it was made from, reading both independently of the tool: the
CSV with Python's own reader, each report as whitespace-separated words of
its fixed lines.

Usage: run_stations_table_check.py TABLE mirel|dew INPUT REPORT [INPUT REPORT ...]
(the stations expected in the table, in order).
"""
import csv
import sys

HEADERS = {
    "mirel": "input,report,first_year,last_year,years,records,month,"
             "tmp_max,tmp_min,hmd,dewpt,nodata_tmp_max,nodata_tmp_min,nodata_hmd",
    "dew": "input,report,first_year,last_year,years,records,month,"
           "tmp,hmd,dewpt,nodata_tmp,nodata_hmd",
}
QUANTITIES = {"mirel": 3, "dew": 2}


def expected_rows(program, input_name, report):
    """The twelve rows the report gives, taken from its lines by position."""
    with open(report, "rb") as f:
        lines = f.read().decode("latin-1").split("\r\n")
    q = QUANTITIES[program]
    years = lines[2].split("=")[1].strip()
    records = lines[3].split("=")[1].strip()
    nodata = [lines[6 + i].split("=")[1].strip() for i in range(q)]
    period = lines[8 + q]
    first, last = period[period.index("(") + 1:period.index(")")].split(" - ")
    rows = []
    for month in range(12):
        words = lines[15 + q + month].split()
        rows.append([input_name, report, first.strip(), last.strip(), years, records,
                     str(month + 1)] + words[1:] + nodata)
    return rows


def main():
    table, program, pairs = sys.argv[1], sys.argv[2], sys.argv[3:]
    with open(table, "rb") as f:
        raw = f.read()
    if raw and not raw.endswith(b"\r\n"):
        sys.exit(f"{table}: records do not end with CR LF")
    with open(table, newline="", encoding="latin-1") as f:
        rows = list(csv.reader(f))
    if ",".join(rows[0]) != HEADERS[program]:
        sys.exit(f"header {rows[0]}")
    expected = []
    for input_name, report in zip(pairs[0::2], pairs[1::2]):
        expected += expected_rows(program, input_name, report)
    if len(rows) - 1 != len(expected):
        sys.exit(f"{len(rows) - 1} rows, expected {len(expected)}")
    for number, (got, want) in enumerate(zip(rows[1:], expected), start=2):
        if got != want:
            sys.exit(f"{table}:{number}: {got}\n  expected {want}")
    print(f"{table}: {len(expected)} rows as the reports print them")


main()
