# Build, run and test the Petrel demonstration programs.
#
#   make                       build everything into build/
#   make run                   build, then choose a program from a list and run it
#   make run PROGRAM=<name>    run one program directly (its number, its name
#                              or a part of its name that only it has)
#   make list                  every program and what it shows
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

# A new build directory is made for Ninja where it is installed (tools/ensure-deps
# installs it), so that the build says little; a build directory made before
# keeps the generator it was made with.
GENERATOR = $(if $(wildcard $(BUILD)/CMakeCache.txt),,$(if $(shell command -v ninja),-G Ninja))

BENCH_FLAGS ?=

.PHONY: all deps configure build check run list install docs bench clean

all: build

deps:
	@tools/ensure-deps $(CMAKE_FLAGS)

configure: deps
	@[ -f $(BUILD)/CMakeCache.txt ] || echo "Configuring the build in $(BUILD)/"
	@cmake -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DPRLIO_PYTHON="$$(tools/ensure-deps --python)" $(CMAKE_FLAGS) >/dev/null

# One line of progress on a terminal (tools/build-progress); errors in full.
build: configure
	+@tools/build-progress $(BUILD) $(PARALLEL)

check: build
	@cd $(BUILD) && ctest -j $(JOBS) --output-on-failure $(CTEST_FLAGS)

# Google Benchmark is installed only for this target.
bench: build
	@tools/ensure-deps --bench
	@cmake -S . -B $(BUILD) >/dev/null
	+@tools/build-progress $(BUILD) $(PARALLEL) --target card-bench callback-lateness dbuf-rate virtual-speed
	@$(BUILD)/bench/card-bench
	@"$$(tools/ensure-deps --python)" bench/measure.py $(BUILD) $(BENCH_FLAGS)
	@"$$(tools/ensure-deps --plot-python)" bench/python_dbuf.py $(BUILD)

run: build
	@tools/run-program $(BUILD) "$(PROGRAM)"

list: configure
	@tools/run-program $(BUILD) --list

install: build
	@cmake --install $(BUILD) --prefix "$(abspath $(PREFIX))"

docs: build
	@"$$(tools/ensure-deps --plot-python)" tools/make-docs-pictures $(BUILD)

clean:
	rm -rf $(BUILD)
