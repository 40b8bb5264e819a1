#!/bin/sh
# The whole test suite (make test): on the release build, then on the debug
# build with AddressSanitizer and UndefinedBehaviorSanitizer. The debug build
# is compiled while the release suite runs, whose tests mostly wait for the
# programs: the whole run is shorter, and the release suite meets a busy
# machine, as every test must bear anyway (make stress checks that).
#
# Environment: JOBS (compile jobs, default one per core), TEST_JOBS (ctest -j, 8).
set -eu
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
test_jobs=${TEST_JOBS:-8}

cmake --preset release
cmake --build --preset release -j "$jobs"
cmake --preset debug

log=build/debug-build.log
cmake --build --preset debug -j "$jobs" >"$log" 2>&1 &
building=$!
suite=0
ctest --preset release -j "$test_jobs" || suite=$?
built=0
wait "$building" || built=$?
if [ "$built" -ne 0 ]; then
    cat "$log"
    echo "test: the debug build failed" >&2
    exit "$built"
fi
[ "$suite" -eq 0 ] || exit "$suite"
ctest --preset debug -j "$test_jobs"
