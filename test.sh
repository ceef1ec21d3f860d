#!/usr/bin/env bash
# Builds Veltrano and runs every test through CTest: unit tests; end-to-end and stress tests that
# run the real program on a virtual X server (Xvfb) under a real window manager (openbox);
# valgrind memcheck over a whole run; clang-tidy and cppcheck; and, in a second build with
# AddressSanitizer and UndefinedBehaviorSanitizer, the unit tests and the picture tests again.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/common.sh

# Compiler and build tools, SDL2, GoogleTest and Xlib; Xvfb and openbox for the real window;
# x11-utils for the probe that sees openbox manage windows; ImageMagick to turn a failing test's
# screenshot into a PNG; valgrind, clang-tidy and cppcheck for the checks.
need_packages g++ cmake make libsdl2-dev libgtest-dev libx11-dev \
    xvfb openbox x11-utils imagemagick valgrind clang-tidy cppcheck

jobs=$(nproc)
cmake -S . -B build -DBUILD_TESTING=ON || fail "configuring build/ failed"
cmake --build build -j "$jobs" || fail "building build/ failed"
cmake -S . -B build-asan -DBUILD_TESTING=ON -DVELTRANO_SANITIZE=ON ||
    fail "configuring build-asan/ failed"
cmake --build build-asan -j "$jobs" || fail "building build-asan/ failed"

start_virtual_display
status=0
ctest --test-dir build --no-tests=error --output-on-failure -j "$jobs" || status=1
ctest --test-dir build-asan --no-tests=error --output-on-failure -j "$jobs" || status=1
[ "$status" -eq 0 ] || fail "tests failed; see the list above"
