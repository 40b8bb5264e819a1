#!/bin/sh
# Takes every program's screen again into docs/screens/<program>.txt, then splices
# those files into README.md, each between its two markers:
#   <!-- screen:<program> -->  ...  <!-- /screen:<program> -->
#
#   tools/pictures/update-screens.sh [PROGRAM...]
#
# Builds capture_screens with the release preset; BUILD_DIR=<dir> builds and runs it
# in a build tree of your own instead. CASTS_DIR=<dir> writes each run's recording
# there too (tools/pictures/update-casts.sh does). Program names limit the capture; the splice
# always takes every file there is. A screen that could not be taken keeps its old
# file, and the script then ends with a failure status after splicing.
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"

if [ -n "${BUILD_DIR:-}" ]; then
    cmake --build "$BUILD_DIR" --target capture_screens
    bin="$BUILD_DIR/bin"
else
    cmake --preset release
    cmake --build --preset release --target capture_screens
    bin=build/release/bin
fi

status=0
"$bin/capture_screens" --out docs/screens ${CASTS_DIR:+--casts "$CASTS_DIR"} "$@" || status=$?

# A marker whose file is missing keeps the block it has.
tmp=$(mktemp README.md.XXXXXX)
if awk -v dir=docs/screens '
    skipping {
        if ($0 == "<!-- /screen:" name " -->") { print; skipping = 0 }
        next
    }
    /^<!-- screen:[A-Za-z0-9_]+ -->$/ {
        name = $0
        sub(/^<!-- screen:/, "", name)
        sub(/ -->$/, "", name)
        print
        file = dir "/" name ".txt"
        got = (getline line < file)
        if (got < 0)
            next
        print "```text"
        while (got > 0) {
            print line
            got = (getline line < file)
        }
        close(file)
        print "```"
        skipping = 1
        next
    }
    { print }
    END {
        if (skipping) {
            print "README.md: <!-- screen:" name " --> has no <!-- /screen:" name " -->" > "/dev/stderr"
            exit 1
        }
    }
' README.md > "$tmp"; then
    cat "$tmp" > README.md
    rm -f "$tmp"
else
    rm -f "$tmp"
    exit 1
fi
exit "$status"
