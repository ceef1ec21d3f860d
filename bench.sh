#!/usr/bin/env bash
# Benchmarks veltrano against the floor program (the same picture with SDL called directly) and
# prints a table of medians: on a virtual X server under openbox, as in the tests; with
# --wayland natively on a headless sway that the benchmark starts itself; with --wine the
# Windows builds of both under wine, on the virtual X server.
#   ./bench.sh [--wayland | --wine] [runs]     (default 7 runs of each program, interleaved)
set -euo pipefail
cd "$(dirname "$0")"
source scripts/common.sh

desktop=x11
case "${1:-}" in
--wayland | --wine) desktop=${1#--}; shift ;;
esac

# The build with its test targets and the virtual X server; on Wayland sway and its tools; for
# the Windows builds the cross compiler and wine (scripts/packages.sh says which and why).
packages=("${PACKAGES_BENCH[@]}")
case $desktop in
wayland) packages+=("${PACKAGES_WAYLAND[@]}") ;;
wine) packages+=("${PACKAGES_WINDOWS[@]}" "${PACKAGES_WINE[@]}") ;;
esac
need_packages "${packages[@]}"

echo "Building build/ (log: $LOG_DIR/build.log)"
{ cmake -S . -B build -DBUILD_TESTING=ON && cmake --build build -j "$(nproc)"; } \
    >"$LOG_DIR/build.log" 2>&1 || fail "the build failed; see $LOG_DIR/build.log"

case $desktop in
x11)
    start_virtual_display
    SDL_VIDEODRIVER=x11 build/bench/veltrano_bench "${1:-7}" || fail "the benchmark failed"
    ;;
wayland)
    build/bench/veltrano_bench --wayland "${1:-7}" || fail "the benchmark failed"
    ;;
wine)
    ./build-windows.sh >/dev/null
    start_virtual_display
    export WINEPREFIX=$PWD/build/wine-prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    # One wine session for all runs, as on Windows, where the system is up before a program
    # starts: each launch then measures the program, not wine's own start-up.
    mkdir -p "$WINEPREFIX"
    wineserver --persistent
    trap 'wineserver --kill; stop_virtual_display' EXIT
    wineboot --init
    SDL_VIDEODRIVER=windows VELTRANO_LAUNCHER=wine VELTRANO_PROGRAM=build-windows/veltrano.exe \
        VELTRANO_FLOOR_PROGRAM=build-windows/bench/veltrano_floor.exe \
        build/bench/veltrano_bench "${1:-7}" || fail "the benchmark failed"
    ;;
esac
