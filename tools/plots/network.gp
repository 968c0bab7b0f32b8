# Every station's monthly mean dew point. Up to 40 stations: one small panel
# per station on a common scale, in the order of the manifest, an open
# marker for a month that rests mostly on filled values. It reads the
# stations' own rows, which run-stations writes with tabs as ROWS/1.tsv,
# ROWS/2.tsv, ...: the table's columns, the panel's title (the station's id
# and period) and whether the month is mostly filled. More stations: one
# heat map, a line per station sorted by annual mean, from ROWS/heat.tsv
# (row, station, month, dewpt, filled; a blank line after each station),
# an open marker on a month that rests mostly on filled values.
#   gnuplot -c network.gp ROWS STATIONS OUTPUT
folder = ARG1
stations = int(ARG2)
file(s) = folder . "/" . s . ".tsv"
fitted(s, n) = strlen(s) > n ? "..." . s[strlen(s) - n + 4:] : s

set datafile separator tab
set datafile columnheaders
# The range of the dew points that are numbers (NaN is not).
low = 1e30
high = -1e30
do for [s = 1:stations] {
    stats file(s) using (v = column("dewpt"), (v == v && v < low) ? low = v : 0, \
                         (v == v && v > high) ? high = v : 0, 0) nooutput
}

most_panels = 40
set encoding utf8
if (stations > most_panels) {
    # One line of pixels or more per station; names while they can be read.
    line_height = stations > 400 ? 1 : (stations > 100 ? 3 : 12)
    set terminal pngcairo size 900, stations * line_height + 140 noenhanced font "sans,9"
    set output ARG3
    set datafile separator tab
    set title sprintf("Monthly mean dew point of %d stations, warmest annual mean at the top\n" . \
                      "(open marker: a month under 80 %% valid days)", stations)
    filled_row(f) = column("filled") == f ? column("row") : NaN
    set key off
    set xrange [0.5:12.5]
    set yrange [0.5:stations + 0.5]
    set xtics ("Jan" 1, "Feb" 2, "Mar" 3, "Apr" 4, "May" 5, "Jun" 6, \
               "Jul" 7, "Aug" 8, "Sep" 9, "Oct" 10, "Nov" 11, "Dec" 12)
    set cblabel "dewpt (°C)"
    set palette defined (0 "#313695", 0.25 "#74add1", 0.5 "#ffffbf", 0.75 "#f46d43", 1 "#a50026")
    set tics out
    if (stations <= 100) {
        plot folder . "/heat.tsv" using "month":"row":"dewpt":ytic(strcol("station")) \
             with image notitle, \
             folder . "/heat.tsv" using "month":(filled_row(1)) with points pt 6 ps 0.8 lc rgb "black" notitle
    } else {
        set ylabel "stations"
        set ytics 100
        plot folder . "/heat.tsv" using "month":"row":"dewpt" with image notitle, \
             folder . "/heat.tsv" using "month":(filled_row(1)) with points pt 6 ps 0.3 lc rgb "black" notitle
    }
    exit
}

columns = stations > 0 ? ceil(sqrt(stations)) : 1
rows = stations > 0 ? ceil(stations / real(columns)) : 1
width = stations > 16 ? 260 : 340
height = stations > 16 ? 190 : 240
set terminal pngcairo size columns * width, rows * height + 40 noenhanced font "sans,9"
set output ARG3

if (stations == 0) {
    unset border
    unset tics
    set label 1 "no station" at graph 0.5, 0.5 center
    set xrange [0:1]
    set yrange [0:1]
    plot NaN notitle
    exit
}
if (low <= high) {
    margin = (high - low) * 0.05 + 0.5
    set yrange [low - margin:high + margin]
}
set xrange [0.5:12.5]
set xtics ("J" 1, "F" 2, "M" 3, "A" 4, "M" 5, "J" 6, "J" 7, "A" 8, "S" 9, "O" 10, "N" 11, "D" 12)
set ylabel "dewpt (°C)" offset 1
set grid ytics
real_dewpt(f) = column("filled") == f ? column("dewpt") : NaN
set multiplot layout rows, columns \
    title "Monthly mean dew point of every station (open marker: a month under 80 % valid days)"
do for [s = 1:stations] {
    stats file(s) using (panel = strcol("panel"), 0) nooutput
    set title fitted(panel, width / 7)
    plot file(s) using "month":"dewpt" with lines lw 2 lc rgb "#2ca02c" notitle, \
         file(s) using "month":(real_dewpt(0)) with points pt 7 ps 0.8 lc rgb "#2ca02c" notitle, \
         file(s) using "month":(real_dewpt(1)) with points pt 7 ps 1.0 lc rgb "white" notitle, \
         file(s) using "month":(real_dewpt(1)) with points pt 6 ps 1.2 lw 1.5 lc rgb "#2ca02c" notitle
}
unset multiplot
