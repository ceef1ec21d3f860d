#!/usr/bin/env bash
# Builds Veltrano and runs it. On a desktop the window opens there and stays until you close it.
# With no display (neither DISPLAY nor WAYLAND_DISPLAY), it shows the window on a virtual X
# server instead, saves a screenshot to docs/, closes the window and says where the picture is.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/common.sh

# Compiler, build tools and SDL2; with no display also the virtual X server and the screenshot's
# tools (scripts/packages.sh says which and why).
packages=("${PACKAGES_RUN[@]}")
headless=no
[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || headless=yes
[ "$headless" = no ] || packages=("${PACKAGES_RUN_HEADLESS[@]}")
need_packages "${packages[@]}"

echo "Building build/veltrano (log: $LOG_DIR/build.log)"
{ cmake -S . -B build -DBUILD_TESTING=OFF && cmake --build build --target veltrano -j "$(nproc)"; } \
    >"$LOG_DIR/build.log" 2>&1 || fail "the build failed; see $LOG_DIR/build.log"

[ "$headless" = yes ] || exec build/veltrano "$@"

start_virtual_display
echo "No display set: showing the window on a virtual X server ($DISPLAY)."
build/veltrano "$@" &
pid=$!

# Screenshot of the window once it shows the picture, whose top-left pixel is white. SDL may
# replace its first window while it sets up the renderer, so look the window up each time.
shot=$(mktemp --suffix=.xwd)
trap 'rm -f "$shot"; stop_virtual_display' EXIT
window=""
for _ in $(seq 300); do
    # wmctrl fails while the window manager is busy, and the window may vanish in between.
    window=$(wmctrl -lp 2>/dev/null | awk -v pid="$pid" '$3 == pid { id = $1 } END { print id }') ||
        window=""
    if [ -n "$window" ] && xwd -silent -id "$window" -out "$shot" 2>/dev/null &&
        [ "$(convert "xwd:$shot" -format '%[hex:p{0,0}]' info: 2>/dev/null)" = FFFFFF ]; then
        break
    fi
    window=""
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
done
if [ -z "$window" ]; then
    kill -0 "$pid" 2>/dev/null || {
        status=0
        wait "$pid" || status=$?
        fail "veltrano exited with status $status before its window showed the picture"
    }
    kill "$pid" 2>/dev/null || true
    fail "the window did not show the picture in 15 s"
fi

mkdir -p docs
convert "xwd:$shot" -define png:exclude-chunks=date,time docs/veltrano.png
# 31 pixels on 640 x 480 are hard to see: enlarge the top-left corner 16 times, pixel for pixel.
convert "xwd:$shot" -crop 40x14+0+0 +repage -scale 1600% \
    -define png:exclude-chunks=date,time docs/veltrano-corner.png

wmctrl -i -c "$window" || fail "wmctrl could not ask openbox to close the window"
status=0
wait "$pid" || status=$?
echo "Closed the window; veltrano exited with status $status."
echo "Picture: docs/veltrano.png (top-left corner enlarged: docs/veltrano-corner.png)"
exit "$status"
