#!/usr/bin/env bash
# Tries the README's two commands as newcomers would, from a clone of the committed HEAD, with no
# display, on freshly bootstrapped minimal Debian roots whose apt sources are deb822 only. The
# matrix: Debian 12 (bookworm), Debian 13 (trixie) and Debian testing (forky), each
#  - as root: ./test.sh, then ./run.sh; both pass, and test.sh installs in one step;
#  - as a plain user with sudo (sudo-user), and as one without (user): ./run.sh prints one line
#    asking only for its own packages, ./test.sh prints one line, that line run as printed
#    installs everything, and then ./test.sh and ./run.sh pass with no second request for root.
#    Without sudo, run.sh's line is run first, and then ./run.sh must pass before ./test.sh asks.
# Every cell fails when anything under /etc/apt changed (in the root or on this machine) other
# than by a package, when a file in the checkout is not the user's, when run.sh wrote no new
# picture, or when git status is not clean. Each cell gets a fresh root.
#   scripts/fresh-machine.sh [--suite bookworm|trixie|forky]... [--as root|sudo-user|user]...
#                            [--cell SUITE/AS]... [--jobs N] [--checkout-in-tmp]
# --checkout-in-tmp: each cell's checkout is /tmp/veltrano, as people clone to try things, in a
# /tmp that stays on the root's disk from step to step; the cell fails when that /tmp then holds
# anything but the checkout and an empty .X11-unix.
# With no --cell, the cells are every --suite (default bookworm and trixie) with every --as
# (default all three); forky is tried as root only, when asked for (see docs/fresh-machine.md).
# Needs root. Bases are bootstrapped once and kept in /var/cache/veltrano (root's alone). Each
# command runs in namespaces of its own: mounts, processes, and a network that slirp4netns joins
# to this machine's, so that X servers in different roots never meet; nothing is left behind.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh
source scripts/apt-sources.sh

[ "$(id -u)" -eq 0 ] || fail "run it as root: it bootstraps, mounts and enters Debian roots"

suites=() users=() cells=() jobs=1 checkout_in_tmp=no
while [ $# -gt 0 ]; do
    case $1 in
    --suite) suites+=("${2:?}"); shift 2 ;;
    --as) users+=("${2:?}"); shift 2 ;;
    --cell) cells+=("${2:?}"); shift 2 ;;
    --jobs) jobs=${2:?}; shift 2 ;;
    --checkout-in-tmp) checkout_in_tmp=yes; shift ;;
    *) fail "unknown argument: $1 (see the top of this script)" ;;
    esac
done
[ ${#suites[@]} -gt 0 ] || suites=(bookworm trixie)
[ ${#users[@]} -gt 0 ] || users=(root sudo-user user)
if [ ${#cells[@]} -eq 0 ]; then
    for suite in "${suites[@]}"; do
        for user in "${users[@]}"; do cells+=("$suite/$user"); done
    done
fi
for cell in "${cells[@]}"; do
    [[ $cell =~ ^(bookworm|trixie)/(root|sudo-user|user)$|^forky/root$ ]] ||
        fail "unknown cell: $cell (forky is tried as root only)"
done
[[ $jobs =~ ^[1-9][0-9]*$ ]] || fail "--jobs takes a number"

need_packages "${PACKAGES_FRESH_MACHINE[@]}"

repo=$PWD
head=$(git rev-parse HEAD) || fail "not a git clone: nothing committed to try"
[ -z "$(git status --porcelain)" ] || echo "Note: uncommitted changes are not tried, only $head."
uid=1500 # the plain user's, in every root

# git_status_of DIR: `git status --porcelain` in a checkout, run as the checkout's owner. The
# checkout's own .git/config (core.fsmonitor, a clean filter) runs commands, and uid 1500 may be
# a real account of this machine: root never runs git there. The owner may not reach DIR through
# root's cache, so DIR is mounted for it at /mnt, in a mount namespace of git's own, and git
# reads none of root's settings.
git_status_of() {
    local owner
    owner=$(stat -c %u "$1") || return 1
    unshare --mount --propagation private -- sh -c 'mount --bind -- "$1" /mnt && shift && exec "$@"' \
        _ "$1" setpriv --reuid="$owner" --regid="$owner" --clear-groups -- \
        env -i PATH=/usr/bin:/bin HOME=/nonexistent GIT_CONFIG_NOSYSTEM=1 \
        git --no-optional-locks -C /mnt status --porcelain
}
# Before anything else: a checkout of uid's whose core.fsmonitor notes who ran it.
check_git_runs_as_owner() {
    local dir ran
    dir=$(mktemp -d "$cache/git-check.XXXXXX")
    git clone -q --no-hardlinks "$repo" "$dir/checkout" &&
        git -C "$dir/checkout" config core.fsmonitor 'id -u >>ran-as; false' &&
        chown -R "$uid:$uid" "$dir/checkout" || { rm -rf "$dir"; fail "could not make a checkout to try git in"; }
    git_status_of "$dir/checkout" >/dev/null 2>&1 || true
    ran=$(cat "$dir/checkout/ran-as" 2>/dev/null | sort -u | tr '\n' ' ') || ran=""
    rm -rf --one-file-system "$dir"
    [ "$ran" = "$uid " ] ||
        fail "a user's checkout's core.fsmonitor ran as uid ${ran:-(it never ran)}, not as $uid alone"
}

# The cache is root's alone: nobody else may plant or swap a base that root then unpacks and runs.
cache=/var/cache/veltrano
root_only() {
    [ ! -L "$1" ] && [ "$(stat -c %u "$1")" -eq 0 ] && [ $((8#$(stat -c %a "$1") & 8#022)) -eq 0 ] ||
        fail "$1 is not root's alone (a symlink, not owned by root, or writable by others)"
}
root_only "${cache%/*}"
[ -e "$cache" ] || mkdir -m 700 "$cache"
root_only "$cache"
[ -d "$cache" ] || fail "$cache is not a folder"
check_git_runs_as_owner

# The roots live in a folder of this run's own inside the cache, which only root can enter.
work=$(mktemp -d "$cache/run.XXXXXX")
declare -A cell_of=()     # the running cells, by pid
declare -A base_of_pid=() # the bootstraps, by pid
# tree_of PID: that process and every process it started, children first.
tree_of() {
    local child
    for child in $(ps -o pid= --ppid "$1" || true); do tree_of "$child"; done
    echo "$1"
}
# Stopping the check stops its bootstraps and cells, each cell its step, before the roots are
# removed. A cell runs its trap only once its command in progress ends (tar, du, git), and what a
# cell or a bootstrap started lives on when it dies: so every process of theirs, as found before
# the first signal, and whatever those started since, is killed if it still runs 2 s later.
stop_all() {
    local pid tree=() left=() what deadline
    for pid in "${!base_of_pid[@]}" "${!cell_of[@]}"; do
        tree+=($(tree_of "$pid"))
    done
    if [ ${#tree[@]} -gt 0 ]; then
        what=${base_of_pid[*]:+the bootstrap of ${base_of_pid[*]}}
        [ ${#cell_of[@]} -eq 0 ] || what="${what:+$what and }the cells ${cell_of[*]}"
        echo "${0##*/}: stopping $what" >&2
        kill -TERM "${!base_of_pid[@]}" "${!cell_of[@]}" 2>/dev/null || true
        deadline=$((SECONDS + 2))
        while [ "$SECONDS" -lt "$deadline" ]; do
            left=()
            for pid in "${tree[@]}"; do
                ! kill -0 "$pid" 2>/dev/null || left+=("$pid")
            done
            [ ${#left[@]} -gt 0 ] || break
            sleep 0.1
        done
        for pid in "${left[@]}"; do left+=($(tree_of "$pid")); done
        [ ${#left[@]} -eq 0 ] || kill -KILL "${left[@]}" 2>/dev/null || true
    fi
    wait || true
    rm -rf --one-file-system "$work"
    [ ${#tree[@]} -eq 0 ] || echo "${0##*/}: stopped; their logs are in $LOG_DIR/" >&2
}
trap stop_all EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The state of an /etc/apt folder: every path with its type, mode, owner and contents.
apt_state() {
    (cd "$1" && find . -printf '%p %y %m %U:%G %l\n' | sort &&
        find . -type f -exec sha256sum {} + | sort -k 2)
}
host_apt=$(apt_state /etc/apt)

# make_base SUITE: the cached minimal root of that suite (minbase, plus sudo, which the user
# cells need), made once with debootstrap from the Debian mirror in this machine's apt sources.
base_of() { echo "$cache/debian-$1-minbase.tar.gz"; }
make_base() {
    local suite=$1 base mirror staging script
    base=$(base_of "$suite")
    if [ -e "$base" ]; then
        root_only "$base"
        return 0
    fi
    mirror=$(apt_mirror "$suite") || fail "no Debian mirror in this machine's apt sources"
    # An older debootstrap has no script for a newer suite; sid's makes any suite after it.
    script=/usr/share/debootstrap/scripts/$suite
    [ -e "$script" ] || script=/usr/share/debootstrap/scripts/sid
    staging=$(mktemp -d "$work/bootstrap.XXXXXX") # in the run's folder: a stop removes it
    echo "Bootstrapping a minimal Debian $suite from $mirror (log: $LOG_DIR/debootstrap-$suite.log)"
    # In a mount namespace of its own: whatever debootstrap mounts in the root goes with it.
    unshare --mount --propagation private \
        debootstrap --variant=minbase --include=sudo "$suite" "$staging/root" "$mirror" "$script" \
        >"$LOG_DIR/debootstrap-$suite.log" 2>&1 || {
        rm -rf --one-file-system "$staging"
        fail "debootstrap failed; see $LOG_DIR/debootstrap-$suite.log"
    }
    tar -C "$staging/root" -czf "$staging/base.tar.gz" . || fail "could not pack the $suite base"
    mv -T "$staging/base.tar.gz" "$base"
    rm -rf --one-file-system "$staging"
}

# new_root SUITE DIR: unpacks the base into DIR, with deb822 sources for its own suite only.
new_root() {
    local suite=$1 dir=$2 base
    base=$(base_of "$suite")
    root_only "$base"
    mkdir -m 755 "$dir" # every user needs to reach /
    tar -C "$dir" -xzf "$base" || fail "could not unpack $base"
    rm -f "$dir/etc/apt/sources.list" "$dir"/etc/apt/sources.list.d/*
    local part mirror
    for part in "$suite" "$suite-updates" "$suite-security"; do
        mirror=$(apt_mirror "$part") || fail "no mirror for $part in this machine's apt sources"
        printf 'Types: deb\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: %s\n\n' \
            "$mirror" "$part" /usr/share/keyrings/debian-archive-keyring.gpg
    done >"$dir/etc/apt/sources.list.d/debian.sources"
    # The roots' apt uses this machine's mirror; where this machine's apt takes that mirror's
    # Release files past their Valid-Until date (a mirror that serves testing's late), so must the
    # root's. The check's own set-up, made before the root's /etc/apt is recorded.
    [ "$(apt-config dump Acquire::Check-Valid-Until | awk '{ print $2 }')" != '"false";' ] ||
        echo 'Acquire::Check-Valid-Until "false";' >"$dir/etc/apt/apt.conf.d/99check-valid-until"
    # slirp4netns answers DNS at this address, inside each command's own network.
    rm -f "$dir/etc/resolv.conf"
    echo "nameserver 10.0.2.3" >"$dir/etc/resolv.conf"
    # As in any chroot, packages may not start services: nothing is left running afterwards.
    printf '#!/bin/sh\nexit 101\n' >"$dir/usr/sbin/policy-rc.d"
    chmod 755 "$dir/usr/sbin/policy-rc.d"
}

# in_root ROOT UID COMMAND: runs the command with bash in the root, as that user, from the home
# folder, with no display and no input. It runs in namespaces of its own: its mounts go when it
# ends, whatever happens, and are never seen outside (removing the root can never reach this
# machine's /dev); its processes all end with it; and its network, joined to this machine's by
# slirp4netns, keeps X servers' abstract sockets apart from every other root's and this machine's.
in_root() {
    local root=$1 uid=$2 command=$3 home=/root ns slirp status=0
    [ "$uid" -eq 0 ] || home=/home/user
    unshare --net --mount --propagation private --pid --fork --kill-child bash -euc '
        root=$1 uid=$2 home=$3 command=$4 ci=$5 tmp_on_disk=$6
        for _ in $(seq 100); do
            [ -z "$(ip route show default)" ] || break
            sleep 0.1
        done
        [ -n "$(ip route show default)" ] || { echo "slirp4netns gave no network" >&2; exit 1; }
        ip link set lo up
        # The root a mount point of its own: a chroot into a plain folder cannot change the
        # propagation of its /, so no mount namespace could be made in it (private-tmp.sh).
        mount --bind "$root" "$root"
        mount -t proc proc "$root/proc"
        mount --rbind /sys "$root/sys"
        # A /dev of its own: the usual devices, its own pseudo-terminals and shared memory.
        mount -t tmpfs -o mode=755,nosuid dev "$root/dev"
        for node in null zero full random urandom tty; do
            touch "$root/dev/$node"
            mount --bind "/dev/$node" "$root/dev/$node"
        done
        mkdir -m 755 "$root/dev/pts"
        mkdir -m 1777 "$root/dev/shm"
        mount -t devpts -o newinstance,ptmxmode=0666,mode=620 devpts "$root/dev/pts"
        ln -s pts/ptmx "$root/dev/ptmx"
        ln -s /proc/self/fd "$root/dev/fd"
        mount -t tmpfs -o mode=1777,nosuid,nodev shm "$root/dev/shm"
        # /tmp and /run as a booted Debian has them (X servers put their sockets in /tmp/.X11-unix);
        # /tmp on the disk of the root when the checkout is there.
        [ "$tmp_on_disk" = yes ] || mount -t tmpfs -o mode=1777,nosuid,nodev tmp "$root/tmp"
        [ -d "$root/tmp/.X11-unix" ] || mkdir -m 1777 "$root/tmp/.X11-unix"
        mount -t tmpfs -o mode=755,nosuid,nodev run "$root/run"
        mkdir -m 1777 "$root/run/lock"
        # An hour at most: a step that hangs ends, and every process of the step with it.
        timeout --kill-after=30 3600 chroot --userspec="$uid:$uid" "$root" /usr/bin/env -i HOME="$home" \
            PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin ${ci:+CI=$ci} \
            bash -c "cd ~ && $command"
    ' _ "$root" "$uid" "$home" "$command" "${CI:-}" "$checkout_in_tmp" </dev/null &
    ns=$!
    STEP_PIDS="$ns"
    # slirp4netns must join the new network, never this machine's: wait until unshare made it.
    while kill -0 "$ns" 2>/dev/null &&
        [ "$(readlink "/proc/$ns/ns/net" 2>/dev/null)" = "$(readlink /proc/self/ns/net)" ]; do
        sleep 0.02
    done
    slirp4netns --configure --mtu=65520 --disable-host-loopback "$ns" tap0 >/dev/null 2>&1 &
    slirp=$!
    STEP_PIDS="$ns $slirp"
    wait "$ns" || status=$?
    kill "$slirp" 2>/dev/null || true
    wait "$slirp" 2>/dev/null || true
    STEP_PIDS=""
    return "$status"
}

# Megabytes apt fetched, from the "Fetched 1,234 kB in 5s" lines of its output on standard input.
fetched_mb() {
    awk '$1 == "Fetched" { n = $2; gsub(",", "", n)
            f = $3 == "kB" ? 1e3 : $3 == "MB" ? 1e6 : $3 == "GB" ? 1e9 : 1; total += n * f }
         END { printf "%.0f", total / 1e6 }'
}

# run_cell SUITE AS: one cell of the matrix, in a root of its own. Its lines go to standard output
# (the caller keeps them in the cell's log); it ends with status 0 only if the cell passed.
run_cell() {
    local suite=$1 as=$2 cell=$1/$2 root=$work/$1-$2 user=$uid home=/home/user app checkout left
    local step_log step_number=0 marker began=$SECONDS root_apt=""
    [ "$as" != root ] || { user=0 home=/root; }
    checkout=$home/veltrano
    [ "$checkout_in_tmp" = no ] || checkout=/tmp/veltrano
    app=$root$checkout
    mkdir -p "$LOG_DIR/fresh-$suite-$as"
    marker=$work/$suite-$as.marker
    # unshare --fork ignores SIGTERM; killing it kills the step's namespace (--kill-child), and
    # with it every process of the step.
    STEP_PIDS=""
    trap 'kill -KILL $STEP_PIDS 2>/dev/null || true' EXIT
    trap 'exit 143' TERM
    trap 'exit 130' INT

    # step UID WHAT COMMAND: runs the command in the root, its output in a log of its own, and
    # prints one line: its status, its time, what apt fetched, and how much the root grew.
    step() {
        local uid=$1 what=$2 command=$3 start before apt_before=0 status=0 mb
        step_number=$((step_number + 1))
        step_log=$LOG_DIR/fresh-$suite-$as/$step_number-$(tr -cs 'a-zA-Z0-9' '-' <<<"$what" |
            sed 's/^-*//; s/-*$//').log
        before=$(du -sm "$root" | cut -f1)
        [ ! -f "$app/build/logs/apt.log" ] || apt_before=$(stat -c %s "$app/build/logs/apt.log")
        start=$SECONDS
        in_root "$root" "$uid" "$command" >"$step_log" 2>&1 || status=$?
        mb=$({ cat "$step_log"; [ ! -f "$app/build/logs/apt.log" ] ||
            tail -c +$((apt_before + 1)) "$app/build/logs/apt.log"; } | fetched_mb)
        echo "$cell: $what: status $status, $((SECONDS - start)) s, apt fetched $mb MB," \
            "the root grew by $(($(du -sm "$root" | cut -f1) - before)) MB (log: $step_log)"
        return "$status"
    }
    # test_summaries: the summary lines of the ./test.sh that the last step ran, CTest's own
    # (build/: N% tests passed, N tests failed out of N), so that a run of the cells alone shows
    # what ran.
    test_summaries() {
        grep -E '^[a-z0-9-]+/: [0-9]+% tests passed' "$step_log" | sed "s|^|$cell: |" || true
    }
    # what_changed: one line for each thing that must not change and did: git status, files in
    # the user's checkout that are not the user's, /etc/apt in the root and on this machine.
    # Only a package may add a file of its own under /etc/apt.
    what_changed() {
        local changes path foreign
        [ -n "${root_apt:-}" ] || return 0
        changes=$(git_status_of "$app") || changes="(git status failed)"
        [ -z "$changes" ] || echo "git status is not clean: ${changes//$'\n'/; }"
        if [ "$user" -ne 0 ]; then
            foreign=$(find "$app" ! -uid "$user" -print -quit)
            [ -z "$foreign" ] || echo "$foreign in the user's checkout is not the user's"
        fi
        { diff <(echo "$root_apt") <(apt_state "$root/etc/apt") || true; } |
            awk '/^[<>]/ { print substr($2 ~ /^\./ ? $2 : $3, 2) }' | sort -u |
            while read -r path; do
                awk -v p=".$path" '$1 == p { found = 1 } END { exit !found }' <<<"$root_apt" ||
                    ! grep -qxF "/etc/apt$path" "$root"/var/lib/dpkg/info/*.list || continue
                echo "the root's /etc/apt$path changed"
            done
        [ "$(apt_state /etc/apt)" = "$host_apt" ] || echo "this machine's /etc/apt changed"
    }
    # A failed cell shows the end of the last step's log, and what changed that must not have.
    cell_fail() {
        tail -n 30 "$step_log" | sed "s|^|$cell:   |"
        what_changed | sed "s|^|$cell: |"
        echo "$cell: FAILED: $*"
        exit 1
    }
    # The picture run.sh saves must be new, not one from git; and the screen has only run.sh's
    # own lines: a library's complaint (libwayland's, that XDG_RUNTIME_DIR is not set) fails.
    check_picture() {
        local others
        [ -n "$(find "$app" -name '*.png' -newer "$marker" -print -quit)" ] ||
            cell_fail "./run.sh saved no new picture"
        others=$(grep -vE '^(Updating the package lists|Installing|Building build/|No display set:|Closed the window;|Screenshots:) ' \
            "$step_log" | head -n 3) || true
        [ -z "$others" ] || cell_fail "./run.sh showed lines not its own: ${others//$'\n'/ | }"
    }

    new_root "$suite" "$root"
    if [ "$as" != root ]; then
        step 0 "adding a user" "useradd --create-home --home-dir /home/user --uid $uid --user-group user" >/dev/null ||
            cell_fail "could not add a user to the root"
        # The user's sudo rights, in the root's own sudoers: sudo-user may run anything as root.
        [ "$as" != sudo-user ] ||
            install -m 440 /dev/stdin "$root/etc/sudoers.d/user" <<<"user ALL=(ALL) NOPASSWD: ALL"
    fi
    root_apt=$(apt_state "$root/etc/apt")
    git clone -q --no-hardlinks --no-checkout "$repo" "$app" && git -C "$app" checkout -q "$head" ||
        cell_fail "could not clone $repo"
    [ "$as" = root ] || chown -R "$uid:$uid" "$app"

    if [ "$as" = root ]; then
        step 0 "./test.sh" "cd $checkout && ./test.sh" || cell_fail "./test.sh failed on a fresh machine"
        test_summaries
        [ "$(grep -c 'Installing .*(log: ' "$step_log")" -eq 1 ] ||
            cell_fail "./test.sh did not install its packages in one step"
        touch "$marker"
        step 0 "then ./run.sh" "cd $checkout && ./run.sh" ||
            cell_fail "./run.sh failed on a fresh machine after ./test.sh"
        check_picture
    else
        local form="su -c '" line packages package runner=0
        [ "$as" != sudo-user ] || { form="sudo sh -c '" runner=$uid; }
        # first_line SCRIPT: the script, run with packages missing, stops after printing one
        # install line of the user's form, which it leaves in $line.
        first_line() {
            step "$uid" "./$1, first" "cd $checkout && ./$1" &&
                cell_fail "./$1 ran as a plain user without its packages"
            [ "$(grep -c 'apt-get install' "$step_log")" -eq 1 ] ||
                cell_fail "./$1 did not print one install line"
            line=$(grep 'apt-get install' "$step_log" | sed 's/^ *//')
            [[ $line == "$form"* ]] || cell_fail "./$1's line is not of the form $form…'"
            echo "$cell:   $line"
        }
        first_line run.sh
        # run.sh asks only for what it needs itself.
        packages=${line##*--no-install-recommends }
        for package in ${packages%\'}; do
            [[ " ${PACKAGES_RUN_HEADLESS[*]} " == *" $package "* ]] ||
                cell_fail "./run.sh asked for $package, which it does not need"
        done
        # Without sudo the other order too: run.sh's line, then run.sh works, and test.sh asks
        # only for the rest.
        if [ "$as" = user ]; then
            step 0 "run.sh's line" "$line" || cell_fail "the line ./run.sh printed failed"
            touch "$marker"
            step "$uid" "then ./run.sh" "cd $checkout && ./run.sh" ||
                cell_fail "./run.sh failed after its line was run"
            check_picture
        fi
        first_line test.sh
        # The line, exactly as printed: the user types sudo's; root types su's.
        step "$runner" "test.sh's line" "$line" || cell_fail "the line ./test.sh printed failed"
        step "$uid" "then ./test.sh" "cd $checkout && ./test.sh" ||
            cell_fail "./test.sh failed after its line was run"
        test_summaries
        touch "$marker"
        step "$uid" "then ./run.sh" "cd $checkout && ./run.sh" ||
            cell_fail "./run.sh failed after test.sh's line was run"
        check_picture
    fi

    [ -z "$(what_changed)" ] || cell_fail "the machine is not as it was"
    # Without namespaces (a plain user in a chroot) the servers use the machine's /tmp, and
    # those killed leave files there: test.sh says so, and nothing is checked.
    if [ "$checkout_in_tmp" = yes ] &&
        ! grep -qh '^Note: no namespace for a private /tmp' "$LOG_DIR/fresh-$suite-$as"/*; then
        # The X socket folders come with the packages (systemd's tmpfiles.d/x11.conf, made as it
        # is installed, as at every boot; x11-common's script): seen on Debian testing as root.
        # What is in them would be the runs'.
        sockets=(.X11-unix .ICE-unix .XIM-unix .font-unix) others=(! -name veltrano)
        for folder in "${sockets[@]}"; do others+=(! -name "$folder"); done
        left=$(cd "$root/tmp" && find . -mindepth 1 -maxdepth 1 "${others[@]}" -printf '%f (%u) ' &&
            for folder in "${sockets[@]}"; do
                [ ! -d "$folder" ] || find "$folder" -mindepth 1 -printf '%p (%u) '
            done)
        [ -z "$left" ] || cell_fail "the runs left in /tmp: $left"
    fi
    echo "$cell: passed in $((SECONDS - began)) s; the root takes $(du -sm "$root" | cut -f1) MB," \
        "the checkout $(du -sm "$app" | cut -f1) MB"
    rm -rf --one-file-system "$root"
}

echo "Trying $head: ${cells[*]}, $jobs at a time"
for suite in $(printf '%s\n' "${cells[@]%/*}" | sort -u); do
    make_base "$suite" &
    base_of_pid[$!]=$suite
done
for pid in "${!base_of_pid[@]}"; do
    wait "$pid" || fail "no Debian ${base_of_pid[$pid]} base to try"
    unset "base_of_pid[$pid]"
done

# Up to $jobs cells at once, each in the background where set -e holds; each one's lines are
# shown when it ends.
failed=()
finish_one() {
    local pid status=0
    wait -n -p pid || status=$?
    cat "$LOG_DIR/fresh-${cell_of[$pid]/\//-}.log"
    [ "$status" -eq 0 ] || failed+=("${cell_of[$pid]}")
    unset "cell_of[$pid]"
}
for cell in "${cells[@]}"; do
    [ ${#cell_of[@]} -lt "$jobs" ] || finish_one
    log=$LOG_DIR/fresh-${cell/\//-}.log
    echo "$cell: started at $(date +%T) (log: $log)"
    run_cell "${cell%/*}" "${cell#*/}" >"$log" 2>&1 &
    cell_of[$!]=$cell
done
while [ ${#cell_of[@]} -gt 0 ]; do finish_one; done
[ ${#failed[@]} -eq 0 ] || fail "failed: ${failed[*]}"
echo "A fresh machine passes: ${cells[*]}."
