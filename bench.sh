#!/usr/bin/env bash
# Benchmarks veltrano against the floor program (the same picture with SDL called directly) on a
# virtual X server under openbox, as in the tests, and prints a table of medians.
#   ./bench.sh [runs]     (default 7 runs of each program, interleaved)
set -euo pipefail
cd "$(dirname "$0")"
source scripts/common.sh

# Compiler, build tools, SDL2, GoogleTest (the build's test targets) and Xlib; Xvfb and openbox
# for the window; x11-utils for the probe that sees openbox manage windows.
need_packages g++ cmake make libsdl2-dev libgtest-dev libx11-dev xvfb openbox x11-utils

echo "Building build/ (log: $LOG_DIR/build.log)"
{ cmake -S . -B build -DBUILD_TESTING=ON && cmake --build build -j "$(nproc)"; } \
    >"$LOG_DIR/build.log" 2>&1 || fail "the build failed; see $LOG_DIR/build.log"

start_virtual_display
SDL_VIDEODRIVER=x11 build/bench/veltrano_bench "${1:-7}" || fail "the benchmark failed"
