#!/usr/bin/env bash
# Tries the README's two commands as a newcomer would, on a freshly bootstrapped minimal Debian 12
# root, from a clone of the committed HEAD, with no display:
#  - as root: ./test.sh first, then ./run.sh; both pass, the screenshot is there, the work tree
#    stays clean, and test.sh installs what it needs in one go;
#  - as a plain user, in another fresh root: ./run.sh and ./test.sh each print one install line
#    and stop; once root has run the line run.sh printed, ./run.sh passes for that user.
# Needs root (debootstrap, chroot, mounts). Installs debootstrap. The bootstrapped base is kept in
# /var/tmp, so that later runs skip the download; each root is removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

[ "$(id -u)" -eq 0 ] || fail "run it as root: it bootstraps, mounts and enters Debian roots"
need_packages debootstrap

repo=$PWD
head=$(git rev-parse HEAD) || fail "not a git clone: nothing committed to try"
[ -z "$(git status --porcelain)" ] || echo "Note: uncommitted changes are not tried, only $head."
base=/var/tmp/veltrano-debian12-minbase.tar.gz
roots=()
# The screenshot must be newer than this, not just the one in git.
marker=$(mktemp)
trap 'rm -rf "${roots[@]}" "$marker"' EXIT

# The main archive's URI for bookworm, from this machine's own apt sources (deb822 or one-line).
debian_mirror() {
    local files=() file
    for file in /etc/apt/sources.list.d/*.sources /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$file" ] && files+=("$file")
    done
    [ ${#files[@]} -gt 0 ] || return 0
    awk '
        FNR == 1 || /^[[:space:]]*$/ { uris = ""; suites = "" }
        $1 == "URIs:" { uris = $2 }
        $1 == "Suites:" { suites = $0 " " }
        uris != "" && suites ~ /[[:space:]]bookworm[[:space:]]/ { print uris; exit }
        $1 == "deb" { sub(/\[[^]]*\]/, ""); if ($3 == "bookworm") { print $2; exit } }
    ' "${files[@]}"
}

if [ ! -s "$base" ]; then
    mirror=$(debian_mirror)
    [ -n "$mirror" ] || fail "no bookworm archive in this machine's apt sources to bootstrap from"
    echo "Bootstrapping a minimal Debian 12 from $mirror (log: $LOG_DIR/debootstrap.log)"
    staging=$(mktemp -d /var/tmp/veltrano-bootstrap.XXXXXX)
    roots+=("$staging")
    debootstrap --variant=minbase bookworm "$staging" "$mirror" >"$LOG_DIR/debootstrap.log" 2>&1 ||
        fail "debootstrap failed; see $LOG_DIR/debootstrap.log"
    tar -C "$staging" -czf "$base.part" . || fail "could not write $base.part"
    mv "$base.part" "$base"
fi

# new_root VARIABLE: unpacks the base into a new folder, with this machine's apt sources.
new_root() {
    local dir
    dir=$(mktemp -d /var/tmp/veltrano-root.XXXXXX)
    roots+=("$dir")
    tar -C "$dir" -xzf "$base" || fail "could not unpack $base"
    chmod 755 "$dir" # mktemp made it 0700, and every user needs to reach /
    rm -f "$dir/etc/apt/sources.list"
    cp -a /etc/apt/sources.list.d/. "$dir/etc/apt/sources.list.d/"
    [ ! -f /etc/apt/sources.list ] || cp /etc/apt/sources.list "$dir/etc/apt/"
    # As in any chroot, packages may not start services: nothing is left running afterwards.
    printf '#!/bin/sh\nexit 101\n' >"$dir/usr/sbin/policy-rc.d"
    chmod 755 "$dir/usr/sbin/policy-rc.d"
    printf -v "$1" '%s' "$dir"
}

# in_root ROOT UID COMMAND: runs the command with bash in the root, as that user, with no display
# and no input. It runs in a mount namespace of its own, so its mounts go when it ends, whatever
# happens, and are never seen outside: removing the root can never reach the machine's /dev.
in_root() {
    local root=$1 uid=$2 home=/root
    [ "$uid" -eq 0 ] || home=/home/user
    unshare --mount --propagation private bash -euc '
        root=$1 uid=$2 home=$3 command=$4 ci=$5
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
        # /tmp and /run as a booted Debian has them (X servers put their sockets in /tmp/.X11-unix).
        mount -t tmpfs -o mode=1777,nosuid,nodev tmp "$root/tmp"
        mkdir -m 1777 "$root/tmp/.X11-unix"
        mount -t tmpfs -o mode=755,nosuid,nodev run "$root/run"
        mkdir -m 1777 "$root/run/lock"
        exec chroot --userspec="$uid:$uid" "$root" /usr/bin/env -i HOME="$home" \
            PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin ${ci:+CI=$ci} \
            bash -c "cd ~ && $command"
    ' _ "$root" "$uid" "$home" "$3" "${CI:-}" </dev/null
}

# clone ROOT HOME: the committed HEAD, cloned from outside, since git is not in a fresh root.
clone() {
    git clone -q --no-checkout "$repo" "$1$2/veltrano" && git -C "$1$2/veltrano" checkout -q "$head" ||
        fail "could not clone $repo into $1$2"
}

# Megabytes apt fetched, from the "Fetched 1,234 kB in 5s" lines of apt's log.
fetched_mb() {
    awk '$1 == "Fetched" { n = $2; gsub(",", "", n)
            f = $3 == "kB" ? 1e3 : $3 == "MB" ? 1e6 : $3 == "GB" ? 1e9 : 1; total += n * f }
         END { printf "%.0f", total / 1e6 }' "$1" 2>/dev/null || echo 0
}

# step ROOT UID WHAT COMMAND: runs the command in the root, with its output in a log, and prints
# one line: its status, how long it took and how much the root grew.
step() {
    local root=$1 uid=$2 what=$3 command=$4 start before status=0
    local log
    log=$LOG_DIR/fresh-$(echo "$what" | tr -cs 'a-zA-Z0-9' '-' | sed 's/^-*//; s/-*$//').log
    before=$(du -sm "$root" | cut -f1)
    start=$SECONDS
    in_root "$root" "$uid" "$command" >"$log" 2>&1 || status=$?
    STEP_LOG=$log
    echo "$what: status $status after $((SECONDS - start)) s; the root grew by" \
        "$(($(du -sm "$root" | cut -f1) - before)) MB (log: $log)"
    return "$status"
}

# A failed step shows the end of its log, then the line saying what failed.
fail_step() {
    tail -n 30 "$STEP_LOG" >&2
    fail "$*"
}

echo "Trying $head as root in a fresh Debian 12 root"
new_root root
clone "$root" /root
app=$root/root/veltrano
step "$root" 0 "first ./test.sh as root" "cd veltrano && ./test.sh" ||
    fail_step "./test.sh failed on a fresh machine"
[ "$(grep -c '^Installing ' "$STEP_LOG")" -eq 1 ] ||
    fail_step "./test.sh did not install its packages in one step"
echo "  apt fetched $(fetched_mb "$app/build/logs/apt.log") MB for ./test.sh"
cp "$app/build/logs/apt.log" "$LOG_DIR/fresh-test-apt.log"
touch "$marker"
step "$root" 0 "then ./run.sh as root" "cd veltrano && ./run.sh" ||
    fail_step "./run.sh failed on a fresh machine after ./test.sh"
[ "$app/docs/veltrano.png" -nt "$marker" ] || fail_step "./run.sh wrote no docs/veltrano.png"
changes=$(git -C "$app" status --porcelain)
[ -z "$changes" ] || fail "the work tree changed: $changes"
echo "  apt fetched $(fetched_mb "$app/build/logs/apt.log") MB for both; the clone takes" \
    "$(du -sm "$app" | cut -f1) MB"

rm -rf "$root" # 1.7 GB: the second root need not wait for the trap

echo "Trying $head as a plain user in a fresh Debian 12 root"
new_root root
step "$root" 0 "adding a user" "useradd --create-home --home-dir /home/user --uid 1500 --user-group user" ||
    fail_step "could not add a user to the root"
clone "$root" /home/user
chown -R 1500:1500 "$root/home/user/veltrano"
declare -A install_line
for script in run.sh test.sh; do
    step "$root" 1500 "./$script as a user" "cd veltrano && ./$script" &&
        fail_step "./$script ran as a plain user on a fresh machine without its packages"
    [ "$(grep -c 'apt-get install' "$STEP_LOG")" -eq 1 ] ||
        fail_step "./$script did not print one install line"
    install_line[$script]=$(grep 'apt-get install' "$STEP_LOG" | sed 's/^ *//')
    echo "  ${install_line[$script]}"
done
step "$root" 0 "root runs the line ./run.sh printed" "${install_line[run.sh]}" ||
    fail_step "the install line ./run.sh printed failed"
touch "$marker"
step "$root" 1500 "then ./run.sh as the user" "cd veltrano && ./run.sh" ||
    fail_step "./run.sh failed for a plain user after installing what it asked for"
[ "$root/home/user/veltrano/docs/veltrano.png" -nt "$marker" ] ||
    fail_step "./run.sh wrote no docs/veltrano.png"
echo "A fresh machine passes: ./test.sh and ./run.sh as root, ./run.sh as a plain user."
