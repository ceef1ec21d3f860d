#!/usr/bin/env bash
# Builds Veltrano and runs it. On a desktop the window opens there and stays until you close it.
# With no display (neither DISPLAY nor WAYLAND_DISPLAY), it shows the window on a virtual X
# server instead, saves screenshots under build/screenshots/, closes the window and says where
# the pictures are. (scripts/update-readme-pictures.sh copies them to docs/ for the README.)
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

build_tree build veltrano -DBUILD_TESTING=OFF

# On a desktop the window stays as long as you like; the checkout is free again once it is built.
[ "$headless" = yes ] || exec build/veltrano "$@" 9>&-

start_virtual_display
echo "No display set: showing the window on a virtual X server ($DISPLAY)."
# No D-Bus session bus on the virtual server: where dbus-x11 is installed, libdbus would start a
# bus daemon with dbus-launch, which writes under ~/.dbus (or, as a user whose home it cannot
# write, stalls for 3 s). SDL on the X server that it started: SDL3 (under sdl2-compat) tries
# Wayland first, and libwayland complains on the screen that XDG_RUNTIME_DIR is not set.
DBUS_SESSION_BUS_ADDRESS=disabled: SDL_VIDEODRIVER=x11 build/veltrano "$@" 9>&- &
pid=$!
# Before the server goes, or the program would report the lost connection.
stop_veltrano() {
    kill "$pid" 2>/dev/null || return 0
    for _ in $(seq 20); do
        kill -0 "$pid" 2>/dev/null || return 0
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
}
at_exit stop_veltrano

# Screenshot of the window once it shows the picture, whose top-left pixel is white. SDL may
# replace its first window while it sets up the renderer, so look the window up each time.
shots=build/screenshots
shot=$shots/veltrano.xwd
mkdir -p "$shots"
window="" shot_error="" pixel=""
for _ in $(seq 300); do
    # wmctrl fails while the window manager is busy, and the window may vanish in between.
    window=$(wmctrl -lp 2>/dev/null | awk -v pid="$pid" '$3 == pid { id = $1 } END { print id }') ||
        window=""
    if [ -n "$window" ]; then
        # Either step may fail once because the window went; a full disk makes them fail each time.
        if ! shot_error=$(xwd -silent -id "$window" -out "$shot" 2>&1); then
            shot_error="xwd could not save the window to $shot: ${shot_error:-no reason given}"
        elif ! pixel=$(imagemagick convert "xwd:$shot" -format '%[hex:p{0,0}]' info: 2>&1); then
            shot_error="ImageMagick could not read $shot: $pixel"
        elif [ "$pixel" = FFFFFF ]; then
            break
        fi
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
    [ -z "$shot_error" ] || fail "no screenshot of the window in 15 s: ${shot_error//$'\n'/ }"
    fail "the window did not show the picture in 15 s${pixel:+ (its top-left pixel was $pixel)}"
fi

imagemagick convert "xwd:$shot" -define png:exclude-chunks=date,time "$shots/veltrano.png" ||
    fail "ImageMagick could not write $shots/veltrano.png"
# 31 pixels on 640 x 480 are hard to see: enlarge the top-left corner 16 times, pixel for pixel.
imagemagick convert "xwd:$shot" -crop 40x14+0+0 +repage -scale 1600% \
    -define png:exclude-chunks=date,time "$shots/veltrano-corner.png" ||
    fail "ImageMagick could not write $shots/veltrano-corner.png"
rm -f "$shot"

wmctrl -i -c "$window" || fail "wmctrl could not ask openbox to close the window"
status=0
wait "$pid" || status=$?
echo "Closed the window; veltrano exited with status $status."
echo "Screenshots: $shots/veltrano.png (top-left corner enlarged: $shots/veltrano-corner.png)"
exit "$status"
