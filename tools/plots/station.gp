# One station's monthly means: the dew point with the temperatures, and the
# humidity on the right-hand axis, titled with the station's id and its
# period; an open dew point marker for a month that rests mostly on filled
# values.
# It reads the station's own rows, which run-stations writes with tabs: the
# table's columns, the picture's title and whether the month is mostly
# filled (1) or not (0).
#   gnuplot -c station.gp ROWS PROGRAM OUTPUT
# PROGRAM is mirel or dew.
table = ARG1

set encoding utf8
set terminal pngcairo size 800,480 noenhanced font "sans,10"
set output ARG3
set datafile separator tab
set datafile columnheaders
set xrange [0.5:12.5]
set xtics ("Jan" 1, "Feb" 2, "Mar" 3, "Apr" 4, "May" 5, "Jun" 6, \
           "Jul" 7, "Aug" 8, "Sep" 9, "Oct" 10, "Nov" 11, "Dec" 12)
set ylabel "temperature (°C)"
set ytics nomirror
set y2label "relative humidity (%)"
set y2range [0:100]
set y2tics
set grid ytics
set key outside bottom center horizontal

# A report of no full year has NaN everywhere: an empty frame, not an error.
numbers = 0
stats table using (heading = strcol("title"), v = column("dewpt"), (v == v) ? numbers = numbers + 1 : 0, 0) nooutput
set title heading
if (numbers == 0) {
    set yrange [0:1]
    set label 1 "no monthly means (NaN)" at graph 0.5, 0.5 center
}

# The dew point's markers: open where the month's mean rests on fewer than
# 80 % valid days of a quantity (its NoData days filled), full elsewhere.
real_dewpt(f) = column("filled") == f ? column("dewpt") : NaN
open_title = "dewpt of a month under 80 % valid days"
if (ARG2 eq "mirel") {
    plot table using "month":"tmp_max" with linespoints lc rgb "#d62728" title "tmp_max", \
         table using "month":"tmp_min" with linespoints lc rgb "#1f77b4" title "tmp_min", \
         table using "month":"dewpt" with lines lw 3 lc rgb "#2ca02c" notitle, \
         table using "month":(real_dewpt(0)) with points pt 7 ps 1.2 lc rgb "#2ca02c" title "dewpt", \
         table using "month":(real_dewpt(1)) with points pt 7 ps 1.4 lc rgb "white" notitle, \
         table using "month":(real_dewpt(1)) with points pt 6 ps 1.6 lw 2 lc rgb "#2ca02c" title open_title, \
         table using "month":"hmd" axes x1y2 with lines dt 2 lc rgb "#7f7f7f" title "hmd (right axis)"
} else {
    plot table using "month":"tmp" with linespoints lc rgb "#d62728" title "tmp", \
         table using "month":"dewpt" with lines lw 3 lc rgb "#2ca02c" notitle, \
         table using "month":(real_dewpt(0)) with points pt 7 ps 1.2 lc rgb "#2ca02c" title "dewpt", \
         table using "month":(real_dewpt(1)) with points pt 7 ps 1.4 lc rgb "white" notitle, \
         table using "month":(real_dewpt(1)) with points pt 6 ps 1.6 lw 2 lc rgb "#2ca02c" title open_title, \
         table using "month":"hmd" axes x1y2 with lines dt 2 lc rgb "#7f7f7f" title "hmd (right axis)"
}
