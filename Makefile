# Building, running and testing Quorandelith. The two commands of the README
# (make run, make test) work on a fresh machine: they first install what is
# missing.
BUILD := build
BENCH_BUILD := build-bench
JOBS ?= $(shell nproc)
CMAKE_FLAGS := -DCMAKE_BUILD_TYPE=Release -DQDL_WERROR=ON

.PHONY: all deps configure run test install bench clean

all: configure
	cmake --build $(BUILD) -j $(JOBS)

deps:
	@scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) > /dev/null

run: all
	cd examples/field && ../../$(BUILD)/quorandelith

test: all
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# Benchmarks in their own Release build: never built or run by make test.
bench: deps
	cmake -S . -B $(BENCH_BUILD) $(CMAKE_FLAGS) -DQDL_TESTS=OFF -DQDL_BENCH=ON > /dev/null
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	$(BENCH_BUILD)/bench/bench_class_probabilities
	$(BENCH_BUILD)/bench/bench_analysis

install: all
	cmake --install $(BUILD)

clean:
	rm -rf $(BUILD) $(BENCH_BUILD)
