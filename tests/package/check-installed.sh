#!/bin/sh
# Installs the build into a prefix of its own, builds the program of
# tests/consumer against it twice (pkg-config and the Makefile; find_package and
# CMake), and runs both against the simulated card.
#
#   check-installed.sh BUILD_DIR C_COMPILER "FLAGS"
#
# FLAGS are the build's own code-generation flags (-m32, sanitizers), given to
# the compiler and the linker of both builds.
set -eu
build=$1
cc=$2
flags=$3
here=$(cd "$(dirname "$0")/../consumer" && pwd)
work=$build/consumer
prefix=$work/prefix

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

rm -rf "$work"
mkdir -p "$work/make"
cmake --install "$build" --prefix "$prefix" >/dev/null

PKG_CONFIG_PATH=$prefix/lib/pkgconfig make -s -C "$here" OUT="$work/make" CC="$cc" \
    CFLAGS="-O2 -Wall -Wextra -Werror $flags" LDFLAGS="$flags" ||
    fail "pkg-config build"

cmake -S "$here" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" \
    -DCMAKE_C_FLAGS="-Wall -Wextra -Werror $flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null ||
    fail "find_package configuration"
cmake --build "$work/cmake" >/dev/null || fail "find_package build"

cat >"$work/sim.toml" <<'TOML'
[[signal]]
model = "Fulmar"
channel = 0
shape = "dc"
offset = 2.5
TOML

for how in make cmake; do
    exe=$work/$how/read-channel
    ldd "$exe" | grep -qF "libprlio.so.1 => $prefix/lib/libprlio.so.1" ||
        fail "$how: does not load the installed library: $(ldd "$exe" | grep prlio)"
    out=$(env -u LD_LIBRARY_PATH PRLIO_SIM_CONFIG="$work/sim.toml" \
        PRLIO_SIM_TRACE="$work/$how.trace" "$exe") || fail "$how: exit status $?"
    [ "$out" = "CH0: 2.5000 V" ] || fail "$how: printed '$out'"
    calls=$(grep -v '^# ' "$work/$how.trace" | sed 's/(.*//' | tr '\n' ' ')
    [ "$calls" = "PRL_Register_Card PRL_AI_CH_Config PRL_AI_VReadChannel PRL_Release_Card " ] ||
        fail "$how: calls $calls"
    echo "$how: $out"
done
