# Build, run and test the Petrel demonstration programs.
#
#   make                       build everything into build/
#   make run                   choose a program from a list and run it
#   make run PROGRAM=<name>    run one program directly
#   make check                 build and run every test
#   make bench                 build and run the benchmarks (not tests)
#
# BUILD picks another build directory, CMAKE_FLAGS adds CMake settings (the
# CI uses them for the sanitizer and 32-bit builds), CTEST_FLAGS adds CTest
# options.  BENCH_FLAGS passes options to bench/measure.py (--quick).

BUILD ?= build
CMAKE_FLAGS ?=
PROGRAM ?=
JOBS ?= $(shell nproc)
CTEST_FLAGS ?=
BENCH_FLAGS ?=

.PHONY: all deps configure build check run bench clean

all: build

deps:
	@tools/ensure-deps $(CMAKE_FLAGS)

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DPRLIO_PYTHON="$$(tools/ensure-deps --python)" $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

check: build
	@cd $(BUILD) && ctest -j $(JOBS) --output-on-failure $(CTEST_FLAGS)

# Google Benchmark is installed only for this target.
bench: build
	@tools/ensure-deps --bench
	@cmake -S . -B $(BUILD) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target card-bench callback-lateness
	@$(BUILD)/bench/card-bench
	@"$$(tools/ensure-deps --python)" bench/measure.py $(BUILD) $(BENCH_FLAGS)

run: configure
	@cmake --build $(BUILD) -j $(JOBS) >/dev/null || cmake --build $(BUILD)
	@tools/run-program $(BUILD) $(PROGRAM)

clean:
	rm -rf $(BUILD)
