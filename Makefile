# Corvalinth: the everyday commands. Each one installs what is missing first.
BUILD      ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS       ?= $(shell nproc)
CTEST_ARGS ?=

XVFB := $(shell command -v xvfb-run 2>/dev/null)
ifneq ($(XVFB),)
  UNDER_X := xvfb-run -a -s "-screen 0 1920x1080x24"
endif

.PHONY: all setup configure build run demo test bench bench-busy asan tsan fuzz clean

all: build

setup:
	@bash scripts/setup.sh

configure: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(WERROR) $(EXTRA_CMAKE) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

demo: build
	./$(BUILD)/grevel-demo

run: build
	./$(BUILD)/corvalinth

# The tests (and CI, which runs them) build with warnings as errors.
test: WERROR := -DCORV_WERROR=ON
test: build
	cd $(BUILD) && $(UNDER_X) ctest --output-on-failure --timeout 600 -j $(JOBS) $(CTEST_ARGS)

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
# warnings of their own (GCC's -Wtsan) that say nothing about our code.
asan:
	@$(MAKE) --no-print-directory test BUILD=build-asan BUILD_TYPE=Debug CTEST_ARGS="-L unit" \
	  EXTRA_CMAKE=-DCORV_SANITIZE=address,undefined WERROR=-DCORV_WERROR=OFF
tsan:
	@$(MAKE) --no-print-directory test BUILD=build-tsan BUILD_TYPE=Debug CTEST_ARGS="-L unit" \
	  EXTRA_CMAKE=-DCORV_SANITIZE=thread WERROR=-DCORV_WERROR=OFF

# Fuzz targets, built with clang and libFuzzer into build-fuzz. Run one on a scratch corpus
# seeded from the committed one, e.g.
#   build-fuzz/view_fuzz build-fuzz/corpus internal/network/fuzz/corpus -max_total_time=60
fuzz: setup
	@cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORV_FUZZ=ON \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
	@cmake --build build-fuzz -j $(JOBS) --target fuzzers
	@mkdir -p build-fuzz/corpus

clean:
	rm -rf build build-asan build-tsan build-fuzz
