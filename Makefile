# The two commands of the README, and a few more.
#   make demo    set up, build, run every plug-in on the bundled examples (demo-out/)
#   make test    set up, build, run the whole test suite
MAKEFLAGS += --no-print-directory
BUILD ?= build
PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all setup configure build demo test install bench clean

all: build

setup:
	@scripts/setup

configure: setup
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) $(BENCH_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Only what the demo runs: the command, the modules and the generated examples.
demo: configure
	@cmake --build $(BUILD) -j $(JOBS) --target demo_prerequisites
	@$(BUILD)/bin/corvena demo

test: build
	@ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure

install: build
	@cmake --install $(BUILD) --prefix $(PREFIX)

bench: BENCH_FLAGS = -DCORVENA_BENCHMARKS=ON
bench: build
	@scripts/bench $(BUILD)

clean:
	@rm -rf $(BUILD)
