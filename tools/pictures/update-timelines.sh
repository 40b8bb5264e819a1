#!/bin/sh
# Takes each program's timeline again: runs it under strace with the keys of its
# recording into docs/timelines/<program>.json (Chrome trace events), then draws
# each JSON there into docs/timelines/<program>.svg with gnuplot.
#
#   tools/pictures/update-timelines.sh [PROGRAM...]
#
# Builds the tools with the release preset; BUILD_DIR=<dir> builds and runs them in
# a build tree of your own instead. A program that could not be taken keeps its old
# files; the script then still draws the rest and ends with a failure status.
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"

if [ -n "${BUILD_DIR:-}" ]; then
    cmake --build "$BUILD_DIR" --target capture_timelines plot_timeline
    bin="$BUILD_DIR/bin"
else
    cmake --preset release
    cmake --build --preset release --target capture_timelines plot_timeline
    bin=build/release/bin
fi

status=0
"$bin/capture_timelines" --out docs/timelines "$@" || status=$?

if [ $# -eq 0 ]; then
    set -- $(ls docs/timelines/*.json | sed 's|.*/||; s|\.json$||')
fi
for program in "$@"; do
    json=docs/timelines/$program.json
    svg=docs/timelines/$program.svg
    [ -f "$json" ] || { echo "$json: none to draw" >&2; status=1; continue; }
    if "$bin/plot_timeline" "$json" "$svg.new" | gnuplot; then
        mv "$svg.new" "$svg"
        echo "$program: $svg, $(wc -c < "$svg") bytes"
    else
        rm -f "$svg.new"
        status=1
    fi
done
exit "$status"
