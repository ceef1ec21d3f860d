#!/usr/bin/env bash
# Builds Veltrano and runs every test through CTest: the unit tests, and the end-to-end tests,
# which run the real program on a virtual X server (Xvfb) under a real window manager (openbox).
set -euo pipefail
cd "$(dirname "$0")"
source scripts/common.sh

# Compiler and build tools, SDL2, GoogleTest; Xvfb and openbox for the real window; xprop to
# see the window manager come up; ImageMagick to turn a failing test's screenshot into a PNG.
need_packages g++ cmake make libsdl2-dev libgtest-dev libx11-dev \
    xvfb openbox x11-utils imagemagick

cmake -S . -B build -DBUILD_TESTING=ON
cmake --build build -j "$(nproc)"

start_virtual_display
ctest --test-dir build --output-on-failure -j "$(nproc)"
