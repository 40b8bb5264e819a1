#!/bin/sh
# Draws the step intervals of one benchmark run (bench --steps FILE) as an SVG.
#   bench/plot-steps.sh FILE OUT.svg
set -eu
[ $# -eq 2 ] || { echo "usage: bench/plot-steps.sh FILE OUT.svg" >&2; exit 2; }
exec gnuplot -e "data='$1'; out='$2'" "$(dirname "$0")/plot-steps.gp"
