#!/usr/bin/env python3
"""An independent model of the report that mirel and dew write.

It rebuilds a run's report from the input series alone, without the
programs' code, so that whole-program tests compare the programs with
expected files that the programs did not make themselves.

The number rules it follows are the programs' own:
  - every stored real is IEEE single precision;
  - one formula step is computed in double precision on single-precision
    operands and constants, and its result is rounded to single when stored;
  - running sums are rounded to single after every addition;
  - an input token becomes the single nearest to its decimal text;
  - the month files hold two decimals (F6.2): the exact binary value is
    brought to two places with exact halves away from zero, and reading a
    field back gives the single nearest to that two-decimal text;
  - the report's F12.2 fields are formed the same way.

Usage:
  report_reference.py mirel|dew INPUT NAME_AS_TYPED FIRST_YEAR [-o REPORT]
  report_reference.py --goldens REPOSITORY_DIR GOLDEN_DIR
  report_reference.py --check-goldens REPOSITORY_DIR GOLDEN_DIR
  report_reference.py --self-test

Only clean series are modelled: blank or comma separated numbers, one day
per line. Anything the programs would stop on (an unreadable token, a day
cut short by the end of the file, a series too short for its years, a
month value that does not read back, a logarithm of zero) raises RunEnds.
"""

from __future__ import annotations

import argparse
import math
import re
import struct
import sys
import tempfile
from decimal import ROUND_HALF_UP, Decimal
from fractions import Fraction
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPOSITORY = HERE.parent.parent
WORKFLOW_HEADER = REPOSITORY / "core" / "workflow.h"
# 30 years from 1961 with 12 days of each program's first quantity missing
# (mirel also 3 minimum temperatures of 100.0): the period means fill them
# with the values of every other day.
WORKED_EXAMPLE = {
    "mirel": "tests/data/worked_example_1961-1990_tmax_tmin_rh.txt",
    "dew": "tests/data/worked_example_1961-1990_tmean_rh.txt",
}


class RunEnds(Exception):
    """The program would end this run with a diagnostic instead of a report."""


# ---------------------------------------------------------------------------
# Single precision

_F32 = struct.Struct("<f")


def f32(x: float) -> float:
    """Rounds a double to the nearest single (ties to even).

    struct's 'f' packing is a C cast from double to float, which rounds to
    nearest-even; the self-test checks it against f32_exact on halfway cases.
    """
    return _F32.unpack(_F32.pack(x))[0]


def f32_exact(value: Fraction) -> float:
    """The single nearest to an exact rational, ties to even, by integer
    arithmetic only (no double in between, so no double rounding)."""
    if value == 0:
        return 0.0
    sign = -1.0 if value < 0 else 1.0
    a = abs(value)
    # exponent e with 2**e <= a < 2**(e+1)
    e = a.numerator.bit_length() - a.denominator.bit_length()
    if Fraction(2) ** e > a:
        e -= 1
    if e > 127:
        return sign * math.inf
    e = max(e, -126)  # below the normal range the spacing stays 2**-149
    quantum_exp = e - 23
    scaled = a / (Fraction(2) ** quantum_exp)
    m = round(scaled)  # Fraction rounds half to even
    if m >= 2**24 and e + 1 > 127:
        return sign * math.inf
    return sign * math.ldexp(m, quantum_exp)


_token_cache: dict[str, float] = {}


def read_real_token(token: str) -> float:
    """A free-form real token as the single nearest to its decimal text."""
    cached = _token_cache.get(token)
    if cached is not None:
        return cached
    if not re.fullmatch(r"[+-]?(\d+\.?\d*|\.\d+)([eEdDqQ][+-]?\d+)?", token):
        raise RunEnds(f"unreadable token {token!r}")
    text = re.sub(r"[dDqQ]", "e", token)
    value = f32_exact(Fraction(text))
    if math.isinf(value):
        raise RunEnds(f"token out of range {token!r}")
    _token_cache[token] = value
    return value


# ---------------------------------------------------------------------------
# Fixed fields

def format_fixed(value: float, width: int, decimals: int) -> str:
    """An Fw.d field of a single-precision value."""
    if math.isnan(value):
        return " NaN".ljust(width) if width >= 4 else "*" * width
    if math.isinf(value):
        text = " Infinity" if value > 0 else " -Infinity"
        return text.ljust(width) if width >= len(text) else "*" * width
    exact = Decimal(value)  # the exact binary value
    rounded = abs(exact).quantize(Decimal(1).scaleb(-decimals), rounding=ROUND_HALF_UP)
    negative = exact < 0 and rounded != 0
    digits = f"{rounded:f}"
    integer_part, fraction_part = digits.split(".") if decimals else (digits, "")
    sign = "-" if negative else ""
    if integer_part == "0":
        with_zero = f"{sign}0.{fraction_part}"
        if len(with_zero) <= width:
            return with_zero.rjust(width)
        shortest = f"{sign}.{fraction_part}"
    else:
        shortest = f"{sign}{integer_part}.{fraction_part}"
    return shortest.rjust(width) if len(shortest) <= width else "*" * width


def read_fixed(field: str, decimals: int) -> float:
    """One Fw.d field read back, blanks ignored."""
    text = field.replace(" ", "")
    if text == "":
        return 0.0
    if text.lower() == "nan":
        return math.nan
    if re.fullmatch(r"[+-]?infinity", text.lower()):
        return -math.inf if text.startswith("-") else math.inf
    match = re.fullmatch(r"([+-]?)(\d*)(\.?)(\d*)([eEdDqQ][+-]?\d+)?", text)
    if not match or not (match.group(2) or match.group(4)):
        raise RunEnds(f"month file field {field!r} does not read back (64)")
    sign, whole, point, fraction, exponent = match.groups()
    if point:
        number = Fraction(f"{whole or '0'}.{fraction or '0'}")
    else:
        number = Fraction(int(whole + fraction), 10**decimals)
    if exponent:
        number *= Fraction(10) ** int(exponent[1:])
    return f32_exact(-number if sign == "-" else number)


def format_integer(value: int, width: int) -> str:
    text = str(value)
    return text.rjust(width) if len(text) <= width else "*" * width


def format_text(text: str, width: int) -> str:
    return text.rjust(width) if len(text) < width else text[:width]


def wrap_int32(value: int) -> int:
    return (value + 2**31) % 2**32 - 2**31


# ---------------------------------------------------------------------------
# The two programs

# Constants are the singles nearest to their decimals.
C6_108 = f32(6.108)
C17_27 = f32(17.27)
C237_3 = f32(237.3)
C2_0 = f32(2.0)
C100_0 = f32(100.0)
C234_18 = f32(234.18)
C184_2 = f32(184.2)
C8_204 = f32(8.204)


def checked_exp(x: float) -> float:
    if math.isnan(x):
        raise RunEnds("exp: DOMAIN error (M6201)")
    return math.exp(x)


def checked_log10(x: float) -> float:
    if math.isnan(x) or x < 0:
        raise RunEnds("log10: DOMAIN error (M6201)")
    if x == 0:
        raise RunEnds("log10: SING error (M6202)")
    return math.log10(x)


def saturation(t: float) -> float:
    """es = 6.108 * exp(17.27 t / (t + 237.3)), one step."""
    return f32(C6_108 * checked_exp(C17_27 * t / (t + C237_3)))


def mean_saturation(tmp_max: float, tmp_min: float) -> float:
    es_max = saturation(tmp_max)
    es_min = saturation(tmp_min)
    return f32((es_min + es_max) / C2_0)


def dew_point(es: float, hmd: float) -> float:
    ea = f32(es * hmd / C100_0)
    numerator = f32(C234_18 * checked_log10(ea) - C184_2)
    return f32(numerator / (C8_204 - checked_log10(ea)))


def is_temperature_valid(v: float) -> bool:
    return -100.0 < v < 100.0


def is_humidity_valid(v: float) -> bool:
    return 0.0 < v <= 100.0


class Profile:
    def __init__(self, report_program, quantities, nodata_labels, rules, day_saturation, legend):
        self.report_program = report_program
        self.quantities = quantities
        self.nodata_labels = nodata_labels
        self.rules = rules
        self.day_saturation = day_saturation
        self.legend = legend


DEGREE = "\xb0"

PROFILES = {
    "mirel": Profile(
        "mirel.exe",
        ["tmp_max", "tmp_min", "hmd"],
        ["tmp_max = ", "tmp_min = ", "hmd     = "],
        [is_temperature_valid, is_temperature_valid, is_humidity_valid],
        lambda day: mean_saturation(day[0], day[1]),
        [f"tmp_max = average daily maximum temperature in month [{DEGREE}C]",
         f"tmp_min = average daily minimum temperature in month [{DEGREE}C]",
         "hmd     = average daily humidity in month [%]",
         f"dewpt   = average daily dew point temperature in month [{DEGREE}C]"],
    ),
    "dew": Profile(
        "viz.exe",
        ["tmp", "hmd"],
        ["tmp = ", "hmd = "],
        [is_temperature_valid, is_humidity_valid],
        lambda day: saturation(day[0]),
        [f"tmp = average daily temperature in month [{DEGREE}C]",
         "hmd = average daily humidity in month [%]",
         f"dewpt = average daily dew point temperature in month [{DEGREE}C]"],
    ),
}

DAYS_IN_MONTH = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31]
MONTH_LABELS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]


def is_leap_year(year: int) -> bool:
    # math.fmod-like remainders of truncating division: 0 and -400 leap, -100 not
    def rem(a, b):
        return int(math.fmod(a, b))
    return rem(year, 4) == 0 and (rem(year, 100) != 0 or rem(year, 400) == 0)


def read_days(data: bytes, q: int) -> list[list[float]]:
    """The complete day records of a free-form input file, q values each."""
    end = data.rfind(b"\n")
    lines = data[: end + 1].split(b"\n")[:-1] if end >= 0 else []
    days: list[list[float]] = []
    pending: list[float] = []
    for raw in lines:
        line = raw[:-1] if raw.endswith(b"\r") else raw
        if line == b"\x1a":
            break
        text = line.decode("latin-1")
        if ("/" in text or "*" in text or re.search(r",[ \t]*,", text)
                or re.match(r"[ \t]*,", text) or re.search(r",[ \t]*$", text)):
            raise RunEnds(f"record form the reference does not model: {text!r}")
        tokens = [t for t in re.split(r"[ \t]*,[ \t]*|[ \t]+", text.strip(" \t")) if t]
        for token in tokens:
            pending.append(read_real_token(token))
            if len(pending) == q:
                break  # the rest of the line is skipped
        if len(pending) == q:
            days.append(pending)
            pending = []
    if pending:
        raise RunEnds("the file ends inside a day (24)")
    return days


def fill_gaps(days: list[list[float]], profile: Profile) -> list[int]:
    """Counts the NoData values, replaces each by its quantity's period mean."""
    q = len(profile.quantities)
    sums = [0.0] * q
    nodata = [0] * q
    for day in days:
        for k in range(q):
            if profile.rules[k](day[k]):
                sums[k] = f32(sums[k] + day[k])
            else:
                nodata[k] += 1
    for k in range(q):
        divisor = float(len(days) - nodata[k])
        mean = math.nan if divisor == 0 else f32(sums[k] / divisor)
        for day in days:
            if not profile.rules[k](day[k]):
                day[k] = mean
    return nodata


def month_records(days, first_year: int, year_count: int):
    """The days of each month file, in the order they are written."""
    months: list[list[list[float]]] = [[] for _ in range(12)]
    leap_days = sum(1 for y in range(year_count) if is_leap_year(first_year + y))
    if len(days) < 365 * year_count + leap_days:
        raise RunEnds("series too short for its years (24)")
    index = 0
    for y in range(year_count):
        for m in range(12):
            count = DAYS_IN_MONTH[m] + (1 if m == 1 and is_leap_year(first_year + y) else 0)
            months[m].extend(days[index: index + count])
            index += count
    return months, leap_days


def round_trip(day: list[float]) -> list[float]:
    """A day written to its month file as (qF6.2) and read back."""
    record = "".join(format_fixed(v, 6, 2) for v in day)
    return [read_fixed(record[6 * k: 6 * k + 6], 2) for k in range(len(day))]


def month_means(records, n: int, profile: Profile) -> list[float]:
    """The month's means of each quantity, then of the dew point."""
    q = len(profile.quantities)
    hmd = profile.quantities.index("hmd")
    sums = [0.0] * (q + 1)
    for record in records:
        day = round_trip(record)
        dewpt = dew_point(profile.day_saturation(day), day[hmd])
        for k, v in enumerate(day + [dewpt]):
            sums[k] = f32(sums[k] + v)
    return [math.nan if n == 0 else f32(s / float(n)) for s in sums]


def credit_line(header: Path = WORKFLOW_HEADER) -> str:
    """The credit line that closes the report, as the programs define it."""
    source = header.read_text(encoding="latin-1")
    match = re.search(r"credit_line\s*=\s*((?:\"(?:[^\"\\]|\\.)*\"\s*)+);", source)
    if not match:
        raise SystemExit(f"no credit_line in {header}")
    return "".join(re.findall(r"\"((?:[^\"\\]|\\.)*)\"", match.group(1)))


def free_line(*values) -> str:
    """A free-form record: one blank, texts as they are, integers in I12."""
    line = " "
    for v in values:
        line += format_integer(v, 12) if isinstance(v, int) else v
    if len(line) > 80:
        raise ValueError("free-form line longer than a record")
    return line


def build_report(program: str, data: bytes, input_name: str, first_year: int,
                 credit: str | None = None) -> bytes:
    profile = PROFILES[program]
    q = len(profile.quantities)
    days = read_days(data, q)
    record_count = len(days)
    nodata = fill_gaps(days, profile)
    year_count = record_count // 365
    months, leap_days = month_records(days, first_year, year_count)
    means = []
    for m in range(12):
        n = year_count * DAYS_IN_MONTH[m] + (leap_days if m == 1 else 0)
        assert n == len(months[m])
        means.append(month_means(months[m], n, profile))

    columns = q + 1
    rule = "_" * (8 + 12 * columns + 1)
    name = input_name.ljust(255)[:255]
    lines = [
        free_line(f"This file has been generated by the program '{profile.report_program}'"),
        format_text(" Input Filename    = ", 21) + format_text(name, 50),
        free_line("Number of Years   = ", year_count),
        free_line("Number of Records = ", record_count),
        free_line(""),
        free_line("Number of NoData Values"),
    ]
    lines += [free_line(profile.nodata_labels[k], nodata[k]) for k in range(q)]
    lines += [free_line(""), free_line("")]
    lines.append(format_text("Average Daily Viz Point Temperature for Period ", 48)
                 + format_text("(", 1) + format_integer(first_year, 4) + format_text(" - ", 3)
                 + format_integer(wrap_int32(first_year + year_count - 1), 4) + format_text(")", 1))
    lines += [free_line(""), free_line(rule), free_line("")]
    lines.append(format_text("Month", 8)
                 + "".join(format_text(t, 12) for t in profile.quantities + ["dewpt"]))
    lines += [free_line(rule), free_line("")]
    for m in range(12):
        lines.append(format_text(MONTH_LABELS[m], 8)
                     + "".join(format_fixed(v, 12, 2) for v in means[m]))
    lines += [free_line(rule), free_line(""), free_line("")]
    lines += [free_line(text) for text in profile.legend]
    lines += [free_line(""), free_line("")]
    lines.append(free_line(credit_line() if credit is None else credit))
    return "".join(line + "\r\n" for line in lines).encode("latin-1")


# ---------------------------------------------------------------------------
# The real series whose reports the whole-program tests compare

GOLDEN_CASES = [
    # (golden file, program, series in the repository, first year, name typed
    # in the dialog; None: the series' file name alone)
    ("cabauw_mirel.report", "mirel", "examples/cabauw_1991-2020_tmax_tmin_rh.txt", 1991, None),
    ("cabauw_dew.report", "dew", "examples/cabauw_1991-2020_tmean_rh.txt", 1991, None),
    ("goettingen_mirel.report", "mirel", "tests/data/goettingen_1899-1901_tmax_tmin_rh.txt", 1899,
     None),
    ("debilt_dew.report", "dew", "tests/data/debilt_2000-2021_tmean_rh.txt", 2000, None),
    ("heino_mirel.report", "mirel", "tests/data/heino_1991-2020_tmax_tmin_rh.txt", 1991, None),
    ("mirel_worked_example.report", "mirel", WORKED_EXAMPLE["mirel"], 1961, "data.txt"),
    ("dew_worked_example.report", "dew", WORKED_EXAMPLE["dew"], 1961, "data.txt"),
]


def golden_report(data_dir: Path, program: str, series: str, first_year: int,
                  typed: str | None) -> bytes:
    return build_report(program, (data_dir / series).read_bytes(), typed or Path(series).name,
                        first_year)


def write_goldens(data_dir: Path, golden_dir: Path) -> None:
    golden_dir.mkdir(parents=True, exist_ok=True)
    for golden, program, series, first_year, typed in GOLDEN_CASES:
        report = golden_report(data_dir, program, series, first_year, typed)
        (golden_dir / golden).write_bytes(report)
        print(f"{golden}: {program} {series} {first_year}")


def check_goldens(data_dir: Path, golden_dir: Path) -> int:
    """Exit status 0 when every expected report is what the reference makes,
    1 when one differs or its series is missing."""
    differing = []
    for golden, program, series, first_year, typed in GOLDEN_CASES:
        if not (data_dir / series).is_file():
            print(f"missing series {data_dir / series}")
            differing.append(golden)
            continue
        report = golden_report(data_dir, program, series, first_year, typed)
        path = golden_dir / golden
        if not path.exists() or path.read_bytes() != report:
            differing.append(golden)
    for golden in differing:
        print(f"{golden} is not what the reference makes: remake it with --goldens")
    print(f"expected reports: {len(GOLDEN_CASES) - len(differing)} match the reference, "
          f"{len(differing)} differ")
    return 1 if differing else 0


# ---------------------------------------------------------------------------
# Self-test against the worked numbers

def self_test() -> int:
    failures = []
    checks = 0

    def check(what, actual, expected):
        nonlocal checks
        checks += 1
        if actual != expected:
            failures.append(f"{what}: expected {expected!r}, got {actual!r}")

    def shown(x: float) -> str:  # the digits a single carries
        return f"{x:.7g}"

    # Rounding to single: struct against exact integer arithmetic, on values
    # next to and exactly between neighbouring singles.
    for x in [1.0, 0.1, 6.108, 17.27, 237.3, 234.18, 184.2, 8.204, 1e-40, 3.4e38, 21.237]:
        base = Fraction(f32(x))
        for offset in (-3, -2, -1, 0, 1, 2, 3):
            ulp = Fraction(2) ** (max(math.frexp(float(base))[1], -125) - 24)
            probe = float(base + offset * ulp / 2)
            check(f"f32({probe!r})", f32(probe), f32_exact(Fraction(probe)))
    # Decimal text straight to single, where text -> double -> single would
    # round twice: 1 + 2**-24 + 2**-60 lies just above a halfway point.
    tricky = "1.0000000596046447753906251"
    check("token " + tricky, read_real_token(tricky), 1.0000001192092896)

    mirel_days = [((20.0, 10.0, 50.0), "5.280833"),
                  ((0.0, 0.0, 100.0), "-0.02132237"),
                  ((-5.0, -15.0, 90.0), "-10.46191")]
    for (tmax, tmin, hmd), expected in mirel_days:
        check(f"mirel dew point {tmax} {tmin} {hmd}",
              shown(dew_point(mean_saturation(tmax, tmin), hmd)), expected)
    check("es_max at 20", shown(saturation(20.0)), "23.38281")
    check("es_min at 10", shown(saturation(10.0)), "12.27963")
    check("es of 20 and 10", shown(mean_saturation(20.0, 10.0)), "17.83122")
    check("es at 0", saturation(0.0), C6_108)
    dew_days = [((20.0, 50.0), "9.230913"),
                ((0.0, 100.0), "-0.02132237"),
                ((-10.0, 90.0), "-11.30978")]
    for (tmp, hmd), expected in dew_days:
        check(f"dew dew point {tmp} {hmd}", shown(dew_point(saturation(tmp), hmd)), expected)

    # A month of 31 identical days gives back the day's values, the dew
    # point to its seven digits: the rounded running sum drifts by one unit
    # in the last place of the mean (5.2808332 against 5.2808328).
    check("January of 31 days",
          [shown(v) for v in month_means([[20.0, 10.0, 50.0]] * 31, 31, PROFILES["mirel"])],
          ["20", "10", "50", "5.280833"])

    fields = [(0.125, 6, "  0.13"), (-0.125, 6, " -0.13"), (2.675, 6, "  2.67"),
              (12.345, 6, " 12.35"), (-0.004, 6, "  0.00"), (-0.0, 6, "  0.00"),
              (100.0, 6, "100.00"), (-12.34, 6, "-12.34"), (5.0, 6, "  5.00"),
              (-99.995, 6, "******"), (-99.996, 6, "******"), (1234.5, 6, "******"),
              (0.5, 4, "0.50"), (0.5, 3, ".50"), (-0.5, 5, "-0.50"), (-0.5, 4, "-.50"),
              (-0.5, 3, "***"), (math.nan, 12, " NaN        "), (math.nan, 6, " NaN  "),
              (-10.46191, 12, "      -10.46"), (-0.02132237, 12, "       -0.02")]
    for value, width, expected in fields:
        check(f"F{width}.2 of {value!r}", format_fixed(f32(value), width, 2), expected)
    check("21.237 through a month file", round_trip([f32(21.237)]), [f32(21.24)])
    check("  1234 read with F6.2", read_fixed("  1234", 2), f32(12.34))
    check("-12.34100.00", "".join(format_fixed(v, 6, 2) for v in (-12.34, 100.0)), "-12.34100.00")

    check("1900 leap", is_leap_year(1900), False)
    check("2000 leap", is_leap_year(2000), True)
    check("-100 leap", is_leap_year(-100), False)
    check("-400 leap", is_leap_year(-400), True)

    # The worked example of the report: 30 years from 1961, NoData 12, 3, 0.
    series = (REPOSITORY / WORKED_EXAMPLE["mirel"]).read_bytes()
    report = build_report("mirel", series, "data.txt", 1961, "credit")
    lines = report.decode("latin-1").split("\r\n")
    check("mirel lines", len(lines) - 1, 40)
    expected_lines = {
        1: " This file has been generated by the program 'mirel.exe'",
        2: " Input Filename    = data.txt" + " " * 42,
        3: " Number of Years   = " + " " * 10 + "30",
        4: " Number of Records = " + " " * 7 + "10957",
        5: " ",
        6: " Number of NoData Values",
        7: " tmp_max = " + " " * 10 + "12",
        8: " tmp_min = " + " " * 11 + "3",
        9: " hmd     = " + " " * 11 + "0",
        10: " ", 11: " ",
        12: " Average Daily Viz Point Temperature for Period (1961 - 1990)",
        13: " ", 14: " " + "_" * 57, 15: " ",
        16: "   Month     tmp_max     tmp_min         hmd       dewpt",
        17: " " + "_" * 57, 18: " ",
        19: "     Jan       20.00       10.00       50.00        5.28",
        31: " " + "_" * 57,
        34: " tmp_max = average daily maximum temperature in month [\xb0C]",
        37: " dewpt   = average daily dew point temperature in month [\xb0C]",
        40: " credit",
    }
    lengths = {1: 56, 2: 71, 3: 33, 4: 33, 5: 1, 6: 24, 7: 23, 8: 23, 9: 23, 12: 61, 14: 58,
               16: 56, 19: 56, 34: 58, 35: 58, 36: 46, 37: 60}
    for number, text in expected_lines.items():
        check(f"mirel line {number}", lines[number - 1], text)
    for number, length in lengths.items():
        check(f"mirel line {number} length", len(lines[number - 1]), length)
    check("degree sign byte", report.count(b"[\xb0C]"), 3)

    series = (REPOSITORY / WORKED_EXAMPLE["dew"]).read_bytes()
    lines = build_report("dew", series, "data.txt", 1961, "credit") \
        .decode("latin-1").split("\r\n")
    check("dew lines", len(lines) - 1, 38)
    expected_lines = {
        1: " This file has been generated by the program 'viz.exe'",
        7: " tmp = " + " " * 10 + "12",
        8: " hmd = " + " " * 11 + "0",
        11: " Average Daily Viz Point Temperature for Period (1961 - 1990)",
        13: " " + "_" * 45,
        15: "   Month         tmp         hmd       dewpt",
        18: "     Jan       15.00       70.00        9.54",
        33: " tmp = average daily temperature in month [\xb0C]",
        34: " hmd = average daily humidity in month [%]",
        35: " dewpt = average daily dew point temperature in month [\xb0C]",
        38: " credit",
    }
    for number, text in expected_lines.items():
        check(f"dew line {number}", lines[number - 1], text)
    for number, length in {1: 54, 7: 19, 8: 19, 13: 46, 15: 44, 18: 44, 33: 46, 34: 42, 35: 58}.items():
        check(f"dew line {number} length", len(lines[number - 1]), length)

    # Year count 0: the last year is one less than the first, every mean NaN.
    lines = build_report("mirel", b"20 10 50\n" * 364, "x", 1961, "c").decode("latin-1").split("\r\n")
    check("year count 0 period", lines[11], " Average Daily Viz Point Temperature for Period (1961 - 1960)")
    check("year count 0 row", lines[18], "     Jan" + " NaN        " * 4)
    lines = build_report("mirel", b"20 10 50\n" * 365, "x", 10001, "c").decode("latin-1").split("\r\n")
    check("first year 10001", lines[11], " Average Daily Viz Point Temperature for Period (**** - ****)")

    for failure in failures:
        print("FAIL", failure)
    print(f"reference self-test: {checks} checks, {len(failures)} failures")
    return 1 if failures else 0


def main(argv: list[str]) -> int:
    if argv[:1] == ["--self-test"]:
        return self_test()
    if argv[:1] == ["--goldens"]:
        if len(argv) != 3:
            raise SystemExit("usage: --goldens REPOSITORY_DIR GOLDEN_DIR")
        write_goldens(Path(argv[1]), Path(argv[2]))
        return 0
    if argv[:1] == ["--check-goldens"]:
        if len(argv) != 3:
            raise SystemExit("usage: --check-goldens REPOSITORY_DIR GOLDEN_DIR")
        return check_goldens(Path(argv[1]), Path(argv[2]))
    parser = argparse.ArgumentParser(description="Expected report of a mirel or dew run.")
    parser.add_argument("program", choices=sorted(PROFILES))
    parser.add_argument("input", type=Path)
    parser.add_argument("name_as_typed")
    parser.add_argument("first_year", type=int)
    parser.add_argument("-o", "--output", type=Path)
    args = parser.parse_args(argv)
    report = build_report(args.program, args.input.read_bytes(), args.name_as_typed, args.first_year)
    if args.output:
        args.output.write_bytes(report)
    else:
        sys.stdout.buffer.write(report)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
