# Thin wrapper over the CMake presets.
#   make run [PROGRAM=name]   build (release) and start one program
#   make test                 build and run the whole test suite
#   make bench                build and run the benchmark (prints one table)
PROGRAM ?= countoff
PRESET ?= release
JOBS ?= $(shell nproc)

.PHONY: deps build run test bench clean

deps:
	@./scripts/install-deps.sh

build: deps
	cmake --preset $(PRESET)
	cmake --build --preset $(PRESET) -j $(JOBS)

run: build
	./build/$(PRESET)/bin/$(PROGRAM)

test: build
	ctest --preset $(PRESET) -j 8

bench: build
	./build/$(PRESET)/bin/bench $(BENCH_ARGS)

clean:
	rm -rf build
