# The two commands of the README, and a few more.
#   make demo    set up, build, run every plug-in on the bundled examples (demo-out/)
#   make test    set up, build, run the whole test suite
MAKEFLAGS += --no-print-directory
BUILD ?= build
PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all setup setup-demo configure build demo test install bench clean

all: build

setup:
	@scripts/setup

# Only the packages the command and the demo need: no clang, chromium, hyperfine or npm.
setup-demo:
	@scripts/setup demo

configure: setup
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) $(BENCH_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Only what the demo runs: the command, the modules and the generated examples, on the packages
# they need.
demo: setup-demo
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target demo_prerequisites
	@$(BUILD)/bin/corvena demo

# The skipped tests are named after the run, each with its reason.
test: build
	@status=0; ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure --output-junit Testing/junit.xml || status=$$?; \
	  scripts/skipped-tests $(BUILD)/Testing/junit.xml; exit $$status

install: build
	@cmake --install $(BUILD) --prefix $(PREFIX)

bench: BENCH_FLAGS = -DCORVENA_BENCHMARKS=ON
bench: build
	@scripts/bench $(BUILD)

clean:
	@rm -rf $(BUILD)
