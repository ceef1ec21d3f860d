# Shared by run.sh, test.sh and bench.sh: installs missing Debian packages and starts a
# virtual X server with a window manager. Source it; do not run it.

# need_packages PKG...: installs those not yet installed. As root it uses apt-get; otherwise it
# prints the command to run and stops, because nothing here should ask for a password.
need_packages() {
    local missing=() package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing packages. Install them with:" >&2
        echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
    echo "Installing ${missing[*]}" >&2
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
}

# start_virtual_display: starts Xvfb on a free display and openbox on it, exports DISPLAY, and
# stops both when the calling script exits. Logs go to $XLOG_DIR (default: build/x).
start_virtual_display() {
    local logs=${XLOG_DIR:-build/x} i
    mkdir -p "$logs"
    : >"$logs/display"
    # -displayfd picks a free display and writes its number once the server is ready.
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$logs/display" 2>"$logs/xvfb.log" &
    XVFB_PID=$!
    trap stop_virtual_display EXIT
    for i in $(seq 100); do
        [ -s "$logs/display" ] && break
        sleep 0.1
    done
    [ -s "$logs/display" ] || { echo "Xvfb did not start; see $logs/xvfb.log" >&2; exit 1; }
    export DISPLAY=":$(cat "$logs/display")"
    unset WAYLAND_DISPLAY

    openbox --sm-disable >"$logs/openbox.log" 2>&1 &
    OPENBOX_PID=$!
    # The window manager is up once it has announced itself on the root window.
    for i in $(seq 100); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
        sleep 0.1
    done
    echo "openbox did not start; see $logs/openbox.log" >&2
    exit 1
}

stop_virtual_display() {
    [ -n "${OPENBOX_PID:-}" ] && kill "$OPENBOX_PID" 2>/dev/null && wait "$OPENBOX_PID" 2>/dev/null
    [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
    return 0
}
