# Building, running and testing Quorandelith. The two commands of the README
# (make run, make test) work on a fresh machine: they first install what is
# missing. make, make run and make install build only the program and need
# only its build packages; make test installs and builds the rest.
BUILD := build
ASAN_BUILD := build-asan
FUZZ_BUILD := build-fuzz
BENCH_BUILD := build-bench
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
CMAKE_FLAGS := -DCMAKE_BUILD_TYPE=Release -DQDL_WERROR=ON
# Seconds each fuzz target runs: briefly within make test, longer in make fuzz.
FUZZ_SMOKE_SECONDS ?= 10
FUZZ_SECONDS ?= 300
FUZZ_TARGETS := parameter_file data_file loci_data_file whole_run lab_table pipeline_tables workbook

.PHONY: deps-install deps-package study study-slurm all deps deps-program configure configure-tests run test format-check layer-check test-release test-sanitized fuzz-smoke fuzz bench soak model-study install deb clean

all: configure
	cmake --build $(BUILD) -j $(JOBS) --target quorandelith

deps-program:
	@scripts/install-deps program

deps:
	@scripts/install-deps test

# Before the build is configured, so that it finds help2man for the manual.
deps-install:
	@scripts/install-deps install

deps-package:
	@scripts/install-deps package

# The program alone: the tests are switched off until make test asks for them.
configure: deps-program
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DQDL_TESTS=OFF > /dev/null

# The tests' build also builds the benchmarks (never run by make test), so
# that they keep compiling.
configure-tests: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DQDL_TESTS=ON -DQDL_BENCH=ON > /dev/null

run: all
	cd examples/field && ../../$(BUILD)/quorandelith run

# The small study of workflow/config.yaml on this machine: two designs of 40
# replicates in slices of 10, joined; results in results/studies/.
study: deps all
	snakemake --snakefile workflow/Snakefile --cores 2 study

# The same study submitted through workflow/profiles/slurm to a one-node
# Slurm started on this machine for the purpose, then stopped (needs root).
study-slurm: deps all
	scripts/study-on-local-slurm

# Every test twice, in the optimised build and under AddressSanitizer and
# UndefinedBehaviorSanitizer, then a short run of each fuzz target.
test: format-check layer-check test-release test-sanitized fuzz-smoke

# Sources must be as clang-format 14 lays them out (.clang-format); other
# versions lay out some constructs differently, so they are not asked on a
# developer's machine. In CI (CI set) a missing clang-format 14 fails.
format-check: deps
	@if clang-format --version 2>/dev/null | grep -q "version 14\."; then \
	  clang-format --dry-run --Werror $$(git ls-files '*.cpp' '*.h' 2>/dev/null || find src tests bench fuzz -name '*.cpp' -o -name '*.h'); \
	elif [ -n "$${CI:-}" ]; then echo "format-check: clang-format 14 not found"; exit 1; \
	else echo "format-check: clang-format 14 not found, formatting not checked"; fi

# Includes point only down the layers (the table is in the script).
layer-check:
	@scripts/layer-check

test-release: configure-tests
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-sanitized: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DQDL_WERROR=ON -DQDL_SANITIZE=ON > /dev/null
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

$(FUZZ_BUILD)/fuzz/fuzz_whole_run: deps
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
	  -DQDL_FUZZ=ON -DQDL_TESTS=OFF > /dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

# Each target replays its seed corpus and the regression cases, then
# explores for a while; new inputs go to a scratch folder, not the repo.
fuzz-smoke: $(FUZZ_BUILD)/fuzz/fuzz_whole_run
	@for t in $(FUZZ_TARGETS); do \
	  scratch=$$(mktemp -d) && \
	  echo "fuzz $$t for $(FUZZ_SMOKE_SECONDS) s" && \
	  $(FUZZ_BUILD)/fuzz/fuzz_$$t -max_total_time=$(FUZZ_SMOKE_SECONDS) -timeout=120 \
	    -rss_limit_mb=2048 -print_final_stats=0 $$scratch fuzz/corpus/$$t fuzz/regressions/$$t \
	    > $$scratch.log 2>&1 || { tail -50 $$scratch.log; exit 1; }; \
	  rm -rf $$scratch $$scratch.log; \
	done

fuzz: FUZZ_SMOKE_SECONDS = $(FUZZ_SECONDS)
fuzz: fuzz-smoke

# Benchmarks in their own Release build: never built or run by make test.
bench: deps
	cmake -S . -B $(BENCH_BUILD) $(CMAKE_FLAGS) -DQDL_TESTS=OFF -DQDL_BENCH=ON > /dev/null
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	$(BENCH_BUILD)/bench/bench_class_probabilities
	$(BENCH_BUILD)/bench/bench_analysis
	$(BENCH_BUILD)/bench/bench_loci_likelihood
	$(BENCH_BUILD)/bench/bench_loci_tracks

# Accuracy checks with fixed seeds over every combination of data_type,
# intensity, MOI known or not, distribution_type and lost minority clones:
# about 20,000 simulated data sets, two runs at a time. Not part of make
# test, which runs the short form (two data sets a combination) in ctest.
# SOAK_SEED=N moves every first seed, for data sets other than the fixed ones.
SOAK_WORKERS ?= 2
SOAK_SEED ?= 0
# SOAK_COMBINATIONS=A-B runs combinations A to B only, to finish a soak cut short.
SOAK_COMBINATIONS ?=
soak: configure-tests
	cmake --build $(BUILD) --target qdl_soak -j $(JOBS)
	$(BUILD)/soak/qdl_soak --workers $(SOAK_WORKERS) --seed-offset $(SOAK_SEED) \
	  $(if $(SOAK_COMBINATIONS),--combinations $(SOAK_COMBINATIONS))

# The comparison of distributions on data simulated from each distribution:
# how often each is supported, and the size of the likelihood-ratio test.
# Several minutes; never run by make test.
model-study: deps
	cmake -S . -B $(BENCH_BUILD) $(CMAKE_FLAGS) -DQDL_TESTS=OFF -DQDL_BENCH=ON > /dev/null
	cmake --build $(BENCH_BUILD) --target compare_distributions_study -j $(JOBS)
	$(BENCH_BUILD)/bench/compare_distributions_study 200 200 0
	$(BENCH_BUILD)/bench/compare_distributions_study 200 200 0.5

# Into $(PREFIX)/bin, with the manual page and the bash completion under
# $(PREFIX)/share: make install PREFIX=$$HOME/.local needs no root.
install: deps-install all
	cmake --build $(BUILD) -j $(JOBS) --target quorandelith_help_files
	cmake --install $(BUILD) --prefix $(PREFIX)

# The Debian package, $(BUILD)/quorandelith_VERSION_ARCH.deb; its Depends are
# the packages of the libraries the program links (dpkg-shlibdeps).
deb: deps-package all
	cmake --build $(BUILD) -j $(JOBS) --target quorandelith_help_files
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(BENCH_BUILD)
