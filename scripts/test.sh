#!/bin/sh
# The whole test suite (make test): on the release build, then on the debug
# build with AddressSanitizer and UndefinedBehaviorSanitizer. The debug build
# is compiled while the release suite runs, whose tests mostly wait for the
# programs: the whole run is shorter, and the release suite meets a busy
# machine, as every test must bear anyway (make stress checks that).
#
# What the builds and ctest say goes into logs in build/, whose names it prints;
# here a line for each step, progress, a failure's whole text and each suite's
# summary (scripts/suite.sh).
#
# Environment: JOBS (compile jobs, default one per core), TEST_JOBS (ctest -j, 8).
set -eu
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
test_jobs=${TEST_JOBS:-8}
live=0
[ -t 1 ] && live=1
mkdir -p build

# build PRESET: configures and builds it, what they say into build/PRESET-build.log,
# its steps counted on the line at a terminal; ends with their status.
build() {
    status_file=$(mktemp)
    { { cmake --preset "$1" && cmake --build --preset "$1" -j "$jobs"; } 2>&1 &&
        echo 0 >"$status_file" || echo $? >"$status_file"; } |
        awk -v name="$1" -v logfile="build/$1-build.log" -v live="$live" '
            { print > logfile; fflush(logfile) }
            live && /^\[[0-9]+\/[0-9]+\] / {
                split(substr($1, 2, length($1) - 2), step, "/")
                printf "\r\033[K%s: building, %d of %d steps", name, step[1], step[2]
                fflush()
                shown = 1
            }
            END { if (shown) printf "\r\033[K" }'
    status=$(cat "$status_file")
    rm -f "$status_file"
    return "$status"
}

# failed PRESET: what its build said that failed, in full: from ninja's first
# failed step on, or all of it when it stopped before building (configuring).
failed() {
    log=build/$1-build.log
    if grep -q '^FAILED: ' "$log"; then
        sed -n '/^FAILED: /,$p' "$log"
    else
        cat "$log"
    fi
    echo "test: $1: the build failed; its whole log: $log"
}

echo "test: release: configuring and building (log: build/release-build.log)"
build release || { failed release; exit 1; }

echo "test: debug: building while the release suite runs (log: build/debug-build.log)"
build debug >/dev/null 2>&1 &
building=$!
suite=0
./scripts/suite.sh release build/release build/release-test.log -j "$test_jobs" || suite=$?
wait "$building" || { failed debug; exit 1; }
if [ "$suite" -ne 0 ]; then
    echo "test: debug: its suite not run, as the release suite failed"
    exit "$suite"
fi
./scripts/suite.sh debug build/debug build/debug-test.log -j "$test_jobs"
