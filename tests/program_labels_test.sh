#!/bin/sh
# Every test carries the label of a program, so that `ctest -L <program>` leaves none
# out, and each program's label finds tests.  Arguments: the build tree and the programs.
set -eu
build=$1
shift
any=$(echo "$@" | tr ' ' '|')
unlabelled=$(ctest --test-dir "$build" -N -LE "^($any)\$") || { echo "$unlabelled"; exit 1; }
printf '%s\n' "$unlabelled" | grep -qx 'Total Tests: 0' ||
    { echo "FAIL tests with no program's label:"; printf '%s\n' "$unlabelled" | grep 'Test *#'; exit 1; }
for program in "$@"; do
    listed=$(ctest --test-dir "$build" -N -L "^$program\$") || { echo "$listed"; exit 1; }
    printf '%s\n' "$listed" | grep -q 'Test *#' || { echo "FAIL no test labelled $program"; exit 1; }
done
echo "every test labelled with its programs"
