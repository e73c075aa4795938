# Corvalinth: the everyday commands. Each one installs what is missing first.
BUILD      ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS       ?= $(shell nproc)
CTEST_ARGS ?=

# A virtual X server for what needs one. Looked up when a recipe runs, not when make starts: on a
# fresh machine scripts/setup.sh installs xvfb-run during this very make. -noreset: by default the X
# server resets whenever its last client goes, and a display test that connects meanwhile (the next one
# CTest starts, or the next run of a test in one program) finds no display.
XVFB_RUN := xvfb-run -a -s "-screen 0 1920x1080x24 -noreset"
UNDER_X = $(if $(shell command -v xvfb-run 2>/dev/null),$(XVFB_RUN))

.PHONY: all setup configure build run demo test e2e tour-asan windows bench bench-busy asan tsan fuzz clean \
  format format-check

all: build

# The package set setup installs: everything the tests need, or for make run the game's own set
# (see scripts/setup.sh).
SETUP_SET ?= test
setup:
	@bash scripts/setup.sh $(SETUP_SET)

configure: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(WERROR) $(EXTRA_CMAKE) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

demo: build
	$(abspath $(BUILD))/grevel-demo

# Without a display (no DISPLAY or WAYLAND_DISPLAY: a server, a container, a remote shell) the game
# starts on a virtual X server, and says which, so xdotool or a screenshot tool can reach its window
# from another shell; Ctrl-C ends both. It builds the game alone: the tests and benchmarks, more than
# half of the tree, wait for make build or make test, and so do the packages only they need.
run: SETUP_SET := game
run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target corvalinth
	@game=$(abspath $(BUILD))/corvalinth; \
	if [ -z "$$DISPLAY$$WAYLAND_DISPLAY" ] && command -v xvfb-run >/dev/null; then \
	  echo "make run: no display here, so the game runs on a virtual X server (Xvfb); Ctrl-C ends it"; \
	  exec $(XVFB_RUN) sh -c 'echo "make run: DISPLAY=$$DISPLAY XAUTHORITY=$$XAUTHORITY"; exec "$$0"' "$$game"; \
	fi; \
	echo "$$game"; exec "$$game"

# The engine cross-built for 64-bit Windows with mingw-w64 into $(BUILD_WIN): the base library,
# grevel with the Win32 shell, grevel-demo.exe and the shell's smoke program, which `make test`
# runs under wine (CTest label wine).
BUILD_WIN ?= build-win
windows: setup
	@cmake -S . -B $(BUILD_WIN) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake $(WERROR) >/dev/null
	@cmake --build $(BUILD_WIN) -j $(JOBS)

# The tests (and CI, which runs them) build with warnings as errors.
test: WERROR := -DCORV_WERROR=ON
test: format-check build windows
	cd $(BUILD) && $(UNDER_X) ctest --output-on-failure --timeout 600 -j $(JOBS) $(CTEST_ARGS)

# The game end to end: each test starts its own X server (Xvfb) and the game on it; pictures of
# each stage land in $(BUILD)/e2e/<test>/.
e2e: WERROR := -DCORV_WERROR=ON
e2e: build
	cd $(BUILD) && ctest --output-on-failure --timeout 600 -j $(JOBS) -L e2e $(CTEST_ARGS)

# Benchmarks, each binary pinned to BENCH_CORE (empty: the least busy core; none: not pinned),
# with BENCH_ARGS passed on (e.g. BENCH_ARGS="--benchmark_filter=BM_Brawl800 --benchmark_repetitions=3";
# quote a filter with | or ( in it: BENCH_ARGS="'--benchmark_filter=BM_(Brawl|Move)'"), under Xvfb
# when it is there (the shell's benchmark needs an X server).
# `bench` writes $(BUILD)/bench/results.json; `bench-busy` runs the same with every other core
# spinning, writes results-busy.json and prints both runs side by side. See bench/README.md.
BENCH_CORE ?=
BENCH_ARGS ?=
bench: configure
	@cmake --build $(BUILD) -j $(JOBS) --target benches
	@$(UNDER_X) bash bench/run.sh $(BUILD) "$(BENCH_CORE)" $(BUILD)/bench/results.json $(BENCH_ARGS)

bench-busy: configure
	@cmake --build $(BUILD) -j $(JOBS) --target benches
	@core="$(BENCH_CORE)"; [ -n "$$core" ] || core=$$(bash bench/busy.sh quietest); \
	  bash bench/busy.sh run $$core -- $(UNDER_X) bash bench/run.sh $(BUILD) $$core \
	    $(BUILD)/bench/results-busy.json $(BENCH_ARGS)
	@[ ! -f $(BUILD)/bench/results.json ] || \
	  $(BUILD)/corv_bench_results --compare $(BUILD)/bench/results.json $(BUILD)/bench/results-busy.json

# Sanitizer builds run the unit tests. They keep warnings as warnings: the sanitizers bring
# warnings of their own (GCC's -Wtsan) that say nothing about our code. Their programs run many times
# slower than the optimised build's, and slower still on a busy machine: the tests' waits there are
# SAN_TIME_SCALE times as long (CORV_TEST_TIME_SCALE, tests/timescale.h; the tour's CORV_E2E_TIME_SCALE).
# The WebRTC stack (GLib, GStreamer) is not instrumented: its own internals are suppressed
# (cmake/lsan-gst.supp, cmake/tsan-gst.supp); our code is not. The undefined-behaviour checker
# fails the test at its first report: by default it prints and goes on, and CTest never shows a
# passing test's output.
SAN_TIME_SCALE ?= 8
asan:
	@mkdir -p build-asan && cat cmake/lsan.supp cmake/lsan-gst.supp > build-asan/lsan-all.supp
	@LSAN_OPTIONS=suppressions=$(CURDIR)/build-asan/lsan-all.supp \
	  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1 $$UBSAN_OPTIONS" CORV_TEST_TIME_SCALE=$(SAN_TIME_SCALE) \
	  $(MAKE) --no-print-directory test BUILD=build-asan BUILD_TYPE=Debug CTEST_ARGS="-L unit" \
	  EXTRA_CMAKE=-DCORV_SANITIZE=address,undefined WERROR=-DCORV_WERROR=OFF
# The tour of the whole game (tests/e2e/tour_e2e_test.cpp) with the program built under the address
# and undefined-behaviour sanitizers, in the asan build's tree: only the program, the save writer and
# the e2e tests are built. The debug build is slow, so every wait is SAN_TIME_SCALE times as long. Any report
# fails the tour; its pictures land in build-asan/e2e/tour/.
tour-asan: setup
	@mkdir -p build-asan && cat cmake/lsan.supp cmake/lsan-gst.supp > build-asan/lsan-all.supp
	@cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCORV_SANITIZE=address,undefined \
	  -DCORV_WERROR=OFF >/dev/null
	@cmake --build build-asan -j $(JOBS) --target corvalinth corv_savegen test_tests_e2e__e2e
	cd build-asan && LSAN_OPTIONS=suppressions=$(CURDIR)/build-asan/lsan-all.supp \
	  UBSAN_OPTIONS=print_stacktrace=1 CORV_E2E_TIME_SCALE=$(SAN_TIME_SCALE) ./test_tests_e2e__e2e --gtest_filter='Tour.*'
tsan:
	@TSAN_OPTIONS="suppressions=$(CURDIR)/cmake/tsan-gst.supp $$TSAN_OPTIONS" CORV_TEST_TIME_SCALE=$(SAN_TIME_SCALE) \
	  $(MAKE) --no-print-directory test BUILD=build-tsan BUILD_TYPE=Debug CTEST_ARGS="-L unit" \
	  EXTRA_CMAKE=-DCORV_SANITIZE=thread WERROR=-DCORV_WERROR=OFF

# Fuzz targets, built with clang 16 and libFuzzer into build-fuzz/fuzz/, and their seed corpora,
# written by the game's own writers into build-fuzz/seeds/<name>/. Run one with scripts/fuzz.sh,
# e.g. `scripts/fuzz.sh image 600`. What a run finds goes into the harness's regression folder
# (see tools/fuzz/fuzz.h), where `make test` replays it.
FUZZ_CC  ?= clang-16
FUZZ_CXX ?= clang++-16
fuzz:
	@bash scripts/setup.sh fuzz
	@cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORV_FUZZ=ON \
	  -DCMAKE_C_COMPILER=$(FUZZ_CC) -DCMAKE_CXX_COMPILER=$(FUZZ_CXX) >/dev/null
	@cmake --build build-fuzz -j $(JOBS) --target fuzzers
	@for s in build-fuzz/fuzz/seeders/*; do \
	  n=$$(basename $$s); rm -rf build-fuzz/seeds/$$n; $$s --write-seeds build-fuzz/seeds/$$n || exit 1; \
	done
	@echo "fuzz: $$(ls build-fuzz/fuzz/*_fuzz | wc -l) targets in build-fuzz/fuzz, seeds in build-fuzz/seeds"

# The tree's formatting: `make format` rewrites every source; `make test` starts by checking it.
format:
	@bash scripts/format.sh
format-check: setup
	@bash scripts/format.sh --check

clean:
	rm -rf build build-asan build-tsan build-fuzz build-win
