# `make run` and `make test` do all the set-up on a fresh Debian 12 machine.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# The compiler cache serves every clone alike: paths inside the clone are hashed relative to it, and
# the working folder is kept out of the hash of objects with debug information, so a new clone (CI's)
# hits what an earlier one compiled, whatever folder either stands in.
export CCACHE_BASEDIR ?= $(CURDIR)
export CCACHE_NOHASHDIR ?= 1

.PHONY: all setup configure build run run2 race view test bench clean sanitize tsan fuzz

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

# A second client beside the one `make run` started, as the demo account "rival", from build/demo2.
run2: build
	scripts/run2.sh $(BUILD)

# One race on the demo data without the front end, started as `make run` starts the client;
# NIGHT=1, WET=1 and TRACK=<track id> choose the race's night, wet and track.
race: build
	CALDREVO_RACE=1 NIGHT='$(NIGHT)' WET='$(WET)' TRACK='$(TRACK)' scripts/run.sh $(BUILD)

# Shows the toolkit's demo screen in a window through the front-end system (Escape ends it);
# SCREEN names another description file of the GUI folder: Screens/DemoWeb.gui shows the demo web.
view: build
	scripts/view.sh $(BUILD) $(if $(SCREEN),'$(SCREEN)')

# A failed run ends with a summary of what each failed test reported (scripts/ctest-summary.py).
test: build
	cd $(BUILD) && { ctest --output-on-failure -j $(JOBS) --timeout 300 || \
	  { $(CURDIR)/scripts/ctest-summary.py Testing/Temporary/LastTest.log; exit 8; }; }

# Every benchmark program the build declares runs (bench/programs.txt: not one left in the build
# folder by a target since removed); the status is a failure when any of them failed or crashed,
# or when a benchmark reported an error (its data missing, ours and the peer disagreeing), which
# leaves the program's own status alone. Each program's results are kept in $(BUILD)/bench-results,
# named by an absolute path: the client's benchmarks run from inside its installation folder.
bench: build
	@mkdir -p $(BUILD)/bench-results; status=0; \
	for b in $$(cat $(BUILD)/bench/programs.txt); do [ -x "$$b" ] || continue; \
	  out=$(abspath $(BUILD))/bench-results/$$(basename "$$b").json; \
	  if ! "$$b" --benchmark_out="$$out" --benchmark_out_format=json; then echo "$$b failed"; status=1; \
	  elif grep -q '"error_occurred": true' "$$out"; then echo "$$b: a benchmark reported an error"; status=1; fi; \
	done; exit $$status

# Every test again under AddressSanitizer and UndefinedBehaviorSanitizer, leaks checked at each
# program's end; known reports of code that is not ours are suppressed in tests/lsan.supp. Smoke
# tests that failed with no sanitizer report run once more (scripts/ctest-retry-smoke.sh).
# Sanitizer builds do not stop at warnings: the sanitizers make g++ warn falsely.
ASAN_BUILD ?= build-asan
# The client answers a failed allocation itself (the game's new handler), so the sanitizer's
# allocator must fail as the system's does rather than end the program.
SANITIZE_ENV = ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:check_initialization_order=1:allocator_may_return_null=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

sanitize: setup
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCALDREVO_SANITIZE=address \
	  -DCALDREVO_WERROR=OFF -DCALDREVO_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && { $(SANITIZE_ENV) ctest --output-on-failure -j $(JOBS) --timeout 900 || \
	  $(SANITIZE_ENV) $(CURDIR)/scripts/ctest-retry-smoke.sh $(JOBS); }

# The test programs that start threads (their own, SDL's audio and window threads, the software
# driver's workers, Mesa's), or whose child programs do, under ThreadSanitizer; explained false
# reports are suppressed in tests/tsan.supp. Not in CI: run it after
# every merge of code that runs threads.
TSAN_BUILD ?= build-tsan
TSAN_TESTS = test_host test_platform test_platform_files test_platform_input test_platform_sound test_commlib \
	test_db test_db_local test_db_online test_db_server test_netplay test_netplay_login test_netplay_lobby \
	test_graphics test_graphics_driver test_graphics_gl test_graphics_smoke test_graphics_text test_imagelib \
	test_gui test_gui_core test_gui_widgets test_gui_html test_gui_fesystem test_gui_smoke \
	test_render test_render_sky test_track test_track_world test_cars test_audio test_catalog \
	test_shell test_shell_input test_shell_records test_game test_frontend test_race test_race_smoke \
	test_host_smoke test_render_smoke test_frontend_smoke test_online
empty :=
space := $(empty) $(empty)
TSAN_ENV = TSAN_OPTIONS=suppressions=$(CURDIR)/tests/tsan.supp:halt_on_error=0:second_deadlock_stack=1:allocator_may_return_null=1

tsan: setup
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCALDREVO_SANITIZE=thread \
	  -DCALDREVO_WERROR=OFF $(CMAKE_FLAGS)
	$(TSAN_ENV) cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(TSAN_TESTS)
	cd $(TSAN_BUILD) && $(TSAN_ENV) ctest --output-on-failure -j $(JOBS) --timeout 900 \
	  -L '^($(subst $(space),|,$(TSAN_TESTS)))$$'

# Every libFuzzer program of tests/*/fuzz (caldrevo_fuzz), built with clang, the whole tree
# instrumented and checked by AddressSanitizer and UndefinedBehaviorSanitizer, each run for
# FUZZ_SECONDS from a corpus seeded with the demo data (FUZZ_JOBS at a time); the run stops at the
# first failure and prints the input saved and the command that repeats it (scripts/fuzz.sh).
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 30
FUZZ_JOBS ?= $(JOBS)

fuzz: setup
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCALDREVO_FUZZ=ON \
	  -DCALDREVO_WERROR=OFF $(CMAKE_FLAGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_all
	scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_JOBS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)
