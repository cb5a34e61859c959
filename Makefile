# `make run` and `make test` do all the set-up on a fresh Debian 12 machine.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all setup configure build run test bench clean

all: build

setup:
	@scripts/setup.sh

$(BUILD)/build.ninja: | setup
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

configure: setup $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Runs the client on the demo data through the launcher stand-in, as a player would.
run: build
	scripts/run.sh $(BUILD)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

# Every benchmark runs; the status is a failure when any of them failed or crashed.
bench: build
	@status=0; for b in $(BUILD)/bench/*/bench_*; do [ -x "$$b" ] || continue; "$$b" || status=1; done; exit $$status

clean:
	rm -rf $(BUILD)
