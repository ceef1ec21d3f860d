#!/usr/bin/env bash
# Benchmarks veltrano against the floor program (the same picture with SDL called directly) and
# prints, for each figure, the spread of both and of their per-round ratio: on a virtual X
# server under openbox, as in the tests; with --wayland natively on a headless sway that the
# benchmark starts itself; with --xwayland through that sway's Xwayland; with --wine the Windows
# builds of both under wine, on the virtual X server (VELTRANO_PROGRAM and
# VELTRANO_FLOOR_PROGRAM, when both are set, name .exe files built elsewhere).
#   ./bench.sh [--wayland | --xwayland | --wine] [rounds]   (default 7; each runs both programs)
set -euo pipefail
cd "$(dirname "$0")"
source scripts/common.sh

desktop=x11
case "${1:-}" in
--wayland | --xwayland | --wine) desktop=${1#--}; shift ;;
esac

# The tests' tree with the benchmark, the virtual X server and sway; for the Windows builds also
# the cross compiler and wine (scripts/packages.sh says which and why).
packages=("${PACKAGES_BENCH[@]}")
[ "$desktop" != wine ] || packages+=("${PACKAGES_WINDOWS[@]}" "${PACKAGES_WINE[@]}")
need_packages "${packages[@]}"

build_tree build all -DBUILD_TESTING=ON

case $desktop in
x11)
    start_virtual_display
    SDL_VIDEODRIVER=x11 build/bench/veltrano_bench "${1:-7}" || fail "the benchmark failed"
    ;;
wayland | xwayland)
    build/bench/veltrano_bench "--$desktop" "${1:-7}" || fail "the benchmark failed"
    ;;
wine)
    if [ -z "${VELTRANO_PROGRAM:-}" ] || [ -z "${VELTRANO_FLOOR_PROGRAM:-}" ]; then
        ./build-windows.sh >/dev/null
        VELTRANO_PROGRAM=build-windows/veltrano.exe
        VELTRANO_FLOOR_PROGRAM=build-windows/bench/veltrano_floor.exe
    fi
    start_virtual_display
    export WINEPREFIX=$PWD/build/wine-prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    # One wine session for all runs, as on Windows, where the system is up before a program
    # starts: each launch then measures the program, not wine's own start-up.
    mkdir -p "$WINEPREFIX"
    wineserver --persistent 9>&-
    stop_wineserver() {
        wineserver --kill
    }
    at_exit stop_wineserver
    wineboot --init
    SDL_VIDEODRIVER=windows VELTRANO_LAUNCHER=wine VELTRANO_PROGRAM=$VELTRANO_PROGRAM \
        VELTRANO_FLOOR_PROGRAM=$VELTRANO_FLOOR_PROGRAM \
        build/bench/veltrano_bench "${1:-7}" || fail "the benchmark failed"
    ;;
esac
