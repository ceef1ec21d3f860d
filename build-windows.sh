#!/usr/bin/env bash
# Cross-builds the Windows programs with mingw-w64: build-windows/veltrano.exe and the floor
# program, build-windows/bench/veltrano_floor.exe. SDL is the version that this Debian ships (the
# installed libsdl2-dev's; classic SDL2 where that is sdl2-compat), built once as a static library from Debian's own source package and
# kept in build-windows/, so a rerun only rebuilds the project. The runtime is linked statically:
# the .exe needs only system DLLs. Needs no root: the source package comes through an apt
# configuration of its own in build-windows/apt/, and the machine's apt setup is only read.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/common.sh
source scripts/apt-sources.sh

out=build-windows
toolchain=$PWD/cmake/mingw-w64-x86_64.cmake

# The cross compiler, CMake, and dpkg-dev, whose dpkg-source unpacks the source package.
need_packages "${PACKAGES_WINDOWS[@]}"

# The source package and version of the SDL that Linux builds here link against. Where that is
# sdl2-compat (Debian testing), SDL2 on SDL3, Windows would need SDL3 as well: the build takes
# classic SDL2 instead, Debian's source package libsdl2, at the newest version that Debian's
# releases have, looked up by suite name (stable, oldstable; testing is no release), once.
sdl_package=$(dpkg-query -W -f='${source:Package}' libsdl2-dev 2>/dev/null) &&
    sdl_version=$(dpkg-query -W -f='${source:Version}' libsdl2-dev 2>/dev/null) &&
    [ -n "$sdl_version" ] ||
    fail "libsdl2-dev is not installed: the Windows build takes the SDL version that it has"
suites=()
if [ "$sdl_package" = sdl2-compat ]; then
    sdl_package=libsdl2 suites=(stable oldstable)
    # The version chosen before, while its build is kept.
    sdl_version=$(cat "$out/sdl2-classic" 2>/dev/null) &&
        [ -e "$out/sdl2-$sdl_version/prefix/lib/libSDL2.a" ] || sdl_version=""
fi

# fetch_sdl_source: downloads and unpacks $sdl_package (at $sdl_version, or the newest there is)
# into $out/sdl2-VERSION/source and sets sdl_version, with deb-src entries for this machine's
# Debian suites, or for those named in $suites, in apt files of our own.
fetch_sdl_source() {
    local apt=$PWD/$out/apt codename keyring sources suite mirror log=$LOG_DIR/apt-source.log
    local download=$out/sdl2.download dsc which
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    keyring=$(apt_archive_keyring) || exit 1
    if [ ${#suites[@]} -eq 0 ]; then
        # Deb-src entries for the Debian archive of this release, with its -updates and -security.
        sources=$(apt_release_sources) || fail "apt could not read this machine's sources"
    else
        # The named releases, from this release's own mirror: another repository may call its
        # suite stable.
        mirror=$(apt_mirror "$codename") || fail "no Debian mirror in this machine's apt sources"
        sources=$(for suite in "${suites[@]}"; do echo "$mirror $suite main"; done)
    fi
    private_apt "$apt" deb-src "$keyring" <<<"$sources" ||
        fail "no Debian archive for ${codename:-this release} in this machine's apt sources"
    which=$sdl_version
    [ -n "$which" ] || which="(the newest in $(echo "${suites[*]}" | sed 's/ /, /g'))"
    echo "Downloading the source of $sdl_package $which (log: $log)" >&2
    "${APT_GET[@]}" update --error-on=any >>"$log" 2>&1 ||
        fail "could not fetch the source indices: $(apt_problem "$log") (see $log)"
    rm -rf "$download"
    mkdir -p "$download"
    (cd "$download" && "${APT_GET[@]}" source "$sdl_package${sdl_version:+=$sdl_version}") \
        >>"$log" 2>&1 ||
        fail "could not fetch $sdl_package${sdl_version:+ $sdl_version}: $(apt_problem "$log") (see $log)"
    dsc=$(echo "$download/$sdl_package"_*.dsc)
    sdl_version=$(awk '$1 == "Version:" { print $2; exit }' "$dsc" 2>/dev/null) &&
        [ -n "$sdl_version" ] || fail "no version in $dsc; see $log"
    sdl=$out/sdl2-$sdl_version
    rm -rf "$sdl"
    mkdir -p "$sdl"
    mv "$download/$sdl_package"-*/ "$sdl/source" ||
        fail "the source of $sdl_package $sdl_version did not unpack; see $log"
    rm -rf "$download" "$apt"
}

sdl=$out/sdl2-$sdl_version
if [ -z "$sdl_version" ] || [ ! -e "$sdl/prefix/lib/libSDL2.a" ]; then
    [ -n "$sdl_version" ] && [ -d "$sdl/source" ] || fetch_sdl_source
    echo "Building SDL $sdl_version for Windows (a few minutes, once)" >&2
    cmake -S "$sdl/source" -B "$sdl/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PWD/$sdl/prefix" \
        -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF >"$sdl/configure.log" 2>&1 ||
        fail "SDL's configure step failed; see $sdl/configure.log"
    cmake --build "$sdl/build" -j "$(nproc)" >"$sdl/build.log" 2>&1 ||
        fail "SDL's build failed; see $sdl/build.log"
    cmake --install "$sdl/build" >"$sdl/install.log" 2>&1 ||
        fail "SDL's install step failed; see $sdl/install.log"
    [ "$sdl_package" != libsdl2 ] || [ ${#suites[@]} -eq 0 ] || echo "$sdl_version" >"$out/sdl2-classic"
fi

{ cmake -S . -B "$out" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DBUILD_TESTING=OFF \
    -DSDL2_DIR="$PWD/$sdl/prefix/lib/cmake/SDL2" && cmake --build "$out" -j "$(nproc)"; } \
    >"$LOG_DIR/build-windows.log" 2>&1 || fail "the build failed; see $LOG_DIR/build-windows.log"
echo "Built $out/veltrano.exe and $out/bench/veltrano_floor.exe (SDL $sdl_version)"
