# Every station's monthly mean dew point. Up to 40 stations: one small panel
# per station on a common scale, in the order of the manifest, an open
# marker for a month that rests mostly on filled values. It reads the
# stations' own rows, which run-stations writes with tabs as ROWS/1.tsv,
# ROWS/2.tsv, ...: the month, the report's quantities, dewpt and whether the
# month is mostly filled; numbers only. ROWS/labels.gp sets the texts as
# strings: each panel's title parts head[s] (name or id) and tail[s] (id and
# period), month_fill[s] (1: the report filled by month), and heat_head[r]
# and heat_tail[r], the name and "(id)" of the heat map's row r (its id and
# "" when the list has no name). More stations: one heat map, a
# line per station sorted by annual mean, from ROWS/heat.tsv (row, month,
# dewpt, filled; a blank line after each station), an open marker on a month
# that rests mostly on filled values.
#   gnuplot -c network.gp ROWS STATIONS OUTPUT FORMAT
# FORMAT is png, pdf or svg.
folder = ARG1
stations = int(ARG2)
file(s) = folder . "/" . s . ".tsv"
load folder . "/labels.gp"

# A title that fits `n` characters: the name shortened with an ellipsis
# before the id and period are; the whole cut at its end when even those
# do not fit.
cut(s, n) = strlen(s) <= n ? s : s[1:n - 1] . "…"
fitted(head, tail, n) = tail eq "" ? cut(head, n) : \
    (strlen(head) + 1 + strlen(tail) <= n ? head . " " . tail : \
     (strlen(tail) + 4 <= n ? head[1:n - strlen(tail) - 2] . "… " . tail : \
      cut(head . " " . tail, n)))
# Points at 72 to the inch in a PDF: the page is as big as the picture's pixels.
terminal(width, height, size) = \
    (ARG4 eq "pdf" ? sprintf("set terminal pdfcairo size %gin,%gin", width / 72.0, height / 72.0) : \
     ARG4 eq "svg" ? sprintf("set terminal svg size %d,%d dynamic background 'white'", width, height) : \
     sprintf("set terminal pngcairo size %d,%d", width, height)) . \
    sprintf(" noenhanced font 'sans,%d'", size)

months_filled = 0
do for [s = 1:stations] { months_filled = months_filled + month_fill[s] }
fill_note = months_filled == 0 ? "" : \
    (months_filled == stations ? "NoData values filled within each month" : \
     sprintf("NoData values filled within each month at %d of the stations", months_filled))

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
    eval terminal(900, stations * line_height + 160, 9)
    set output ARG3
    set title sprintf("Monthly mean dew point of %d stations, warmest annual mean at the top\n" . \
                      "(open marker: a month under 80 %% valid days)", stations) . \
              (fill_note eq "" ? "" : "\n" . fill_note)
    filled_row(f) = column("filled") == f ? column("row") : NaN
    set key off
    set xrange [0.5:12.5]
    set yrange [0.5:stations + 0.5]
    set xtics ("Jan" 1, "Feb" 2, "Mar" 3, "Apr" 4, "May" 5, "Jun" 6, \
               "Jul" 7, "Aug" 8, "Sep" 9, "Oct" 10, "Nov" 11, "Dec" 12)
    set cblabel "dew point (°C)"
    set palette defined (0 "#313695", 0.25 "#74add1", 0.5 "#ffffbf", 0.75 "#f46d43", 1 "#a50026")
    set tics out
    if (stations <= 100) {
        plot folder . "/heat.tsv" using "month":"row":"dewpt":ytic(fitted(heat_head[int(column("row"))], heat_tail[int(column("row"))], 36)) \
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
top = fill_note eq "" ? 40 : 56
eval terminal(columns * width, rows * height + top, 9)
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
set ylabel "dew point (°C)" offset 1
set grid ytics
real_dewpt(f) = column("filled") == f ? column("dewpt") : NaN
# Each panel owns its cell of the grid: its title, centred over the plot,
# which stands right of the cell's middle, fits the cell's width less the
# shift at 8 pixels a character (wide capitals at this size), so that it
# never runs into a neighbour.
set multiplot layout rows, columns \
    title "Monthly mean dew point of every station (open marker: a month under 80 % valid days)" . \
          (fill_note eq "" ? "" : "\n" . fill_note)
do for [s = 1:stations] {
    set title fitted(head[s], tail[s], int((width - 40) / 8)) noenhanced
    plot file(s) using "month":"dewpt" with lines lw 2 lc rgb "#2ca02c" notitle, \
         file(s) using "month":(real_dewpt(0)) with points pt 7 ps 0.8 lc rgb "#2ca02c" notitle, \
         file(s) using "month":(real_dewpt(1)) with points pt 7 ps 1.0 lc rgb "white" notitle, \
         file(s) using "month":(real_dewpt(1)) with points pt 6 ps 1.2 lw 1.5 lc rgb "#2ca02c" notitle
}
unset multiplot
