# Thin wrapper over the CMake presets.
#   make run [PROGRAM=name]   build (release) and start one program
#   make test                 build and run the whole test suite
PROGRAM ?= countoff
PRESET ?= release
JOBS ?= $(shell nproc)

.PHONY: deps build run test clean

deps:
	@./scripts/install-deps.sh

build: deps
	cmake --preset $(PRESET)
	cmake --build --preset $(PRESET) -j $(JOBS)

run: build
	./build/$(PRESET)/bin/$(PROGRAM)

test: build
	ctest --preset $(PRESET) -j 8

clean:
	rm -rf build
