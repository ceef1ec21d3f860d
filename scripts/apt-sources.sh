# shellcheck shell=bash
# This machine's apt sources, as apt itself reads them, and what its package lists offer. Source it, after scripts/common.sh; do not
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

# private_apt DIR TYPE KEYRING: sets APT_GET, an apt-get with a state of its own in DIR (made
# anew): its sources are entries of TYPE (deb or deb-src), one for each "URI SUITE COMPONENT"
# line on standard input, checked against KEYRING. It reads nothing of the machine's apt state
# and writes only in DIR. Fails when no line came.
private_apt() {
    local dir=$1 type=$2 keyring=$3
    rm -rf "$dir"
    mkdir -p "$dir/sources.list.d" "$dir/lists/partial" "$dir/cache/archives/partial" || return
    : >"$dir/status"
    awk -v type="$type" -v key="$keyring" 'NF {
            printf "Types: %s\nURIs: %s\nSuites: %s\nComponents: %s\nSigned-By: %s\n\n",
                type, $1, $2, $3, key }' >"$dir/sources.list.d/debian.sources"
    [ -s "$dir/sources.list.d/debian.sources" ] || return 1
    APT_GET=(apt-get -q -o APT::Color=0 -o Acquire::Languages=none
        -o Dir::Etc::SourceList="$dir/sources.list" -o Dir::Etc::SourceParts="$dir/sources.list.d"
        -o Dir::State="$dir" -o Dir::State::Lists="$dir/lists" -o Dir::State::status="$dir/status"
        -o Dir::Cache="$dir/cache")
    # As root apt downloads as _apt, who may not write there; the files are checked by signature.
    [ "$(id -u)" -ne 0 ] || APT_GET+=(-o APT::Sandbox::User=root)
}

# apt_problem LOG: apt's first error or warning line in the log.
apt_problem() {
    grep -m 1 -E '^(E|W): ' "$1" | cut -c 4-
}

# apt_lists_present: apt has package lists (apt-get update ran once); without them apt knows no
# package, and has_candidates cannot tell a package the archive lacks.
apt_lists_present() {
    local lists
    eval "$(apt-config shell lists Dir::State::lists/d)"
    compgen -G "${lists:-/var/lib/apt/lists/}*_Packages*" >/dev/null
}

# has_candidates PKG...: apt's lists have a version of each package to install. It sets ABSENT to
# those that have none.
has_candidates() {
    mapfile -t ABSENT < <(LC_ALL=C apt-cache policy "$@" 2>/dev/null | awk -v wanted="$*" '
        /^[^ ].*:$/ { package = $1; sub(/:.*/, "", package) }
        $1 == "Candidate:" && $2 != "(none)" { found[package] = 1 }
        END { n = split(wanted, w, " "); for (i = 1; i <= n; i++) if (!found[w[i]]) print w[i] }')
    [ ${#ABSENT[@]} -eq 0 ]
}
