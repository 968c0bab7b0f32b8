# A dated table of many stations for the mkseries benchmark: every day of
# `years` years from `first` for each of `stations` stations, in tenths of
# a degree and whole percent, one row per station and day.
#
#   awk -v stations=5000 -v years=1 -v first=1991 -f bench/make_table.awk
BEGIN {
  print "STN,YYYYMMDD,TX,TN,UG"
  split("31 28 31 30 31 30 31 31 30 31 30 31", month_days, " ")
  for (s = 1; s <= stations; s++)
    for (y = first; y < first + years; y++) {
      leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0
      for (m = 1; m <= 12; m++) {
        days = month_days[m] + (m == 2 && leap)
        for (d = 1; d <= days; d++)
          printf "%d,%04d%02d%02d,%d,%d,%d\n", 1000 + s, y, m, d,
                 (s * 7 + d * 13 + m) % 300 - 50, (s * 3 + d * 11) % 200 - 100, 40 + (s + d * 7) % 60
      }
    }
}
