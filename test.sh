#!/usr/bin/env bash
# Builds Veltrano and runs every test through CTest: unit tests; end-to-end and stress tests that
# run the real program on a virtual X server (Xvfb) under a real window manager (openbox), and on
# X servers of their own; the same on a headless Wayland compositor (sway); the Windows build
# under wine; valgrind memcheck over a whole run; clang-tidy and cppcheck; and, in a second build
# with AddressSanitizer and UndefinedBehaviorSanitizer, the unit tests and the picture tests again.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/common.sh

# All in one go, so that a user installs everything at once: what the tests, the Windows build
# and run.sh need (scripts/packages.sh lists them by purpose).
need_packages "${PACKAGES_TEST[@]}"

jobs=$(nproc)
cmake -S . -B build -DBUILD_TESTING=ON -DVELTRANO_WINE_TESTS=ON || fail "configuring build/ failed"
cmake --build build -j "$jobs" || fail "building build/ failed"
cmake -S . -B build-asan -DBUILD_TESTING=ON -DVELTRANO_SANITIZE=ON ||
    fail "configuring build-asan/ failed"
cmake --build build-asan -j "$jobs" || fail "building build-asan/ failed"
# build-windows/veltrano.exe, for the wine tests (label wine) in build/.
./build-windows.sh || fail "the Windows build failed"

start_virtual_display
status=0
ctest --test-dir build --no-tests=error --output-on-failure -j "$jobs" || status=1
ctest --test-dir build-asan --no-tests=error --output-on-failure -j "$jobs" || status=1
[ "$status" -eq 0 ] || fail "tests failed; see the list above"
