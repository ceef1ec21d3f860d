#!/usr/bin/env bash
# scripts/apt-sources.sh on apt sources of the test's own, one-line and deb822: which entries
# count, in which order, and the mirror of a suite that the sources do not list. No list is
# downloaded for them, as on a machine before its first apt-get update or a container whose
# /var/lib/apt/lists was emptied: the reader must not need one. Nothing is fetched.
set -euo pipefail
# shellcheck source=scripts/apt-sources.sh
source "$(dirname "$0")/../scripts/apt-sources.sh"

own=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
[ -n "$own" ] || { echo "FAIL: no VERSION_CODENAME in /etc/os-release"; exit 1; }
dir=$(mktemp -d "$PWD/apt-sources-test.XXXXXX")
trap 'rm -rf "$dir"' EXIT

# sources NAME: points apt at the sources in $dir/NAME, which the caller then writes.
sources() {
    mkdir -p "$dir/$1/sources.list.d"
    : >"$dir/$1/sources.list"
    printf 'Dir::Etc::SourceList "%s";\nDir::Etc::SourceParts "%s";\n' \
        "$dir/$1/sources.list" "$dir/$1/sources.list.d" >"$dir/$1/apt.conf"
    export APT_CONFIG=$dir/$1/apt.conf
}

passed=0 failed=0
# check WHAT EXPECTED ACTUAL
check() {
    if [ "$2" = "$3" ]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        printf 'FAIL: %s\n  expected: %s\n  got:      %s\n' "$1" "${2//$'\n'/ | }" "${3//$'\n'/ | }"
    fi
}

sources machine
cat >"$dir/machine/sources.list" <<EOF
# deb http://commented.invalid/debian $own main
deb [arch=amd64 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://a.invalid/debian $own main contrib
deb-src http://source-only.invalid/debian $own main
deb http://third-party.invalid/repo stable main
EOF
cat >"$dir/machine/sources.list.d/debian.sources" <<EOF
Types: deb
URIs: http://b.invalid/debian
Suites: $own-updates $own-backports
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb deb-src
# A comment inside a stanza.
URIs: http://security.invalid/debian-security
Suites: $own-security
Components: main
 non-free-firmware

Types: deb
URIs: http://disabled.invalid/debian
Suites: $own
Components: main
Enabled: no

Types: deb
URIs: http://later.invalid/debian
Suites: $own
Components: main
EOF
# apt reads no file of another extension.
echo "deb http://ignored.invalid/debian $own main" >"$dir/machine/sources.list.d/old.list.disabled"

check "this release's entries, in the sources' order" "\
http://a.invalid/debian/ $own main
http://a.invalid/debian/ $own contrib
http://b.invalid/debian/ $own-updates main
http://security.invalid/debian-security/ $own-security main
http://security.invalid/debian-security/ $own-security non-free-firmware
http://later.invalid/debian/ $own main" "$(apt_release_sources)"

# SUITE and the mirror that serves it ("-" for none); zzz is a suite these sources do not list.
while read -r suite expected; do
    check "apt_mirror $suite" "$expected" "$(apt_mirror "$suite" || echo -)"
done <<EOF
$own http://a.invalid/debian
$own-security http://security.invalid/debian-security
$own-backports http://b.invalid/debian
stable http://third-party.invalid/repo
zzz http://a.invalid/debian
zzz-updates http://b.invalid/debian
zzz-security http://security.invalid/debian-security
zzz-proposed -
EOF

sources none
check "no sources: no entries" "" "$(apt_release_sources)"
check "no sources: no mirror" "-" "$(apt_mirror "$own" || echo -)"

sources broken
printf 'deb http://a.invalid/debian %s main\ndeb http://a.invalid/debian\n' "$own" \
    >"$dir/broken/sources.list"
check "sources apt cannot read: a failure" "failed" "$(apt_sources 2>/dev/null || echo failed)"

# The package lists, as apt-get update leaves them: none yet, then one with a package that has a
# version, one that another package names but none provides (testing's wine: apt-get says "no
# installation candidate"), and one apt never heard of.
sources lists
echo "deb http://a.invalid/debian $own main" >"$dir/lists/sources.list"
mkdir "$dir/lists/state"
printf 'Dir::State::lists "%s/";\nDir::State::status "/dev/null";\n' "$dir/lists/state" \
    >>"$dir/lists/apt.conf"
printf 'Dir::Cache::pkgcache "";\nDir::Cache::srcpkgcache "";\n' >>"$dir/lists/apt.conf"
check "no lists yet" "absent" "$(apt_lists_present && echo present || echo absent)"
arch=$(dpkg --print-architecture)
cat >"$dir/lists/state/a.invalid_debian_dists_${own}_main_binary-${arch}_Packages" <<EOF
Package: veltrano-present
Version: 1.0
Architecture: $arch
Description: a package to install

Package: veltrano-needs
Version: 1.0
Architecture: $arch
Depends: veltrano-named
Description: names a package that nothing provides
EOF
check "lists" "present" "$(apt_lists_present && echo present || echo absent)"
# PACKAGES (comma-separated) and what has_candidates says of them.
while read -r packages expected; do
    check "has_candidates $packages" "$expected" \
        "$(has_candidates ${packages//,/ } && echo yes || echo "no: ${ABSENT[*]}")"
done <<EOF
veltrano-present yes
veltrano-named no: veltrano-named
veltrano-unknown no: veltrano-unknown
veltrano-named,veltrano-present,veltrano-unknown no: veltrano-named veltrano-unknown
EOF

echo "apt_sources_test: $passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
