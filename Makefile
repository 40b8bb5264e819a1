# Thin wrapper over the CMake presets.
#   make run [PROGRAM=name]   build (release) and start one program
#   make test                 build and run the whole test suite, on the release build
#                             and again on the AddressSanitizer/UBSan build
#   make check PRESET=name    the suite on one build only (release or debug)
#   make bench                build and run the benchmark (prints one table)
#   make screens              capture each program's screen into docs/screens and README.md
PROGRAM ?= ballbox
PRESET ?= release
JOBS ?= $(shell nproc)
TEST_JOBS ?= 8

.PHONY: deps build run test check bench screens clean

deps:
	@./scripts/install-deps.sh

build: deps
	cmake --preset $(PRESET)
	cmake --build --preset $(PRESET) -j $(JOBS)

run: build
	./build/$(PRESET)/bin/$(PROGRAM)

check: build
	ctest --preset $(PRESET) -j $(TEST_JOBS)

test: deps
	$(MAKE) --no-print-directory check PRESET=release
	$(MAKE) --no-print-directory check PRESET=debug

bench: build
	./build/$(PRESET)/bin/bench $(BENCH_ARGS)

screens: deps
	./tools/update-screens.sh

clean:
	rm -rf build
