#!/bin/sh
# Renders every recording docs/casts/<program>.cast into the animated picture
# docs/casts/<program>.svg that README.md shows, with svg-term-cli (pinned in
# tools/pictures/package.json and its lock file; installed here with npm ci).
#
#   tools/pictures/render-casts.sh [PROGRAM...]
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"

. tools/pictures/npm-tools.sh
npm_tools

if [ $# -eq 0 ]; then
    set -- $(ls docs/casts/*.cast | sed 's|.*/||; s|\.cast$||')
fi

limit=1048576
status=0
for program in "$@"; do
    cast=docs/casts/$program.cast
    svg=docs/casts/$program.svg
    # No cursor: the programs hide it or park it in a corner, and a block there would
    # only distract from what moves.
    tools/pictures/node_modules/.bin/svg-term --in "$cast" --out "$svg.new" --no-cursor
    size=$(wc -c < "$svg.new")
    if [ "$size" -ge "$limit" ]; then
        echo "$svg: $size bytes, over the limit of $limit" >&2
        rm -f "$svg.new"
        status=1
        continue
    fi
    mv "$svg.new" "$svg"
    echo "$program: $svg, $size bytes"
done
exit $status
