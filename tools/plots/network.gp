# Every station's monthly mean dew point, one small panel per station on a
# common scale, in the order of the manifest. It reads the stations' own
# rows, which run-stations writes with tabs as ROWS/1.tsv, ROWS/2.tsv, ...:
# the table's columns and the panel's title (named like the station's own
# picture, with its period).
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
do for [s = 1:stations] {
    stats file(s) using (panel = strcol("panel"), 0) nooutput
    set title fitted(panel, width / 7)
    plot file(s) using "month":"dewpt" with linespoints lw 2 lc rgb "#2ca02c" notitle
}
unset multiplot
