# The one reader of this machine's apt sources, deb822 (*.sources) and one-line (*.list) alike.
# Source it; do not run it. It only reads: nothing here writes under /etc/apt.

# apt_sources: one line per enabled binary ("deb") entry and suite, fields split by tabs:
#   URI  SUITE  COMPONENTS (space-separated)  SIGNED-BY (a keyring path, or empty)
# A deb822 Signed-By that holds the key itself, not a path, is given as empty.
apt_sources() {
    local dir=${APT_SOURCES_DIR:-/etc/apt} files=() file
    for file in "$dir"/sources.list "$dir"/sources.list.d/*.list "$dir"/sources.list.d/*.sources; do
        [ -f "$file" ] && files+=("$file")
    done
    [ ${#files[@]} -gt 0 ] || return 0
    awk '
        function emit(uris, suites, comps, key,   u, s, nu, ns, U, S) {
            nu = split(uris, U, /[ \t]+/); ns = split(suites, S, /[ \t]+/)
            for (u = 1; u <= nu; u++) for (s = 1; s <= ns; s++)
                if (U[u] != "" && S[s] != "") printf "%s\t%s\t%s\t%s\n", U[u], S[s], comps, key
        }
        function flush() {
            if (deb && enabled) emit(f["uris"], f["suites"], f["components"], f["signed-by"] ~ /^\// ? f["signed-by"] : "")
            reset()
        }
        function reset() { split("", f); deb = 0; enabled = 1; last = "" }
        FNR == 1 { if (stanzas) flush(); reset(); stanzas = FILENAME ~ /\.sources$/ }
        # One-line form: deb [option=value ...] URI SUITE COMPONENT...
        !stanzas {
            sub(/#.*/, "")
            if ($1 != "deb") next
            key = ""; line = $0; sub(/^[ \t]*deb[ \t]+/, "", line)
            if (line ~ /^\[/) {
                options = substr(line, 2, index(line, "]") - 2); line = substr(line, index(line, "]") + 1)
                n = split(options, o, /[ \t]+/)
                for (i = 1; i <= n; i++) if (tolower(o[i]) ~ /^signed-by=/) key = substr(o[i], 11)
            }
            n = split(line, w, /[ \t]+/); comps = ""; first = w[1] == "" ? 2 : 1
            for (i = first + 2; i <= n; i++) comps = comps (comps == "" ? "" : " ") w[i]
            if (key !~ /^\//) key = ""
            emit(w[first], w[first + 1], comps, key)
            next
        }
        # deb822: blank lines end a stanza; a line that starts with a space continues a field.
        /^[ \t]*$/ { flush(); next }
        /^#/ { next }
        /^[ \t]/ { if (last != "") { v = $0; gsub(/^[ \t]+|[ \t]+$/, "", v); f[last] = f[last] (f[last] == "" ? "" : " ") v }; next }
        {
            name = tolower(substr($0, 1, index($0, ":") - 1)); value = substr($0, index($0, ":") + 1)
            gsub(/^[ \t]+|[ \t]+$/, "", value); f[name] = value; last = name
            if (name == "types") deb = (" " value " ") ~ /[ \t]deb[ \t]/
            if (name == "enabled") enabled = tolower(value) != "no"
        }
        END { if (stanzas) flush() }
    ' "${files[@]}"
}

# apt_mirror SUITE: the URI that serves SUITE (say trixie, or trixie-security) in this machine's
# sources. A suite the machine does not list takes the URI of the machine's own release with the
# same suffix: on bookworm, trixie-security comes from where bookworm-security comes from.
apt_mirror() {
    local suite=$1 own suffix sources uri
    sources=$(apt_sources)
    uri=$(awk -F'\t' -v s="$suite" '$2 == s { print $1; exit }' <<<"$sources")
    if [ -z "$uri" ]; then
        own=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
        suffix=${suite#"${suite%%-*}"}
        [ -z "$own" ] ||
            uri=$(awk -F'\t' -v s="$own$suffix" '$2 == s { print $1; exit }' <<<"$sources")
    fi
    [ -n "$uri" ] || return 1
    echo "$uri"
}

# apt_release_sources: the lines of apt_sources for this machine's own release only: its suite,
# -updates and -security. A third-party repository has no business providing Debian's packages.
apt_release_sources() {
    local own
    own=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    apt_sources | awk -F'\t' -v c="$own" '$2 == c || $2 == c "-updates" || $2 == c "-security"'
}
