# Every station's monthly mean dew point, one small panel per station on a
# common scale, in the order of the table. It reads the table that
# report-table --tabs writes (twelve rows per station).
#   gnuplot -c network.gp TABLE STATIONS OUTPUT
# STATIONS is the number of stations in the table: stats cannot count the
# rows of a table that has none.
table = ARG1
stations = int(ARG2)

# A panel is named like the station's own picture: its report's file name
# without folder and extension, shortened from the left to fit the panel.
after_slash(s) = strstrt(s, "/") ? after_slash(s[strstrt(s, "/") + 1:]) : s
last_dot(s, at) = strstrt(s[at + 1:], ".") ? last_dot(s, at + strstrt(s[at + 1:], ".")) : at
stem(s) = last_dot(s, 0) > 1 ? s[1:last_dot(s, 0) - 1] : s
fitted(s, n) = strlen(s) > n ? "..." . s[strlen(s) - n + 4:] : s
station(report) = stem(after_slash(report))

set datafile separator tab
set datafile columnheaders
# The range of the dew points that are numbers (NaN is not).
low = 1e30
high = -1e30
if (stations > 0) {
    stats table using (v = column("dewpt"), (v == v && v < low) ? low = v : 0, \
                       (v == v && v > high) ? high = v : 0, 0) nooutput
}

columns = stations > 0 ? ceil(sqrt(stations)) : 1
rows = stations > 0 ? ceil(stations / real(columns)) : 1
width = stations > 16 ? 260 : 340
height = stations > 16 ? 190 : 240
set encoding utf8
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
set multiplot layout rows, columns title "Monthly mean dew point of every station"
do for [s = 0:stations - 1] {
    first = 12 * s
    stats table every ::first::first using (name = station(strcol("report")), \
        period = strcol("first_year") . " - " . strcol("last_year"), 0) nooutput
    set title fitted(name, width / 7 - 10) . " (" . period . ")"
    plot table every ::first::first + 11 using "month":"dewpt" with linespoints lw 2 lc rgb "#2ca02c" notitle
}
unset multiplot
