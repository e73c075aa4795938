# Corvalinth: the everyday commands. Each one installs what is missing first.
BUILD      ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS       ?= $(shell nproc)
CTEST_ARGS ?=

XVFB := $(shell command -v xvfb-run 2>/dev/null)
ifneq ($(XVFB),)
  UNDER_X := xvfb-run -a -s "-screen 0 1920x1080x24"
endif

.PHONY: all setup configure build run demo test bench asan tsan fuzz clean

all: build

setup:
	@bash scripts/setup.sh

configure: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(EXTRA_CMAKE) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

demo: build
	./$(BUILD)/grevel-demo

run: build
	./$(BUILD)/corvalinth

test: build
	cd $(BUILD) && $(UNDER_X) ctest --output-on-failure --timeout 600 -j $(JOBS) $(CTEST_ARGS)

# Under Xvfb when it is there: the shell's benchmark needs an X server.
bench: configure
	@cmake --build $(BUILD) -j $(JOBS) --target benches
	@for b in $(BUILD)/bench/bench_*; do echo "== $$b"; $(UNDER_X) $$b --benchmark_counters_tabular=true || exit 1; done

# Sanitizer builds run the unit tests.
asan:
	@$(MAKE) --no-print-directory test BUILD=build-asan BUILD_TYPE=Debug CTEST_ARGS="-L unit" \
	  EXTRA_CMAKE=-DCORV_SANITIZE=address,undefined
tsan:
	@$(MAKE) --no-print-directory test BUILD=build-tsan BUILD_TYPE=Debug CTEST_ARGS="-L unit" \
	  EXTRA_CMAKE=-DCORV_SANITIZE=thread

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

clean:
	rm -rf build build-asan build-tsan build-fuzz
