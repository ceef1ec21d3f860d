#!/usr/bin/env bash
# Benchmarks veltrano against the floor program (the same picture with SDL called directly) on a
# virtual X server under openbox, as in the tests, and prints a table of medians.
#   ./bench.sh [runs]     (default 7 runs of each program, interleaved)
set -euo pipefail
cd "$(dirname "$0")"
source scripts/common.sh

need_packages g++ cmake make libsdl2-dev libgtest-dev libx11-dev xvfb openbox x11-utils
cmake -S . -B build -DBUILD_TESTING=ON >/dev/null
cmake --build build -j "$(nproc)" >/dev/null

start_virtual_display
SDL_VIDEODRIVER=x11 build/bench/veltrano_bench "${1:-7}"
