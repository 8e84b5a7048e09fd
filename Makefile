# make         installs missing packages, configures and builds the program, build/app/pradimo
# make run     builds the program and starts it on the data folder build/run-data (made on the
#              first start, with its sixteen tables)
# make test   installs missing packages, configures, builds and runs every test
# make asan   the same under AddressSanitizer and UndefinedBehaviorSanitizer, in build-asan/
# make bench  builds the benchmarks (bench/) in a build of their own, build-bench/, and runs
#             them through scripts/bench.py, which prints and writes their tables (settings:
#             BENCH_PAIRS, BENCH_ITEMS, BENCH_SIZES, QDB_BENCH_DATA); then 20 honest clients
#             of a qdbsrv lend beside a hostile reader and without it (bench/hostile_reader_bench:
#             HOSTILE_SECONDS a run, 60, and HOSTILE_PAIRS, 2)
# make joins  builds the SQL engine's tests and runs the long run of the differential join test,
#             50,000 statements (scripts/join_trials.sh; settings: JOIN_STATEMENTS, JOIN_SEED)
# make fuzz   builds the libFuzzer targets with clang under AddressSanitizer and
#             UndefinedBehaviorSanitizer in build-fuzz/ and runs each for FUZZ_SECONDS (60) on
#             its corpus in build-fuzz/corpus/<target>; an input that crashes a target is kept as
#             build-fuzz/<target>-crash-<hash>, and the next target runs all the same. It ends
#             with each target's result and fails when any target failed

BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all run test asan bench joins fuzz deps configure build

all: configure
	@cmake --build $(BUILD) -j $(JOBS) --target pradimo

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQDB_UNITY_BUILD=ON \
		$(CMAKE_ARGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

RUN_DATA ?= $(BUILD)/run-data

run: all
	@mkdir -p $(RUN_DATA)
	@$(BUILD)/app/pradimo --folder $(abspath $(RUN_DATA))

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

asan:
	@$(MAKE) --no-print-directory test BUILD=build-asan CMAKE_ARGS="-DQDB_SANITIZE=address,undefined"

bench:
	@$(MAKE) --no-print-directory configure BUILD=build-bench \
		CMAKE_ARGS="-DQDB_BENCH=ON"
	@cmake --build build-bench -j $(JOBS) --target qdb_benchmarks hostile_reader_bench
	@python3 scripts/bench.py build-bench
	@build-bench/bench/hostile_reader_bench $(HOSTILE_SECONDS) $(HOSTILE_PAIRS)

HOSTILE_SECONDS ?= 60
HOSTILE_PAIRS ?= 2

JOIN_STATEMENTS ?= 50000
JOIN_SEED ?= 1

joins: configure
	@cmake --build $(BUILD) -j $(JOBS) --target engine_sql_tests
	@ENGINE_SQL_TESTS=$(BUILD)/tests/engine_sql_tests bash scripts/join_trials.sh $(JOIN_STATEMENTS) $(JOIN_SEED)

FUZZ_SECONDS ?= 60
FUZZ_TARGETS = packed_tree_fuzzer damaged_table_fuzzer upgrade_fuzzer qdbsrv_connection_fuzzer \
	lock_list_fuzzer

# The libraries are instrumented for coverage too (fuzzer-no-link), so that the fuzzers see
# inside the engine; only the targets themselves link libFuzzer.
fuzz:
	@bash scripts/install-deps.sh clang libclang-rt-dev
	@CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DQDB_FUZZ=ON -DQDB_SANITIZE=address,undefined \
		-DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
	@cmake --build build-fuzz -j $(JOBS) --target $(FUZZ_TARGETS)
	@summary=""; failed=0; \
	for target in $(FUZZ_TARGETS); do \
		program=$$(find build-fuzz -type f -name $$target -perm -u+x | head -n 1); \
		mkdir -p build-fuzz/corpus/$$target; \
		echo "$$target: $(FUZZ_SECONDS) s"; \
		if $$program build-fuzz/corpus/$$target -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
			-artifact_prefix=build-fuzz/$$target-; then \
			summary="$$summary$$target: clean\n"; \
		else \
			status=$$?; failed=1; \
			summary="$$summary$$target: FAILED (exit $$status), its input in build-fuzz/$$target-*\n"; \
		fi; \
	done; \
	printf '\n%b' "$$summary"; \
	exit $$failed
