# `make run` and `make test` do all the set-up on a fresh Debian 12 machine.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all setup configure build run race view test bench clean sanitize tsan fuzz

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

# One race on the demo data without the front end, started as `make run` starts the client;
# NIGHT=1, WET=1 and TRACK=<track id> choose the race's night, wet and track.
race: build
	CALDREVO_RACE=1 NIGHT='$(NIGHT)' WET='$(WET)' TRACK='$(TRACK)' scripts/run.sh $(BUILD)

# Shows the toolkit's demo screen in a window through the front-end system (Escape ends it);
# SCREEN names another description file of the GUI folder: Screens/DemoWeb.gui shows the demo web.
view: build
	scripts/view.sh $(BUILD) $(if $(SCREEN),'$(SCREEN)')

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

# Every benchmark runs; the status is a failure when any of them failed or crashed.
bench: build
	@status=0; for b in $(BUILD)/bench/*/bench_*; do [ -x "$$b" ] || continue; "$$b" || status=1; done; exit $$status

# Every test again under AddressSanitizer and UndefinedBehaviorSanitizer, leaks checked at each
# program's end; known reports of code that is not ours are suppressed in tests/lsan.supp.
# Sanitizer builds do not stop at warnings: the sanitizers make g++ warn falsely.
ASAN_BUILD ?= build-asan
# The client answers a failed allocation itself (the game's new handler), so the sanitizer's
# allocator must fail as the system's does rather than end the program.
SANITIZE_ENV = ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:check_initialization_order=1:allocator_may_return_null=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

sanitize: setup
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCALDREVO_SANITIZE=address \
	  -DCALDREVO_WERROR=OFF $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && $(SANITIZE_ENV) ctest --output-on-failure -j $(JOBS) --timeout 900

# The test programs that run threads, under ThreadSanitizer; explained false reports are
# suppressed in tests/tsan.supp.
TSAN_BUILD ?= build-tsan
TSAN_TESTS = test_host test_platform test_platform_files test_commlib test_db test_db_local test_db_online \
	test_db_server test_netplay test_netplay_login test_netplay_lobby test_graphics_driver test_gui_core test_gui_widgets test_gui_html test_shell test_game test_shell_records \
	test_race
empty :=
space := $(empty) $(empty)
TSAN_ENV = TSAN_OPTIONS=suppressions=$(CURDIR)/tests/tsan.supp:halt_on_error=0:second_deadlock_stack=1:allocator_may_return_null=1

tsan: setup
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCALDREVO_SANITIZE=thread \
	  -DCALDREVO_WERROR=OFF $(CMAKE_FLAGS)
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(TSAN_TESTS)
	cd $(TSAN_BUILD) && $(TSAN_ENV) ctest --output-on-failure -j $(JOBS) --timeout 900 \
	  -L '^($(subst $(space),|,$(TSAN_TESTS)))$$'

# The race packet dispatch under libFuzzer for FUZZ_SECONDS: built with clang, everything it
# runs instrumented and checked by AddressSanitizer and UndefinedBehaviorSanitizer.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60

fuzz: setup
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCALDREVO_FUZZ=ON \
	  -DCALDREVO_WERROR=OFF $(CMAKE_FLAGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target race_fuzz_dispatch
	mkdir -p $(FUZZ_BUILD)/corpus/race_dispatch
	$(FUZZ_BUILD)/tests/race/race_fuzz_dispatch -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	  $(FUZZ_BUILD)/corpus/race_dispatch

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)
