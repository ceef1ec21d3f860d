#!/usr/bin/env bash
# Builds Veltrano and runs every test through CTest: unit tests; end-to-end and stress tests that
# run the real program on a virtual X server (Xvfb) under a real window manager (openbox);
# valgrind memcheck over a whole run; clang-tidy and cppcheck; and, in a second build with
# AddressSanitizer and UndefinedBehaviorSanitizer, the unit tests and the picture tests again.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/common.sh

# Compiler and build tools, SDL2, GoogleTest, Xlib and its screen saver extension; Xvfb and
# openbox for the real window; xprop to see the window manager come up; ImageMagick to turn a failing test's screenshot into
# a PNG; valgrind, clang-tidy and cppcheck for the checks.
need_packages g++ cmake make libsdl2-dev libgtest-dev libx11-dev libxss-dev \
    xvfb openbox x11-utils imagemagick valgrind clang-tidy cppcheck

# Native Wayland: each test in wayland_test starts a headless sway of its own (with Xwayland for
# the X client case), takes screenshots with grim and reads sway's window tree with jq.
need_packages sway xwayland grim jq

jobs=$(nproc)
cmake -S . -B build -DBUILD_TESTING=ON
cmake --build build -j "$jobs"
cmake -S . -B build-asan -DBUILD_TESTING=ON -DVELTRANO_SANITIZE=ON
cmake --build build-asan -j "$jobs"

# Windows: build-windows.sh cross-builds build-windows/veltrano.exe (it installs mingw-w64 and
# builds SDL for it, once); wine runs it, with Mesa's OpenGL under its Direct3D. The wine tests
# then join the CTest run below (label wine).
./build-windows.sh
need_packages wine wine64 libgl1 libgl1-mesa-dri
cmake -S . -B build -DVELTRANO_WINE_TESTS=ON >/dev/null

start_virtual_display
status=0
ctest --test-dir build --no-tests=error --output-on-failure -j "$jobs" || status=1
ctest --test-dir build-asan --no-tests=error --output-on-failure -j "$jobs" || status=1
exit "$status"
