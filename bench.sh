#!/usr/bin/env bash
# Benchmarks veltrano against the floor program (the same picture with SDL called directly) and
# prints a table of medians: on a virtual X server under openbox, as in the tests, or with
# --wayland natively on a headless sway that the benchmark starts itself.
#   ./bench.sh [--wayland] [runs]     (default 7 runs of each program, interleaved)
set -euo pipefail
cd "$(dirname "$0")"
source scripts/common.sh

wayland=()
if [ "${1:-}" = --wayland ]; then
    wayland=(--wayland)
    shift
fi

need_packages g++ cmake make libsdl2-dev libgtest-dev libx11-dev xvfb openbox x11-utils
[ ${#wayland[@]} -eq 0 ] || need_packages sway grim jq
cmake -S . -B build -DBUILD_TESTING=ON >/dev/null
cmake --build build -j "$(nproc)" >/dev/null

if [ ${#wayland[@]} -gt 0 ]; then
    build/bench/veltrano_bench --wayland "${1:-7}"
else
    start_virtual_display
    SDL_VIDEODRIVER=x11 build/bench/veltrano_bench "${1:-7}"
fi
