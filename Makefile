# Build, run and test the Petrel demonstration programs.
#
#   make                       build everything into build/
#   make run                   build, then choose a program from a list and run it
#   make run PROGRAM=<name>    run one program directly (a name or its number)
#   make check                 build and run every test
#   make install PREFIX=<dir>  build, then install into <dir> (default /usr/local)
#   make docs                  draw the pictures of docs/ again (prlio-plot)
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
PREFIX ?= /usr/local

# Under an outer `make -jN` the build takes its job slots from that make;
# otherwise it runs JOBS jobs at once.
PARALLEL = $(if $(findstring jobserver,$(MAKEFLAGS)),,-j $(JOBS))

BENCH_FLAGS ?=

.PHONY: all deps configure build check run install docs bench clean

all: build

deps:
	@tools/ensure-deps $(CMAKE_FLAGS)

configure: deps
	@[ -f $(BUILD)/CMakeCache.txt ] || echo "Configuring the build in $(BUILD)/"
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DPRLIO_PYTHON="$$(tools/ensure-deps --python)" $(CMAKE_FLAGS) >/dev/null

build: configure
	+@cmake --build $(BUILD) $(PARALLEL)

check: build
	@cd $(BUILD) && ctest -j $(JOBS) --output-on-failure $(CTEST_FLAGS)

# Google Benchmark is installed only for this target.
bench: build
	@tools/ensure-deps --bench
	@cmake -S . -B $(BUILD) >/dev/null
	+@cmake --build $(BUILD) $(PARALLEL) --target card-bench callback-lateness
	@$(BUILD)/bench/card-bench
	@$(BUILD)/bench/bench-file-signal
	@"$$(tools/ensure-deps --python)" bench/measure.py $(BUILD) $(BENCH_FLAGS)

run: configure
	+@tools/build-progress $(BUILD) $(PARALLEL)
	@tools/run-program $(BUILD) $(PROGRAM)

install: build
	@cmake --install $(BUILD) --prefix "$(abspath $(PREFIX))"

docs: build
	@"$$(tools/ensure-deps --plot-python)" tools/make-docs-pictures $(BUILD)

clean:
	rm -rf $(BUILD)
