#!/bin/sh
# Draws the step intervals of one benchmark run (bench --steps FILE) as an SVG.
#   bench/plot-steps.sh FILE OUT.svg
set -eu
[ $# -eq 2 ] || { echo "usage: bench/plot-steps.sh FILE OUT.svg" >&2; exit 2; }
# bench empties both files as it starts and fills them only at its end: an
# empty one is a run that did not finish, not a picture to draw.
for f in "$1" "$1.series"; do
    [ -s "$f" ] || { echo "bench/plot-steps.sh: $f: no steps (did bench --steps finish?)" >&2; exit 1; }
done
# Whether the run measured under load too (not with --no-load).
busy=$(awk '!/^#/ && $2 == 1 { print 1; exit }' "$1")
exec gnuplot -e "data='$1'; out='$2'; busy=${busy:-0}" "$(dirname "$0")/plot-steps.gp"
