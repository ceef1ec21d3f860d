#!/usr/bin/env bash
# Builds the unit tests for s390x, a big-endian machine, with Debian's cross compiler, and runs
# them under qemu-user. Everything it makes stays in build-s390x/: GoogleTest, built from
# Debian's source in /usr/src/googletest, and SDL's headers for s390x, from Debian's own
# libsdl2-dev:s390x, which apt fetches with a state of its own there, so that dpkg gets no
# foreign architecture. Build warnings are errors.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$PWD/build-s390x
LOG_DIR=$out/logs
source scripts/common.sh
source scripts/apt-sources.sh

# The cross compiler, qemu-user to run its programs, and GoogleTest's source.
need_packages "${PACKAGES_BIG_ENDIAN[@]}"

cross=(-DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR=s390x
       -DCMAKE_C_COMPILER=s390x-linux-gnu-gcc -DCMAKE_CXX_COMPILER=s390x-linux-gnu-g++
       "-DCMAKE_CROSSCOMPILING_EMULATOR=qemu-s390x;-L;/usr/s390x-linux-gnu"
       -DCMAKE_COMPILE_WARNING_AS_ERROR=ON)
jobs=$(nproc)

sdl=$out/sdl
if [ ! -f "$sdl/usr/include/SDL2/SDL.h" ]; then
    # This release's Debian archive from this machine's own apt sources, read for s390x only.
    apt_dir=$out/apt
    keyring=$(apt_archive_keyring) || exit 1
    sources=$(apt_release_sources) || fail "apt could not read this machine's sources"
    rm -rf "$apt_dir" "$sdl" "$sdl.part"
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/parts"
    awk -v key="$keyring" 'NF { print "deb [arch=s390x signed-by=" key "]", $1, $2, $3 }' \
        <<<"$sources" >"$apt_dir/sources.list"
    [ -s "$apt_dir/sources.list" ] || fail "no Debian archive in this machine's apt sources"
    apt=(apt-get -q -o APT::Architecture=s390x -o APT::Architectures::=s390x
         -o Dir::State::Lists="$apt_dir/lists" -o Dir::State::status=/dev/null
         -o Dir::Cache="$apt_dir/cache" -o Dir::Etc::SourceList="$apt_dir/sources.list"
         -o Dir::Etc::SourceParts="$apt_dir/parts" -o APT::Sandbox::User="$(id -un)")
    echo "Fetching SDL's headers for s390x (log: $LOG_DIR/apt-s390x.log)" >&2
    "${apt[@]}" update >"$LOG_DIR/apt-s390x.log" 2>&1 ||
        fail "apt-get update for s390x failed; see $LOG_DIR/apt-s390x.log"
    (cd "$apt_dir" && "${apt[@]}" download libsdl2-dev:s390x) >>"$LOG_DIR/apt-s390x.log" 2>&1 ||
        fail "apt-get download libsdl2-dev:s390x failed; see $LOG_DIR/apt-s390x.log"
    dpkg-deb -x "$apt_dir"/libsdl2-dev_*_s390x.deb "$sdl.part" ||
        fail "cannot unpack libsdl2-dev:s390x"
    mv "$sdl.part" "$sdl"
fi

gtest=$out/googletest
if [ ! -f "$gtest/lib/cmake/GTest/GTestConfig.cmake" ]; then
    echo "Building GoogleTest for s390x (log: $LOG_DIR/googletest.log)" >&2
    {
        cmake -S /usr/src/googletest -B "$out/googletest-build" "${cross[@]}" -DBUILD_GMOCK=OFF \
            -DCMAKE_INSTALL_PREFIX="$gtest" &&
        cmake --build "$out/googletest-build" -j "$jobs" &&
        cmake --install "$out/googletest-build"
    } >"$LOG_DIR/googletest.log" 2>&1 ||
        fail "building GoogleTest for s390x failed; see $LOG_DIR/googletest.log"
fi

echo "Building the unit tests for s390x (log: $LOG_DIR/build.log)" >&2
{
    cmake -S tests/big-endian -B "$out/tests" "${cross[@]}" -DVELTRANO_SDL_ROOT="$sdl" \
        -DGTest_DIR="$gtest/lib/cmake/GTest" &&
    cmake --build "$out/tests" -j "$jobs"
} >"$LOG_DIR/build.log" 2>&1 ||
    fail "building the unit tests for s390x failed; see $LOG_DIR/build.log"

ctest --test-dir "$out/tests" --no-tests=error --output-on-failure -j "$jobs" ||
    fail "unit tests failed on s390x; see the list above"
