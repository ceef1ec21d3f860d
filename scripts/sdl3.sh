#!/usr/bin/env bash
# Puts SDL2 on SDL3 in build-sdl3/lib/: sdl2-compat's libSDL2-2.0.so.0, a binary-compatible SDL2
# that runs on SDL3, and the libSDL3.so.0 that it loads. The tests' SDL3 rows run the same
# program with that folder first on LD_LIBRARY_PATH; the system's SDL2 stays as it is. Where
# this Debian ships them (Debian 13 and later), they are its own binary packages libsdl2-compat
# and libsdl3-0, unpacked; on Debian 12, which has no SDL3, they are built from Debian 13's source
# packages sdl2-compat and libsdl3. Made once and kept: a rerun does nothing. Needs no root: apt
# works with a state of its own in build-sdl3/apt/, and the machine's apt setup is only read.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh
source scripts/apt-sources.sh

out=$PWD/build-sdl3
lib=$out/lib
[ -e "$lib/libSDL2-2.0.so.0" ] && [ -e "$lib/libSDL3.so.0" ] && exit 0

# The build tools and, through libsdl2-dev's dependencies, the headers that SDL3 builds with;
# from Debian 13 on, libsdl3-0 with the libraries it links to.
need_packages "${PACKAGES_SDL3[@]}"

keyring=$(apt_archive_keyring) || exit 1
log=$LOG_DIR/sdl3.log
: >"$log"
rm -rf "$lib.part" "$out/work"
mkdir -p "$lib.part" "$out/work"

# from_packages: unpacks this Debian's libsdl2-compat and libsdl3-0 into $lib.part; fails
# (quietly) when this Debian has no libsdl2-compat.
from_packages() {
    local sources
    sources=$(apt_release_sources) || fail "apt could not read this machine's sources"
    private_apt "$out/apt" deb "$keyring" <<<"$sources" ||
        fail "no Debian archive for this release in this machine's apt sources"
    "${APT_GET[@]}" update --error-on=any >>"$log" 2>&1 ||
        fail "could not fetch the package indices: $(apt_problem "$log") (see $log)"
    # apt-cache takes apt-get's options.
    apt-cache "${APT_GET[@]:1}" show libsdl2-compat >/dev/null 2>&1 || return 1
    echo "Downloading Debian's libsdl2-compat and libsdl3-0 (log: $log)" >&2
    (cd "$out/work" && "${APT_GET[@]}" download libsdl2-compat libsdl3-0) >>"$log" 2>&1 ||
        fail "could not download libsdl2-compat and libsdl3-0: $(apt_problem "$log") (see $log)"
    local deb
    for deb in "$out"/work/*.deb; do
        dpkg-deb -x "$deb" "$out/work/root" || fail "could not unpack $deb"
        # shellcheck disable=SC2016 # dpkg's fields, not the shell's.
        dpkg-deb -W --showformat='${Package} ${Version}\n' "$deb" >>"$lib.part/VERSIONS"
    done
    # Debian keeps sdl2-compat's library in a folder of its own, .../sdl2-compat/.
    find "$out/work/root" \( -name 'libSDL2-2.0.so.0*' -o -name 'libSDL3.so.0*' \) \
        -exec cp -a {} "$lib.part/" \;
}

# from_sources: builds sdl2-compat and libsdl3 from Debian 13's source packages into $lib.part,
# configured as Debian builds them (its compiler flags, X11 and Wayland linked, not loaded), less
# what the program never uses: tests, examples, static libraries, and the audio backends whose
# headers libsdl2-dev does not bring (PipeWire, JACK, OSS).
from_sources() {
    local mirror
    mirror=$(apt_mirror trixie) || fail "no Debian mirror in this machine's apt sources"
    private_apt "$out/apt" deb-src "$keyring" <<<"$mirror trixie main" || exit 1
    echo "Downloading the sources of Debian 13's sdl2-compat and libsdl3 (log: $log)" >&2
    "${APT_GET[@]}" update --error-on=any >>"$log" 2>&1 ||
        fail "could not fetch Debian 13's source indices: $(apt_problem "$log") (see $log)"
    (cd "$out/work" && "${APT_GET[@]}" source libsdl3 sdl2-compat) >>"$log" 2>&1 ||
        fail "could not fetch libsdl3 and sdl2-compat: $(apt_problem "$log") (see $log)"
    local dsc
    for dsc in "$out"/work/*.dsc; do
        awk '$1 == "Source:" { s = $2 } $1 == "Version:" { v = $2 } END { print s, v }' "$dsc" \
            >>"$lib.part/VERSIONS"
    done
    local flags=(-DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX="$out/work/prefix"
        -DCMAKE_INSTALL_LIBDIR=lib)
    export CFLAGS CXXFLAGS CPPFLAGS LDFLAGS
    CFLAGS=$(dpkg-buildflags --get CFLAGS) CXXFLAGS=$(dpkg-buildflags --get CXXFLAGS)
    CPPFLAGS=$(dpkg-buildflags --get CPPFLAGS) LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
    echo "Building SDL3 and sdl2-compat (a few minutes, once; log: $log)" >&2
    {
        cmake -S "$out"/work/libsdl3-*/ -B "$out/work/sdl3" "${flags[@]}" -DSDL_SHARED=ON \
            -DSDL_STATIC=OFF -DSDL_TESTS=OFF -DSDL_TEST_LIBRARY=OFF -DSDL_EXAMPLES=OFF \
            -DSDL_INSTALL_DOCS=OFF -DSDL_RPATH=OFF -DSDL_DEPS_SHARED=OFF -DSDL_X11_SHARED=OFF \
            -DSDL_WAYLAND_SHARED=OFF -DSDL_WAYLAND_LIBDECOR_SHARED=OFF -DSDL_KMSDRM_SHARED=OFF \
            -DSDL_ALSA_SHARED=OFF -DSDL_PULSEAUDIO_SHARED=OFF -DSDL_PIPEWIRE=OFF -DSDL_JACK=OFF \
            -DSDL_OSS=OFF -DSDL_RPI=OFF -DSDL_VIVANTE=OFF &&
            cmake --build "$out/work/sdl3" -j "$(nproc)" &&
            cmake --install "$out/work/sdl3" &&
            cmake -S "$out"/work/sdl2-compat-*/ -B "$out/work/sdl2-compat" "${flags[@]}" \
                -DCMAKE_PREFIX_PATH="$out/work/prefix" -DSDL2COMPAT_TESTS=OFF \
                -DSDL2COMPAT_STATIC=OFF -DSDL2COMPAT_WERROR=OFF &&
            cmake --build "$out/work/sdl2-compat" -j "$(nproc)" &&
            cmake --install "$out/work/sdl2-compat"
    } >>"$log" 2>&1 || fail "building SDL3 and sdl2-compat failed; see $log"
    cp -a "$out"/work/prefix/lib/libSDL2-2.0.so.0* "$out"/work/prefix/lib/libSDL3.so.0* \
        "$lib.part/"
}

from_packages || from_sources
if [ ! -e "$lib.part/libSDL2-2.0.so.0" ] || [ ! -e "$lib.part/libSDL3.so.0" ]; then
    fail "no libSDL2-2.0.so.0 and libSDL3.so.0 came out; see $log"
fi
rm -rf "$lib"
mv -T "$lib.part" "$lib"
rm -rf "$out/work" "$out/apt"
echo "SDL2 on SDL3 in build-sdl3/lib: $(paste -sd ',' "$lib/VERSIONS" | sed 's/,/, /g')"
