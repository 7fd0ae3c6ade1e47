# Build, run and test the Petrel demonstration programs.
#
#   make                       build everything into build/
#   make run                   choose a program from a list and run it
#   make run PROGRAM=<name>    run one program directly
#   make check                 build and run every test
#   make docs                  draw the pictures of docs/ again (prlio-plot)
#
# BUILD picks another build directory, CMAKE_FLAGS adds CMake settings (the
# CI uses them for the sanitizer and 32-bit builds), CTEST_FLAGS adds CTest
# options.

BUILD ?= build
CMAKE_FLAGS ?=
PROGRAM ?=
JOBS ?= $(shell nproc)
CTEST_FLAGS ?=

.PHONY: all deps configure build check run docs clean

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

run: configure
	@cmake --build $(BUILD) -j $(JOBS) >/dev/null || cmake --build $(BUILD)
	@tools/run-program $(BUILD) $(PROGRAM)

docs: build
	@"$$(tools/ensure-deps --plot-python)" tools/make-docs-pictures $(BUILD)

clean:
	rm -rf $(BUILD)
