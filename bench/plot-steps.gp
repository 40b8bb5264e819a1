# The step intervals the benchmark measured (bench --steps FILE), one box per run and
# moving axis, idle on the left of each pair and busy on the right, over its nominal
# period (the short black line). The box holds the middle half of the intervals, the
# whiskers 99 of 100; a cross marks the longest. Log scale: the periods go from 1 ms to 500 ms. Steps
# that came in one read of the terminal have an interval of 0 and show on no log scale.
#   gnuplot -e "data='FILE'; out='OUT.svg'; busy=1" bench/plot-steps.gp
set terminal svg size 980,560 dynamic noenhanced font "sans,11" background "white"
set output out
set logscale y
set ylabel "interval between steps (ms)"
set yrange [0.3:2000]
set xrange [0.3:*]
set grid ytics mytics lc rgb "#dddddd"
set xtics rotate by -35 left nomirror font ",10"
set bmargin 8
set key top left
set style fill solid 0.35 border
# One box per series (the factor, column 1), placed at 1, 2, ... from the given x.
set style boxplot nooutliers fraction 0.99 labels off
set boxwidth 0.32
series = data.".series"
stats series using 1 nooutput
set xrange [0.4:STATS_max + 0.6]
# A run without load (bench --no-load, busy=0) has no busy intervals, and a
# boxplot of none ends gnuplot: that box is left out then.
busy_box = busy ? \
    'data using (1 + 0.18):($2 == 1 ? $3 : NaN):(0.32):1 with boxplot lc rgb "#d0602a" title "one busy process per core",' : ''
plot data using (1 - 0.18):($2 == 0 ? $3 : NaN):(0.32):1 with boxplot lc rgb "#2a7ab0" title "idle", \
     @busy_box \
     series using 1:(NaN):xtic(5) notitle, \
     series using ($1 - 0.45):2:(0.9):(0) with vectors nohead lc rgb "black" lw 2 title "nominal period", \
     series using ($1 - 0.18):($3 > 0 ? $3 : NaN) with points pt 2 ps 0.8 lc rgb "#2a7ab0" title "longest", \
     series using ($1 + 0.18):($4 > 0 ? $4 : NaN) with points pt 2 ps 0.8 lc rgb "#d0602a" notitle
