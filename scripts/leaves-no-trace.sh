#!/usr/bin/env bash
# Checks that ./test.sh leaves nothing in /tmp, whether it passes or is stopped while CTest runs:
# the cases are a run to its end, SIGTERM to test.sh, and SIGINT to its process group as Ctrl-C
# sends it. Each run gets a /tmp of its own (scripts/private-tmp.sh), empty but for .X11-unix, so
# that what other runs on this machine put in theirs does not count; afterwards it must hold
# nothing else. Needs root (the mount namespace), and the packages that ./test.sh installs.
#   scripts/leaves-no-trace.sh [end|TERM|INT]...   (default: all three)
#   STOP_AFTER=SECONDS: how long after CTest starts the stopped runs are stopped (default 10)
set -euo pipefail
cd "$(dirname "$0")/.."
fail() {
    echo "${0##*/}: $*" >&2
    exit 1
}
[ "$(id -u)" -eq 0 ] || fail "run it as root: each run gets a mount namespace of its own"
cases=("$@")
[ ${#cases[@]} -gt 0 ] || cases=(end TERM INT)
for case in "${cases[@]}"; do
    [[ $case =~ ^(end|TERM|INT)$ ]] || fail "unknown case: $case (end, TERM or INT)"
done
mkdir -p build/logs
check=$(mktemp -d "$PWD/build/leaves-no-trace.XXXXXX")
trap 'rm -rf --one-file-system "$check"' EXIT

# The checkout's path under the machine's /tmp, if it is there.
mirror=$(pwd -P)
case $mirror in
"$(realpath -e /tmp)"/?*) mirror=${mirror#"$(realpath -e /tmp)"/} ;;
*) mirror="" ;;
esac
failed=()
for case in "${cases[@]}"; do
    tmp=$check/$case
    # Like the machine's /tmp, for sway's user too; the check's folder keeps others out.
    mkdir -m 1777 "$tmp" "$tmp/.X11-unix"
    log=build/logs/leaves-no-trace-$case.log
    start=$SECONDS
    # A group of its own, as a terminal gives a command, with both signals at their defaults.
    setsid scripts/private-tmp.sh "$tmp" env --default-signal=INT,TERM ./test.sh >"$log" 2>&1 &
    run=$!
    if [ "$case" != end ]; then
        until grep -q '^Testing build/' "$log" || ! kill -0 "$run" 2>/dev/null; do sleep 0.2; done
        sleep "${STOP_AFTER:-10}"
        if [ "$case" = INT ]; then kill -INT -- "-$run"; else kill -TERM "$run"; fi
    fi
    status=0
    wait "$run" || status=$?
    # A checkout under /tmp is bound into the run's /tmp on folders of private-tmp.sh's own.
    [ -z "$mirror" ] || (cd "$tmp" && rmdir -p -- "$mirror" 2>/dev/null) || true
    left=$(cd "$tmp" && find . -mindepth 1 -maxdepth 1 ! -name .X11-unix -printf '%f (%u) ' &&
        find .X11-unix -mindepth 1 -printf '%p (%u) ')
    echo "$case: test.sh ended with status $status after $((SECONDS - start)) s; its /tmp holds" \
        "${left:-nothing new}" "(log: $log)"
    # Only a run that reached its tests and then ended as the case says counts.
    expected=0
    [ "$case" = end ] || expected=$([ "$case" = TERM ] && echo 143 || echo 130)
    [ "$status" -eq "$expected" ] || failed+=("$case (status $status, not $expected)")
    [ -z "$left" ] || failed+=("$case")
done
[ ${#failed[@]} -eq 0 ] || fail "failed: ${failed[*]}"
echo "Nothing left in /tmp: ${cases[*]}"
