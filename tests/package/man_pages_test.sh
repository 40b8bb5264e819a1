#!/bin/sh
# Every manual page renders without a warning and has the sections a reader looks for.
set -u
status=0
for page in "$@"; do
    warnings=$(groff -man -t -ww -z "$page" 2>&1)
    if [ -n "$warnings" ]; then
        echo "FAIL $page: groff warns:"; echo "$warnings"; status=1
    fi
    for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS"; do
        if ! grep -q "^\.SH \"\{0,1\}$section" "$page"; then
            echo "FAIL $page: no $section section"; status=1
        fi
    done
done
# The eight programs' and the tracer's.
[ $# -eq 9 ] || { echo "FAIL expected 9 pages, got $#"; status=1; }
exit $status
