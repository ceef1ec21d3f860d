#!/usr/bin/env bash
# Builds Veltrano and runs it. On a desktop the window opens there and stays until you close it.
# With no display (neither DISPLAY nor WAYLAND_DISPLAY), it shows the window on a virtual X
# server instead, saves a screenshot to docs/, closes the window and says where the picture is.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/common.sh

need_packages g++ cmake make libsdl2-dev
cmake -S . -B build -DBUILD_TESTING=OFF >/dev/null
cmake --build build --target veltrano -j "$(nproc)" >/dev/null

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    exec build/veltrano "$@"
fi

# Xvfb and openbox for the window; wmctrl to find and close it as a user would; xwd and
# ImageMagick for the screenshot.
need_packages xvfb openbox x11-utils x11-apps wmctrl imagemagick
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
    window=$(wmctrl -lp 2>/dev/null | awk -v pid="$pid" '$3 == pid { id = $1 } END { print id }')
    if [ -n "$window" ] && xwd -silent -id "$window" -out "$shot" 2>/dev/null &&
        [ "$(convert "xwd:$shot" -format '%[hex:p{0,0}]' info:)" = FFFFFF ]; then
        break
    fi
    window=""
    sleep 0.05
done
[ -n "$window" ] || { echo "The window did not show the picture." >&2; kill "$pid"; exit 1; }

mkdir -p docs
convert "xwd:$shot" -define png:exclude-chunks=date,time docs/veltrano.png
# 31 pixels on 640 x 480 are hard to see: enlarge the top-left corner 16 times, pixel for pixel.
convert "xwd:$shot" -crop 40x14+0+0 +repage -scale 1600% \
    -define png:exclude-chunks=date,time docs/veltrano-corner.png

wmctrl -i -c "$window"
status=0
wait "$pid" || status=$?
echo "Closed the window; veltrano exited with status $status."
echo "Picture: docs/veltrano.png (top-left corner enlarged: docs/veltrano-corner.png)"
exit "$status"
