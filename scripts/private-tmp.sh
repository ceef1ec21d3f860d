#!/usr/bin/env bash
# private-tmp.sh DIR COMMAND...: runs the command with the folder DIR as its /tmp, in a mount
# namespace of its own, and TMPDIR=/tmp. For the servers that insist on /tmp whatever TMPDIR says
# (Xwayland's lock and socket files, wineserver's folder): in the machine's /tmp another user
# could plant a name before they make it, and they leave files there when they are killed.
# X clients still reach every X server through its abstract socket, which no mount hides.
# A command that runs in a folder under the machine's /tmp (a checkout there, as people try
# things) still finds that folder at its path: it is bound into DIR at the same path, on empty
# folders made there for it, before DIR hides the machine's /tmp. Nothing else of the machine's
# /tmp is seen; the caller removes DIR, and those folders with it.
# As root the namespace is a plain one. As a plain user it takes a user namespace in which the
# user is root for the mount, and a second one inside it in which the user is itself again.
# Exits with 125, running nothing, when no namespace can be made (user namespaces turned off, or
# a plain user in a chroot); `private-tmp.sh DIR true` tells whether it can.
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: ${0##*/} DIR COMMAND..." >&2; exit 2; }
dir=$(realpath -e -- "$1") || exit 125
shift
keep=$(pwd -P)
tmp=$(realpath -e /tmp)
case $keep in
"$tmp"/?*) keep=${keep#"$tmp"/} ;;
*) keep="" ;;
esac

# The mounts, then the command: exec all the way, so that the command keeps this script's pid.
# --rbind takes the folder bound inside DIR along to /tmp.
mount_and_run='dir=$1 keep=$2; shift 2
if [ -n "$keep" ]; then
    mkdir -p -- "$dir/$keep" && mount --bind -- "/tmp/$keep" "$dir/$keep" || exit 125
fi
mount --rbind -- "$dir" /tmp || exit 125
export TMPDIR=/tmp; exec "$@"'
if [ "$(id -u)" -eq 0 ]; then
    exec unshare --mount --propagation private -- sh -c "$mount_and_run" _ "$dir" "$keep" "$@"
fi
uid=$(id -u) gid=$(id -g)
unshare --map-root-user --mount true 2>/dev/null || exit 125
exec unshare --map-root-user --mount --propagation private -- sh -c "$mount_and_run" _ "$dir" \
    "$keep" unshare --map-user="$uid" --map-group="$gid" -- "$@"
