#!/bin/sh
# Installs the build into a prefix of its own, builds the program of
# tests/consumer against it twice (pkg-config and the Makefile; find_package and
# CMake), and runs both against the simulated card.
#
#   check-installed.sh BUILD_DIR C_COMPILER "FLAGS" LIBDIR
#
# FLAGS are the build's own code-generation flags (-m32, sanitizers), given to
# the compiler and the linker of both builds; LIBDIR is the library directory
# within the prefix (lib).
set -eu
build=$1
cc=$2
flags=$3
libdir=$4
here=$(cd "$(dirname "$0")/../consumer" && pwd)
work=$build/consumer
prefix=$work/prefix

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The card library that a program loads ("not" when none is found, nothing
# for a program or script without it).
loaded_library() {
    ldd "$1" 2>/dev/null | awk '$1 == "libprlio.so.1" { print $3 }'
}

loads_installed_library() {
    [ "$(realpath -q "$(loaded_library "$1")")" = "$(realpath "$prefix/$libdir/libprlio.so.1")" ]
}

rm -rf "$work"
mkdir -p "$work/make"
cmake --install "$build" --prefix "$prefix" >/dev/null
[ -e "$prefix/include/prlio/sim.h" ] || fail "not installed: include/prlio/sim.h"

# The tools in bin/, nothing else; the programs in libexec/prlio/; every one
# loads the installed library; a manual page for each tool and one for the
# configuration.
tools="prlio-datfile prlio-plot prlio-sim"
for f in include/prlio/prlio.h "$libdir/libprlio.so" "$libdir/pkgconfig/prlio.pc" \
    "$libdir/cmake/prlio/prlio-config.cmake" "$libdir/cmake/prlio/prlio-config-version.cmake" \
    $(cut -f2 "$build/programs.txt" | sed 's|^|libexec/prlio/|') \
    $(for t in $tools; do echo "bin/$t share/man/man1/$t.1"; done) share/man/man5/prlio-sim.conf.5; do
    [ -e "$prefix/$f" ] || fail "not installed: $f"
done
for exe in "$prefix"/bin/*; do
    name=$(basename "$exe")
    case $name in prlio-*) ;; *) fail "not a tool of the suite in bin/: $name" ;; esac
    [ -e "$prefix/share/man/man1/$name.1" ] || fail "no manual page for $name"
    version=$(env -u LD_LIBRARY_PATH "$exe" --version) || fail "$name --version: exit status $?"
    # The name and the library's version first; a tool may say more after.
    case "$version" in
        "$name 1.0.0" | "$name 1.0.0 "*) ;;
        *) fail "$name --version printed '$version'" ;;
    esac
done
for exe in "$prefix"/bin/* "$prefix"/libexec/prlio/*; do
    loads_installed_library "$exe" || [ -z "$(loaded_library "$exe")" ] ||
        fail "$exe loads $(loaded_library "$exe"), not the installed library"
done
[ "$(ls "$prefix/libexec/prlio" | wc -l)" = "$(wc -l <"$build/programs.txt")" ] ||
    fail "libexec/prlio holds other files than the programs"
for page in "$prefix"/share/man/man1/*.1 "$prefix"/share/man/man5/*.5; do
    man -l "$page" >/dev/null 2>&1 || fail "manual page $page does not format"
done
# An installed program starts from any directory and finds the library.
out=$(cd / && env -u LD_LIBRARY_PATH "$prefix/libexec/prlio/ai-single-read" </dev/null 2>&1 | head -c 2000)
case $out in *"shared librar"*) fail "libexec/prlio/ai-single-read: $out" ;; esac

PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig make -s -C "$here" OUT="$work/make" CC="$cc" \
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
    loads_installed_library "$exe" || fail "$how: loads $(loaded_library "$exe"), not the installed library"
    out=$(env -u LD_LIBRARY_PATH PRLIO_SIM_CONFIG="$work/sim.toml" XDG_RUNTIME_DIR="$work" \
        PRLIO_SIM_TRACE="$work/$how.trace" "$exe") || fail "$how: exit status $?"
    [ "$out" = "CH0: 2.5000 V" ] || fail "$how: printed '$out'"
    calls=$(grep -v '^# ' "$work/$how.trace" | sed 's/(.*//' | tr '\n' ' ')
    [ "$calls" = "PRL_Register_Card PRL_AI_CH_Config PRL_AI_VReadChannel PRL_Release_Card " ] ||
        fail "$how: calls $calls"
    echo "$how: $out"
done
