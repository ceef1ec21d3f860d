#!/usr/bin/env bash
# Benchmarks veltrano against the floor program (the same picture with SDL called directly) and
# prints, for each figure, the spread of both and of their per-round ratio, on one desktop of the
# tests' table that the benchmark starts for itself: by default an Xvfb of its own under openbox;
# with --wayland a headless sway, natively; with --xwayland through that sway's Xwayland; with
# --wine the Windows builds of both under wine, on an Xvfb under openbox.
#   ./bench.sh [--wayland | --xwayland | --wine] [rounds]   (default 7; each runs both programs)
set -euo pipefail
cd "$(dirname "$0")"
source scripts/common.sh

desktop=X11
case "${1:-}" in
--wayland) desktop=Wayland; shift ;;
--xwayland) desktop=Xwayland; shift ;;
--wine) desktop=Wine; shift ;;
esac

# The tests' tree with the benchmark, the virtual X server and sway; for the Windows builds also
# the cross compiler and wine (scripts/packages.sh says which and why).
packages=("${PACKAGES_BENCH[@]}")
[ "$desktop" != Wine ] || packages+=("${PACKAGES_WINDOWS[@]}" "${PACKAGES_WINE[@]}")
need_packages "${packages[@]}"
use_private_tmp

if [ "$desktop" = Wine ]; then
    in_own_group ./build-windows.sh || exit 1
    build_tree build all -DBUILD_TESTING=ON -DVELTRANO_DESKTOP_TESTS=ON -DVELTRANO_WINE_TESTS=ON
    # The wine session outlives the benchmark if it is stopped midway.
    at_exit stop_wineserver
else
    build_tree build all -DBUILD_TESTING=ON -DVELTRANO_DESKTOP_TESTS=ON
fi
"${IN_RUN_TMP[@]}" build/bench/veltrano_bench "$desktop" "${1:-7}" || fail "the benchmark failed"
