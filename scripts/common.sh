# Shared by run.sh, test.sh, bench.sh and build-windows.sh: installs missing Debian packages,
# holds the checkout for one run, runs steps that stop when the script is stopped, and starts a
# virtual X server with a window manager. Source it; do not run it.

# Every failure names itself in one line, even one that set -e would end without a word.
set -o errtrace
trap 'echo "${0##*/}: \"$BASH_COMMAND\" failed (status $?, line $LINENO)" >&2' ERR

fail() {
    echo "${0##*/}: $*" >&2
    exit 1
}

# at_exit FUNCTION: runs that function when the script ends, after the ones registered later.
# Stopping the script (SIGINT, SIGTERM) ends it too, so everything it started is stopped: first
# the step in progress, so that nothing of it sees its servers go or starts them anew.
EXIT_FUNCTIONS=()
IN_RUN_TMP=()
at_exit() {
    EXIT_FUNCTIONS=("$1" "${EXIT_FUNCTIONS[@]}")
}
run_exit_functions() {
    local function
    for function in stop_group "${EXIT_FUNCTIONS[@]}"; do
        "$function" || true
    done
}
trap run_exit_functions EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# in_own_group COMMAND...: runs the command in a process group of its own and waits for it.
# If the script is stopped meanwhile, the whole group is stopped with it (ctest, its tests and
# whatever they started), not left running against a display that is gone.
in_own_group() {
    local status=0
    setsid "$@" </dev/null &
    GROUP_PID=$!
    wait "$GROUP_PID" || status=$?
    GROUP_PID=""
    return "$status"
}
stop_group() {
    [ -n "${GROUP_PID:-}" ] || return 0
    kill -TERM -- "-$GROUP_PID" 2>/dev/null || return 0
    for _ in $(seq 30); do
        kill -0 -- "-$GROUP_PID" 2>/dev/null || return 0
        sleep 0.1
    done
    kill -KILL -- "-$GROUP_PID" 2>/dev/null || true
}

# Root's files in a user's checkout would lock that user out of it: the user runs the scripts,
# and root only installs packages.
if [ "$(id -u)" -eq 0 ] && [ "$(stat -c %u .)" -ne 0 ]; then
    fail "this checkout belongs to $(stat -c %U .): run ${0##*/} as that user, not as root"
fi

# Logs of apt, the build, Xvfb and openbox; build/ is ignored by git.
LOG_DIR=${LOG_DIR:-build/logs}
mkdir -p build "$LOG_DIR" 2>/dev/null && [ -w build ] && [ -w "$LOG_DIR" ] ||
    fail "cannot write to build/ in $PWD: the checkout is read-only or not yours"

# One run per checkout: two would build into the same trees. A script that another one runs
# (test.sh runs build-windows.sh) shares its caller's hold. The lock goes with the last process
# that holds it, however the run ended.
if [ "${VELTRANO_CHECKOUT_HELD:-}" != "$PWD" ]; then
    exec 9>>build/lock
    if ! flock -n 9; then
        holder=$(cat build/lock.holder 2>/dev/null) || holder=""
        fail "another run${holder:+ ($holder)} holds this checkout; wait for it to end"
    fi
    echo "${0##*/}, pid $$" >build/lock.holder
    export VELTRANO_CHECKOUT_HELD=$PWD
fi

# The lists of packages by purpose, which scripts pass to need_packages, and the readers of apt's
# state that tell whether this Debian's archive has them.
source "$(dirname "${BASH_SOURCE[0]}")/packages.sh"
source "$(dirname "${BASH_SOURCE[0]}")/apt-sources.sh"

# need_packages PKG... [--or-skip PURPOSE...]: installs the packages not yet installed, with one
# line per step on the screen and apt's own output in $LOG_DIR/apt.log. Not as root, it prints
# the one command that installs them, to be typed as it stands, and stops: nothing here asks for a
# password. Call it once, with everything the script will need, so that a user installs all of it
# in one go. Each PURPOSE names a list in scripts/packages.sh (WINE: PACKAGES_WINE) that this
# Debian's archive may lack: where a package of it has no candidate, the purpose is skipped, said
# in one line, and listed in SKIPPED (skipped PURPOSE tells; skipped_summary repeats the lines).
SKIPPED=()
SKIPPED_LINES=()
need_packages() {
    local required=() optional=() missing=() list=() absent=() purpose
    local log=$LOG_DIR/apt.log
    # Another apt may hold the lock for a while (an unattended upgrade, a second script).
    local apt=(apt-get -o DPkg::Lock::Timeout=900 -o APT::Color=0)
    while [ $# -gt 0 ] && [ "$1" != --or-skip ]; do
        required+=("$1")
        shift
    done
    [ $# -eq 0 ] || optional=("${@:2}")
    # First by the package lists apt has: a purpose that they lack is not asked for, and a run
    # with nothing else missing needs no root and no update.
    mapfile -t missing < <(not_installed "${required[@]}")
    for purpose in "${optional[@]}"; do
        mapfile -t list < <(purpose_packages "$purpose")
        mapfile -t absent < <(not_installed "${list[@]}")
        if [ ${#absent[@]} -gt 0 ] && apt_lists_present && ! has_candidates "${absent[@]}"; then
            continue
        fi
        missing+=("${absent[@]}")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        if [ "$(id -u)" -ne 0 ]; then
            local command="apt-get update && apt-get install -y --no-install-recommends"
            command+=" $(printf '%s\n' "${missing[@]}" | awk '!seen[$0]++' | paste -sd ' ')"
            echo "${0##*/} needs Debian packages that are missing. Run this, then ${0##*/} again:" >&2
            # sudo runs one command as root: both apt-get steps go to one root shell.
            if sudo_is_usable; then
                echo "  sudo sh -c '$command'" >&2
            else
                echo "  su -c '$command'" >&2
            fi
            exit 1
        fi
        echo "Updating the package lists (log: $log)" >&2
        "${apt[@]}" update >>"$log" 2>&1 || fail "apt-get update failed; see $log"
    fi
    # Now by the fresh lists, where they were updated.
    missing=("${required[@]}")
    for purpose in "${optional[@]}"; do
        mapfile -t list < <(purpose_packages "$purpose")
        mapfile -t absent < <(not_installed "${list[@]}")
        if [ ${#absent[@]} -gt 0 ] && ! has_candidates "${absent[@]}"; then
            skip_purpose "$purpose" "${absent[@]}"
        else
            missing+=("${absent[@]}")
        fi
    done
    mapfile -t missing < <(not_installed "${missing[@]}")
    [ ${#missing[@]} -gt 0 ] || return 0
    echo "Installing ${missing[*]} (log: $log)" >&2
    DEBIAN_FRONTEND=noninteractive "${apt[@]}" install -y --no-install-recommends "${missing[@]}" \
        >>"$log" 2>&1 || fail "apt-get install failed; see $log"
}

# purpose_packages PURPOSE: the packages of that purpose's list, one a line.
purpose_packages() {
    local packages="PACKAGES_$1[@]"
    printf '%s\n' "${!packages}"
}

# not_installed PKG...: those of the packages that are not installed, one a line, each once.
not_installed() {
    local package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
            echo "$package"
    done | awk '!seen[$0]++'
}

# skip_purpose PURPOSE PKG...: says in one line that what PURPOSE serves is not run, because this
# Debian's archive lacks those of its packages, and notes it for skipped and skipped_summary.
skip_purpose() {
    local purpose=$1 line
    shift
    has_candidates "$@" || true
    skipped "$purpose" && return 0
    not_run "$purpose" "this Debian's archive has no $(printf '%s\n' "${ABSENT[@]}" | paste -sd , |
        sed 's/,/, /g')"
}

# not_run PURPOSE WHY: says in one line that what PURPOSE serves is not run, and why, and notes it
# for skipped and skipped_summary.
not_run() {
    local line="Not run here: ${SKIPPED_MEANS[$1]:-$1}, as $2"
    SKIPPED+=("$1")
    SKIPPED_LINES+=("$line")
    echo "$line" >&2
}

# skipped PURPOSE: that purpose is not run (need_packages said so).
skipped() {
    [[ " ${SKIPPED[*]} " == *" $1 "* ]]
}

# skipped_summary: the lines of what was not run, again, for a run's final summary.
skipped_summary() {
    [ ${#SKIPPED_LINES[@]} -eq 0 ] || printf '%s\n' "${SKIPPED_LINES[@]}"
}

# sudo_is_usable: this user may run commands as root through sudo, with no password (sudo -n) or
# as a member of Debian's sudo group, whose members sudo asks for their own password.
sudo_is_usable() {
    command -v sudo >/dev/null || return 1
    id -Gn | tr ' ' '\n' | grep -qxE 'sudo|admin' || sudo -n true 2>/dev/null
}

# build_tree DIR TARGET CMAKE_OPTION...: configures and builds a tree, with one line on the
# screen and the output in $LOG_DIR/DIR.log; on failure the log's end is shown.
build_tree() {
    local dir=$1 target=$2 log=$LOG_DIR/$1.log
    shift 2
    echo "Building $dir/ (log: $log)"
    in_own_group bash -c 'cmake -S . -B "$1" "${@:3}" && cmake --build "$1" --target "$2" -j "$(nproc)"' \
        _ "$dir" "$target" "$@" >"$log" 2>&1 || {
        tail -n 20 "$log" >&2
        fail "building $dir/ failed; the end of $log is above"
    }
}

# use_private_tmp: the run's own /tmp, build/private/tmp, new for each run and removed when it
# ends, however it ends. TMPDIR names it from now on, and "${IN_RUN_TMP[@]}" COMMAND runs a
# command with it as its very /tmp (scripts/private-tmp.sh): for the tests' servers, which put
# files in /tmp whatever TMPDIR says, where another user could have planted names beforehand.
# Its parent is the run's user's alone; it is open to all like /tmp, for sway's user.
use_private_tmp() {
    RUN_TMP=$PWD/build/private/tmp
    remove_private_tmp
    mkdir -p build/private && chmod 700 build/private && mkdir -m 1777 "$RUN_TMP" ||
        fail "cannot make $RUN_TMP"
    at_exit remove_private_tmp
    if "$PWD/scripts/private-tmp.sh" "$RUN_TMP" true 2>/dev/null; then
        IN_RUN_TMP=("$PWD/scripts/private-tmp.sh" "$RUN_TMP")
        export TMPDIR=$RUN_TMP
    else
        echo "Note: no namespace for a private /tmp here (user namespaces are off, or this is a" \
            "chroot): Xwayland and wine use the machine's /tmp" >&2
    fi
}
remove_private_tmp() {
    rm -rf --one-file-system build/private
}

# stop_wineserver: ends every process of the tests' wine prefix, as at_exit does for a run that
# was stopped while a wine session was up. The server's socket is in the /tmp the tests had.
stop_wineserver() {
    WINEPREFIX=$PWD/build/wine-prefix "${IN_RUN_TMP[@]}" wineserver --kill 2>/dev/null
}

# imagemagick convert|compare ARG...: ImageMagick 7 has one program, magick, where the old
# commands are deprecated; ImageMagick 6 has only the old ones.
imagemagick() {
    local tool=$1
    shift
    if command -v magick >/dev/null; then
        if [ "$tool" = convert ]; then magick "$@"; else magick "$tool" "$@"; fi
    else
        "$tool" "$@"
    fi
}

# start_virtual_display: starts Xvfb on a free display and openbox on it, exports DISPLAY and
# XAUTHORITY, waits until openbox manages windows, and stops both when the calling script exits.
# The server lets in only clients with its fresh cookie, and that is checked: without it any
# local user could read the screen and type into it. It keeps its abstract socket (no -nolisten
# local): an X server started later with -displayfd counts a display as free when its abstract
# socket is, and then replaces that display's socket file in /tmp/.X11-unix with its own.
start_virtual_display() {
    local cookie refused
    RUN_DIR=$(mktemp -d "${TMPDIR:-/tmp}/veltrano.XXXXXX" 2>&1) ||
        fail "cannot make a private folder in ${TMPDIR:-/tmp}: $RUN_DIR"
    at_exit remove_run_dir
    cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
    [ ${#cookie} -eq 32 ] || fail "could not read a cookie from /dev/urandom"
    # The server takes every cookie in its file, whatever display the entry names; clients look
    # for one under their display's number, which is known only once the server runs.
    add_cookie "$RUN_DIR/server-cookie" :0 "$cookie"
    # Xvfb makes /tmp/.X11-unix for its socket where the machine has none (a container): gone
    # again with the server, unless something else has put a socket there meanwhile.
    X11_UNIX_MADE=yes
    [ ! -e /tmp/.X11-unix ] || X11_UNIX_MADE=no
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp \
        -auth "$RUN_DIR/server-cookie" 3>"$RUN_DIR/display" 9>&- 2>"$LOG_DIR/xvfb.log" &
    XVFB_PID=$!
    at_exit stop_virtual_display
    wait_for_file "$RUN_DIR/display" 10 || {
        kill -0 "$XVFB_PID" 2>/dev/null ||
            fail "Xvfb exited at once: $(tail -n 1 "$LOG_DIR/xvfb.log") (see $LOG_DIR/xvfb.log)"
        fail "Xvfb did not start in 10 s; see $LOG_DIR/xvfb.log"
    }
    export DISPLAY=":$(cat "$RUN_DIR/display")" XAUTHORITY=$RUN_DIR/Xauthority
    unset WAYLAND_DISPLAY
    add_cookie "$XAUTHORITY" "$DISPLAY" "$cookie"

    # A client with no cookie, and one with a wrong cookie for this display, must be refused.
    add_cookie "$RUN_DIR/wrong-cookie" "$DISPLAY" "${cookie//?/0}"
    for refused in /dev/null "$RUN_DIR/wrong-cookie"; do
        refused_without_cookie "$refused" ||
            fail "Xvfb on $DISPLAY lets in a client without its cookie ($refused)"
    done
    openbox --sm-disable >"$LOG_DIR/openbox.log" 2>&1 9>&- &
    OPENBOX_PID=$!
    wait_until_windows_are_managed 30 || {
        kill -0 "$OPENBOX_PID" 2>/dev/null || fail "openbox exited; see $LOG_DIR/openbox.log"
        fail "openbox managed no window in 30 s; see $LOG_DIR/openbox.log"
    }
}

# add_cookie FILE DISPLAY COOKIE: an authority file with that cookie for that display.
# xauth says when it cannot write the file, yet exits with status 0.
add_cookie() {
    local error
    error=$(: >>"$1" && xauth -q -f "$1" add "$2" MIT-MAGIC-COOKIE-1 "$3" 2>&1) && [ -s "$1" ] ||
        fail "could not write a cookie into $1: ${error:-the file stayed empty}"
}

# wait_for_file FILE SECONDS: until the file is not empty.
wait_for_file() {
    local deadline=$((SECONDS + $2))
    until [ -s "$1" ]; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}

# refused_without_cookie AUTHORITY: a client with that authority file is turned away by the
# server, while one with ours is let in. Only the server's own refusal counts: a missing xprop
# or an unreachable display does not.
refused_without_cookie() {
    local answer
    xprop -root -len 0 _NET_SUPPORTED >/dev/null 2>&1 || return 1
    answer=$(XAUTHORITY=$1 xprop -root -len 0 _NET_SUPPORTED 2>&1) && return 1
    grep -Eq 'Authorization required|No protocol specified|Invalid MIT-MAGIC-COOKIE' <<<"$answer"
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
    OPENBOX_PID="" XVFB_PID=""
    # rmdir takes only an empty folder, never a link.
    [ "${X11_UNIX_MADE:-no}" = no ] || rmdir /tmp/.X11-unix 2>/dev/null || true
    X11_UNIX_MADE=no
}

remove_run_dir() {
    rm -rf "$RUN_DIR"
}
