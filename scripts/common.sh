# Shared by run.sh, test.sh and bench.sh: installs missing Debian packages and starts a
# virtual X server with a window manager. Source it; do not run it.

# Every failure names itself in one line, even one that set -e would end without a word.
set -o errtrace
trap 'echo "${0##*/}: \"$BASH_COMMAND\" failed (status $?, line $LINENO)" >&2' ERR

fail() {
    echo "${0##*/}: $*" >&2
    exit 1
}

# Logs of apt, the build, Xvfb and openbox; build/ is ignored by git.
LOG_DIR=${LOG_DIR:-build/logs}
mkdir -p "$LOG_DIR"

# The lists of packages by purpose, which scripts pass to need_packages.
source "$(dirname "${BASH_SOURCE[0]}")/packages.sh"

# need_packages PKG...: installs those not yet installed, with one line per step on the screen
# and apt's own output in $LOG_DIR/apt.log. Not as root, it prints the one command that installs
# them, to be typed as it stands, and stops: nothing here asks for a password. Call it once, with
# everything the script will need, so that a user installs all of it in one go.
need_packages() {
    local missing=() package
    for package in "$@"; do
        [[ " ${missing[*]} " != *" $package "* ]] || continue
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        local command="apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
        echo "${0##*/} needs Debian packages that are missing. Run this, then ${0##*/} again:" >&2
        # sudo runs one command as root: both apt-get steps go to one root shell.
        if sudo_is_usable; then
            echo "  sudo sh -c '$command'" >&2
        else
            echo "  su -c '$command'" >&2
        fi
        exit 1
    fi
    local log=$LOG_DIR/apt.log
    # Another apt may hold the lock for a while (an unattended upgrade, a second script).
    local apt=(apt-get -o DPkg::Lock::Timeout=900 -o APT::Color=0)
    echo "Updating the package lists (log: $log)" >&2
    "${apt[@]}" update >>"$log" 2>&1 || fail "apt-get update failed; see $log"
    echo "Installing ${missing[*]} (log: $log)" >&2
    DEBIAN_FRONTEND=noninteractive "${apt[@]}" install -y --no-install-recommends "${missing[@]}" \
        >>"$log" 2>&1 || fail "apt-get install failed; see $log"
}

# sudo_is_usable: this user may run commands as root through sudo, with no password (sudo -n) or
# as a member of Debian's sudo group, whose members sudo asks for their own password.
sudo_is_usable() {
    command -v sudo >/dev/null || return 1
    id -Gn | tr ' ' '\n' | grep -qxE 'sudo|admin' || sudo -n true 2>/dev/null
}

# start_virtual_display: starts Xvfb on a free display and openbox on it, exports DISPLAY, waits
# until openbox manages windows, and stops both when the calling script exits.
start_virtual_display() {
    local i
    : >"$LOG_DIR/display"
    # -displayfd picks a free display and writes its number once the server is ready.
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$LOG_DIR/display" \
        2>"$LOG_DIR/xvfb.log" &
    XVFB_PID=$!
    trap stop_virtual_display EXIT
    for i in $(seq 100); do
        [ -s "$LOG_DIR/display" ] && break
        sleep 0.1
    done
    [ -s "$LOG_DIR/display" ] || fail "Xvfb did not start in 10 s; see $LOG_DIR/xvfb.log"
    export DISPLAY=":$(cat "$LOG_DIR/display")"
    unset WAYLAND_DISPLAY

    openbox --sm-disable >"$LOG_DIR/openbox.log" 2>&1 &
    OPENBOX_PID=$!
    wait_until_windows_are_managed 30 || {
        kill -0 "$OPENBOX_PID" 2>/dev/null || fail "openbox exited; see $LOG_DIR/openbox.log"
        fail "openbox managed no window in 30 s; see $LOG_DIR/openbox.log"
    }
}

# wait_until_windows_are_managed SECONDS: maps a probe window (xev: a bare Xlib window, no fonts
# needed) and waits until the window manager lists it in _NET_CLIENT_LIST. openbox announces
# itself on the root window before it manages anything (on a new machine it first builds its
# font cache), and a window mapped in between may never be managed: so after 20 looks (2 s or
# more) a new probe is mapped.
wait_until_windows_are_managed() {
    local probe id managed=no deadline=$((SECONDS + $1))
    while [ "$SECONDS" -lt "$deadline" ]; do
        xev -name veltrano-wm-probe -geometry 16x16 >/dev/null 2>&1 &
        probe=$!
        for _ in $(seq 20); do
            # Either query fails while the probe or the window manager is still starting.
            id=$(xwininfo -name veltrano-wm-probe 2>/dev/null | awk '/Window id:/ { print $4 }') ||
                id=""
            if [ -n "$id" ] && xprop -root _NET_CLIENT_LIST 2>/dev/null | grep -qw "$id"; then
                managed=yes
                break
            fi
            sleep 0.1
        done
        kill "$probe" 2>/dev/null || true
        wait "$probe" 2>/dev/null || true
        [ "$managed" = no ] || return 0
    done
    return 1
}

stop_virtual_display() {
    local pid
    for pid in ${OPENBOX_PID:-} ${XVFB_PID:-}; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
}
