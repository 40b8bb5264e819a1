#!/bin/sh
# Takes every program's screen and recording again (docs/screens, docs/casts), splices
# the screens into README.md, and renders the recordings into the pictures there.
#
#   tools/pictures/update-casts.sh [PROGRAM...]
#
# A program that could not be taken keeps its old files; the script then still renders
# the rest and ends with a failure status.
set -eu
cd "$(dirname "$0")/../.."
status=0
CASTS_DIR=docs/casts ./tools/pictures/update-screens.sh "$@" || status=$?
./tools/pictures/render-casts.sh "$@" || status=1
exit "$status"
