# Thin wrapper over the CMake presets.
#   make                      this list
#   make run [PROGRAM=name]   build (release) that one program alone and start it from
#                             build/release/bin/, saying first how it is left (at a
#                             terminal it waits for Enter); BUILD_DIR=dir as for trace
#   make test                 build and run the whole test suite, on the release build
#                             and then on the AddressSanitizer/UBSan build (built while
#                             the release suite runs: scripts/test.sh); JOBS=n compile
#                             jobs (one per core), TEST_JOBS=n tests at once (8); a
#                             summary per build, the whole text in build/*.log
#   make check PRESET=name    the suite on one build only (release or debug)
#   make build PRESET=name    build everything of one preset into build/PRESET/
#   make deps                 install the Debian packages the build needs (as root;
#                             otherwise print the apt-get line): scripts/install-deps.sh
#   make install [PREFIX=dir] build (release) and install the programs, the tracer
#                             (signal-tracer) and their manual pages under PREFIX
#                             (/usr/local); DESTDIR is honoured too
#   make package              build (release) the Debian package into build/package/
#   make stress [RUNS=n]      the suite n times (10) on PRESET beside one busy process per
#                             core, each test's failed runs counted; TESTS=regex for some only
#   make bench                build and run the benchmarks (prints their tables; the step
#                             intervals and their plot go to build/PRESET/bench-steps.*):
#                             the programs', then the tracer's at length (TRACER_BENCH_ARGS)
#   make screens              capture each program's screen into docs/screens and README.md
#   make casts                the same, and each program's recording into docs/casts, rendered
#                             into the animated pictures README.md shows (needs npm)
#   make timelines            each program's run under strace into docs/timelines: its signals,
#                             handlers and timer as Chrome trace events, drawn with gnuplot
#   make trace [PROGRAM=name] run that program at your terminal under the tracer; when it ends,
#                             its timeline in build/trace/<name>.txt, .json and .svg, and as text
#                             here (a long one's start and end); it ends with the program's
#                             status; BUILD_DIR=dir takes the tracer and program from another
#                             build; TRACE_ARGS="--from 30 --to 31" draws that stretch of a
#                             long run in detail, and prints its text
#   make browser-check        open each picture in headless Chromium and check it against
#                             its recording (needs npm and chromium)
#   make clean                remove build/
PROGRAM ?= ballbox
PRESET ?= release
JOBS ?= $(shell nproc)
TEST_JOBS ?= 8
RUNS ?= 10
TRACE_DIR ?= build/trace
PREFIX ?= /usr/local
# The build make trace takes its tracer and program from: the preset's, or a
# folder configured with cmake -S . -B dir.
BUILD_DIR ?= build/$(PRESET)
# Only the preset's folder is configured before a build of BUILD_DIR; another is
# configured already.
configure = $(if $(filter build/$(PRESET),$(BUILD_DIR)),cmake --preset $(PRESET) &&)

# The eight programs, from the one list in CMakeLists.txt (SUITE_PROGRAMS).
programs := $(notdir $(shell awk '/^set\(SUITE_PROGRAMS$$/ { on = 1; next } \
    on { end = sub(/\).*/, ""); print; if (end) exit }' CMakeLists.txt))
ifneq ($(filter run,$(MAKECMDGOALS)),)
ifeq ($(filter $(PROGRAM),$(programs)),)
$(error make run: there is no program "$(PROGRAM)"; the programs are $(programs))
endif
endif

# How each program is left, said before make run starts it.
leave_countoff = it ends by itself after 5.5 s; the interrupt key (^C) ends it sooner
leave_ballbox = Q quits (F2 acts as Q); the interrupt and quit keys (^C, ^\) do nothing
leave_marquee = Q quits (F2 acts as Q); so do the interrupt and quit keys (^C, ^\)
leave_marquee_sigio = $(leave_marquee)
leave_marquee_queued = $(leave_marquee)
leave_intmask = the quit key (^\) ends it; the interrupt key (^C) runs its handler once, a second one ends it
leave_typeback = a message that begins with quit ends it
leave_userlist = it lists the logged-in users and ends

.PHONY: help deps build run run-program test check install package stress bench screens casts timelines trace trace-tools browser-check clean

# The header above, without its first line.
help:
	@awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' $(firstword $(MAKEFILE_LIST))

deps:
	@./scripts/install-deps.sh

build: deps
	cmake --preset $(PRESET)
	cmake --build --preset $(PRESET) -j $(JOBS)

# run-program builds, run runs (its tests run it alone: make -o run-program run
# BUILD_DIR=...). The program hides what is on the screen as it starts, so at a
# terminal the way out is read before: it waits for Enter, but only where all
# three of its streams are the terminal, never in a script or CI.
run: run-program
	@echo '$(PROGRAM): $(or $(leave_$(PROGRAM)),how it is left is in its manual page)' >&2
	@if [ -t 0 ] && [ -t 1 ] && [ -t 2 ]; then printf 'Press Enter to start it. ' >&2; read -r _ || echo >&2; fi
	$(BUILD_DIR)/bin/$(PROGRAM)

run-program: deps
	$(configure) cmake --build $(BUILD_DIR) -j $(JOBS) --target $(PROGRAM)

check: build
	ctest --preset $(PRESET) -j $(TEST_JOBS)

test: deps
	JOBS=$(JOBS) TEST_JOBS=$(TEST_JOBS) ./scripts/test.sh

install:
	$(MAKE) --no-print-directory build PRESET=release
	DESTDIR="$(DESTDIR)" cmake --install build/release --prefix "$(PREFIX)"

package:
	$(MAKE) --no-print-directory build PRESET=release
	cd build/release && cpack -G DEB -B "$(CURDIR)/build/package"
	@ls "$(CURDIR)"/build/package/*.deb

stress: build
	JOBS=$(TEST_JOBS) ./scripts/stress.sh $(RUNS) $(PRESET)

bench: build
	./build/$(PRESET)/bin/bench --steps build/$(PRESET)/bench-steps.dat $(BENCH_ARGS)
	./bench/plot-steps.sh build/$(PRESET)/bench-steps.dat build/$(PRESET)/bench-steps.svg
	./build/$(PRESET)/bin/tracer_bench $(TRACER_BENCH_ARGS)

screens: deps
	./tools/pictures/update-screens.sh

casts: deps
	./tools/pictures/update-casts.sh

timelines: deps
	./tools/pictures/update-timelines.sh

# trace-tools builds; trace runs (the tests run it alone, from the build they belong
# to: make -o trace-tools trace BUILD_DIR=...).
trace: trace-tools
	$(BUILD_DIR)/bin/signal-tracer --out $(TRACE_DIR) $(TRACE_ARGS) $(PROGRAM)

trace-tools: deps
	$(configure) cmake --build $(BUILD_DIR) -j $(JOBS) --target signal-tracer $(PROGRAM)

browser-check: deps
	./tools/pictures/browser-check.sh

clean:
	rm -rf build
