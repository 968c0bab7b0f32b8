# One station's monthly means: the dew point with the temperatures, and the
# humidity on the right-hand axis, titled with the station's name or id and
# its period; an open dew point marker for a month that rests mostly on
# filled values.
#   gnuplot -c station.gp ROWS LABELS PROGRAM OUTPUT FORMAT
# ROWS holds the station's rows, written by run-stations with tabs: the
# month, the report's quantities, dewpt and whether the month is mostly
# filled (1) or not (0); numbers only, so that no byte of a name can reach
# gnuplot's reading of data. LABELS sets the title's parts as strings
# (head, tail) and month_fill (1 when the report filled by month).
# PROGRAM is mirel or dew; FORMAT png, pdf or svg.
table = ARG1
load ARG2

# A title that fits `n` characters: the name shortened with an ellipsis
# before the id and period are; the whole cut at its end when even those
# do not fit.
cut(s, n) = strlen(s) <= n ? s : s[1:n - 1] . "…"
fitted(head, tail, n) = strlen(head) + 1 + strlen(tail) <= n ? head . " " . tail : \
    (strlen(tail) + 4 <= n ? head[1:n - strlen(tail) - 2] . "… " . tail : \
     cut(head . " " . tail, n))

set encoding utf8
width = 800
height = 480
# Points at 72 to the inch in a PDF: the page is as big as the picture's pixels.
eval (ARG5 eq "pdf" ? sprintf("set terminal pdfcairo size %gin,%gin", width / 72.0, height / 72.0) : \
      ARG5 eq "svg" ? sprintf("set terminal svg size %d,%d dynamic background 'white'", width, height) : \
      sprintf("set terminal pngcairo size %d,%d", width, height)) . " noenhanced font 'sans,10'"
set output ARG4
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
set key outside bottom center horizontal maxrows 3 samplen 2 spacing 1.1

# 9 pixels a character of the title's font, for wide capitals, and room
# for the plot's shift right of the picture's middle.
heading = fitted(head, tail, int((width - 40) / 9))
set title heading . (month_fill ? "\nNoData values filled within each month" : "") noenhanced

# A report of no full year has NaN everywhere: an empty frame, not an error.
numbers = 0
stats table using (v = column("dewpt"), (v == v) ? numbers = numbers + 1 : 0, 0) nooutput
if (numbers == 0) {
    set yrange [0:1]
    set label 1 "no monthly means (NaN)" at graph 0.5, 0.5 center
}

# The dew point's markers: open where the month's mean rests on fewer than
# 80 % valid days of a quantity (its NoData days filled), full elsewhere.
real_dewpt(f) = column("filled") == f ? column("dewpt") : NaN
open_title = "dew point, month under 80 % valid days"
if (ARG3 eq "mirel") {
    plot table using "month":"tmp_max" with linespoints lc rgb "#d62728" title "max temperature (°C)", \
         table using "month":"tmp_min" with linespoints lc rgb "#1f77b4" title "min temperature (°C)", \
         table using "month":"dewpt" with lines lw 3 lc rgb "#2ca02c" notitle, \
         table using "month":(real_dewpt(0)) with points pt 7 ps 1.2 lc rgb "#2ca02c" title "dew point (°C)", \
         table using "month":(real_dewpt(1)) with points pt 7 ps 1.4 lc rgb "white" notitle, \
         table using "month":(real_dewpt(1)) with points pt 6 ps 1.6 lw 2 lc rgb "#2ca02c" title open_title, \
         table using "month":"hmd" axes x1y2 with lines dt 2 lc rgb "#7f7f7f" title "relative humidity (%, right axis)"
} else {
    plot table using "month":"tmp" with linespoints lc rgb "#d62728" title "mean temperature (°C)", \
         table using "month":"dewpt" with lines lw 3 lc rgb "#2ca02c" notitle, \
         table using "month":(real_dewpt(0)) with points pt 7 ps 1.2 lc rgb "#2ca02c" title "dew point (°C)", \
         table using "month":(real_dewpt(1)) with points pt 7 ps 1.4 lc rgb "white" notitle, \
         table using "month":(real_dewpt(1)) with points pt 6 ps 1.6 lw 2 lc rgb "#2ca02c" title open_title, \
         table using "month":"hmd" axes x1y2 with lines dt 2 lc rgb "#7f7f7f" title "relative humidity (%, right axis)"
}
