#!/usr/bin/env bash
# The suite again and again on a machine kept busy: one spinning process per
# core beside it, so that every timing test meets the late wake-ups a loaded
# machine gives. Prints each run's result and, at the end, how many runs each
# failing test failed in. A timing test is worth trusting once it stays green here.
#
#   scripts/stress.sh [RUNS] [PRESET]     (make stress RUNS=20 PRESET=debug)
#
# Environment: TESTS (a ctest -R pattern: stress only those), JOBS (ctest -j,
# the suite's own 8 by default), BUSY (spinning processes, default one per core).
# The preset must be built (make build PRESET=...). Each failed run's ctest
# output is kept in the log folder the summary names.
set -u

runs=${1:-10}
preset=${2:-release}
jobs=${JOBS:-8}
busy=${BUSY:-$(nproc)}
build=build/$preset

cd "$(dirname "$0")/.."
if [ ! -d "$build" ]; then
    echo "stress: $build is not built; run make build PRESET=$preset first" >&2
    exit 2
fi

logs=$(mktemp -d "${TMPDIR:-/tmp}/stress-$preset.XXXXXX")
spinners=()
stop_spinners() {
    for pid in "${spinners[@]}"; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
}
trap stop_spinners EXIT
trap 'exit 130' INT TERM
for _ in $(seq "$busy"); do
    sh -c 'while :; do :; done' &
    spinners+=($!)
done

ctest_args=(--test-dir "$build" -j "$jobs" --output-on-failure)
[ -n "${TESTS:-}" ] && ctest_args+=(-R "$TESTS")

green=0
: >"$logs/failures"
for run in $(seq "$runs"); do
    started=$(date +%s)
    if ctest "${ctest_args[@]}" >"$logs/run$run.log" 2>&1; then
        green=$((green + 1))
        rm -f "$logs/run$run.log"
        echo "run $run/$runs: green ($(( $(date +%s) - started )) s)"
    else
        # ctest names each failed test here, as "number:name".
        failed=$build/Testing/Temporary/LastTestsFailed.log
        names=$(cut -d: -f2- "$failed" 2>/dev/null)
        [ -n "$names" ] || names="(ctest itself failed; see run$run.log)"
        printf '%s\n' "$names" >>"$logs/failures"
        echo "run $run/$runs: FAILED ($(( $(date +%s) - started )) s): $(printf '%s ' $names)"
    fi
done

echo
echo "$green of $runs runs green ($preset, ctest -j $jobs, $busy busy processes)"
if [ -s "$logs/failures" ]; then
    echo "runs failed, per test (logs in $logs):"
    sort "$logs/failures" | uniq -c | sort -rn
else
    rm -rf "$logs"
fi
[ "$green" -eq "$runs" ]
