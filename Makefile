# Thin wrapper over the CMake presets.
#   make run [PROGRAM=name]   build (release) that one program alone and start it
#   make test                 build and run the whole test suite, on the release build
#                             and then on the AddressSanitizer/UBSan build (built while
#                             the release suite runs: scripts/test.sh)
#   make check PRESET=name    the suite on one build only (release or debug)
#   make install [PREFIX=dir] build (release) and install the programs and their manual
#                             pages under PREFIX (/usr/local); DESTDIR is honoured too
#   make package              build (release) the Debian package into build/package/
#   make stress [RUNS=n]      the suite n times (10) on PRESET beside one busy process per
#                             core, each test's failed runs counted; TESTS=regex for some only
#   make bench                build and run the benchmark (prints one table; the step
#                             intervals and their plot go to build/PRESET/bench-steps.*)
#   make screens              capture each program's screen into docs/screens and README.md
#   make casts                the same, and each program's recording into docs/casts, rendered
#                             into the animated pictures README.md shows (needs npm)
#   make timelines            each program's run under strace into docs/timelines: its signals,
#                             handlers and timer as Chrome trace events, drawn with gnuplot
#   make trace [PROGRAM=name] run that program at your terminal under the tracer; when it ends,
#                             its timeline in build/trace/<name>.txt, .json and .svg, and as text here
#   make browser-check        open each picture in headless Chromium and check it against
#                             its recording (needs npm and chromium)
PROGRAM ?= ballbox
PRESET ?= release
JOBS ?= $(shell nproc)
TEST_JOBS ?= 8
RUNS ?= 10
TRACE_DIR ?= build/trace
PREFIX ?= /usr/local

.PHONY: deps build run test check install package stress bench screens casts timelines trace trace-tools browser-check clean

deps:
	@./scripts/install-deps.sh

build: deps
	cmake --preset $(PRESET)
	cmake --build --preset $(PRESET) -j $(JOBS)

run: deps
	cmake --preset $(PRESET)
	cmake --build --preset $(PRESET) -j $(JOBS) --target $(PROGRAM)
	./build/$(PRESET)/bin/$(PROGRAM)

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

screens: deps
	./tools/update-screens.sh

casts: deps
	./tools/update-casts.sh

timelines: deps
	./tools/update-timelines.sh

# trace-tools builds; trace runs (the tests run it alone, make -o trace-tools trace).
trace: trace-tools
	./build/$(PRESET)/bin/tracer --out $(TRACE_DIR) $(PROGRAM)

trace-tools: deps
	cmake --preset $(PRESET)
	cmake --build --preset $(PRESET) -j $(JOBS) --target tracer $(PROGRAM)

browser-check: deps
	./tools/browser-check.sh

clean:
	rm -rf build
