# shellcheck shell=bash
# This machine's apt sources, as apt itself reads them. Source it, after scripts/common.sh; do not
# run it. It only reads: nothing here writes, under /etc/apt or anywhere else.

# apt_sources: "URI SUITE COMPONENT" for each Packages index of the machine's binary ("deb")
# entries, in their order, each once (apt lists one per architecture). indextargets skips an entry
# whose lists were never downloaded unless told --no-release-info; with that it needs no lists at
# all, so it reads none and no status, and builds its cache in memory: apt writes no cache file.
apt_sources() {
    local targets
    # shellcheck disable=SC2016 # $(...) are apt's fields, not the shell's.
    targets=$(apt-get -q -o Dir::State::Lists=/dev/null -o Dir::State::status=/dev/null \
        -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache= \
        indextargets --no-release-info --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' \
        'Created-By: Packages') || return
    awk '!seen[$0]++' <<<"$targets"
}

# apt_release_sources: the lines of apt_sources for this machine's own release only: its suite,
# -updates and -security. A third-party repository has no business providing Debian's packages.
apt_release_sources() {
    local own sources
    own=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    sources=$(apt_sources) || return
    awk -v c="$own" '$2 == c || $2 == c "-updates" || $2 == c "-security"' <<<"$sources"
}

# apt_mirror SUITE: the URI that serves SUITE (say trixie, or trixie-security) in this machine's
# sources. A suite the machine does not list takes the URI of the machine's own release with the
# same suffix: on bookworm, trixie-security comes from where bookworm-security comes from.
apt_mirror() {
    local suite=$1 own sources uri
    sources=$(apt_sources) || return
    own=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    uri=$(awk -v s="$suite" '$2 == s { print $1; exit }' <<<"$sources")
    [ -n "$uri" ] || [ -z "$own" ] ||
        uri=$(awk -v s="$own${suite#"${suite%%-*}"}" '$2 == s { print $1; exit }' <<<"$sources")
    [ -n "$uri" ] || return 1
    echo "${uri%/}"
}

# apt_archive_keyring: the keyring that entries for this release are checked against. apt does
# not tell an entry's Signed-By; this release's suites are Debian's, so it is Debian's archive
# keyring (package debian-archive-keyring, on which apt depends), or one line and a failure.
apt_archive_keyring() {
    local keyring=/usr/share/keyrings/debian-archive-keyring.gpg
    [ -r "$keyring" ] || fail "cannot read $keyring (apt-get install debian-archive-keyring)"
    echo "$keyring"
}
