#!/usr/bin/env bash
# Cross-builds the Windows programs with mingw-w64: build-windows/veltrano.exe and the floor
# program, build-windows/bench/veltrano_floor.exe. SDL 2.26.5 is built from Debian's own libsdl2
# source package as a static library, once; it is kept in build-windows/, so a rerun only
# rebuilds the project. The runtime is linked statically: the .exe needs only system DLLs.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/common.sh

sdl_version=2.26.5+dfsg-1
out=build-windows
sdl=$out/sdl2-$sdl_version
toolchain=$PWD/cmake/mingw-w64-x86_64.cmake

# The cross compiler, CMake, and dpkg-dev, whose dpkg-source unpacks the source package.
need_packages "${PACKAGES_WINDOWS[@]}"

# deb-src entries mirroring each enabled deb entry of this machine's apt sources, so that the
# source comes from the same Debian mirror as the binaries.
add_deb_src() {
    local list=/etc/apt/sources.list.d/veltrano-deb-src file deb822="" oneline=""
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -e "$file" ] && [ "$file" != "$list.sources" ] || continue
        deb822+=$(awk 'BEGIN { RS = ""; FS = "\n" }
            { deb = 0; rest = ""
              for (i = 1; i <= NF; i++) {
                  if ($i ~ /^Types:/) { deb = $i ~ /[ \t]deb([ \t]|$)/; continue }
                  if ($i !~ /^#/) rest = rest $i "\n"
              }
              if (deb) printf "Types: deb-src\n%s\n", rest }' "$file")$'\n\n'
    done
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -e "$file" ] && [ "$file" != "$list.list" ] || continue
        oneline+=$(sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$file")$'\n'
    done
    [ -z "${deb822//$'\n'/}" ] || printf '%s' "$deb822" >"$list.sources"
    [ -z "${oneline//$'\n'/}" ] || printf '%s' "$oneline" >"$list.list"
    apt-get -o DPkg::Lock::Timeout=900 update >>"$LOG_DIR/apt.log" 2>&1 ||
        fail "apt-get update failed; see $LOG_DIR/apt.log"
}

if [ ! -e "$sdl/prefix/lib/libSDL2.a" ]; then
    if [ ! -d "$sdl/source" ]; then
        sources=$(apt-cache showsrc libsdl2 2>/dev/null || true)
        if ! grep -qx "Version: $sdl_version" <<<"$sources"; then
            [ "$(id -u)" -eq 0 ] ||
                fail "apt knows no source for libsdl2 $sdl_version; as root, run this script once"
            echo "Adding deb-src entries for libsdl2's source package" >&2
            add_deb_src
        fi
        rm -rf "$sdl.download"
        mkdir -p "$sdl.download"
        (cd "$sdl.download" && apt-get source -qq -o APT::Sandbox::User=root "libsdl2=$sdl_version" >/dev/null)
        mkdir -p "$sdl"
        mv "$sdl.download"/libsdl2-*/ "$sdl/source"
        rm -rf "$sdl.download"
    fi
    echo "Building SDL $sdl_version for Windows (a few minutes, once)" >&2
    cmake -S "$sdl/source" -B "$sdl/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PWD/$sdl/prefix" \
        -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF >"$sdl/configure.log" 2>&1 ||
        fail "SDL's configure step failed; see $sdl/configure.log"
    cmake --build "$sdl/build" -j "$(nproc)" >"$sdl/build.log" 2>&1 ||
        fail "SDL's build failed; see $sdl/build.log"
    cmake --install "$sdl/build" >"$sdl/install.log" 2>&1 ||
        fail "SDL's install step failed; see $sdl/install.log"
fi

{ cmake -S . -B "$out" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DBUILD_TESTING=OFF \
    -DSDL2_DIR="$PWD/$sdl/prefix/lib/cmake/SDL2" && cmake --build "$out" -j "$(nproc)"; } \
    >"$LOG_DIR/build-windows.log" 2>&1 || fail "the build failed; see $LOG_DIR/build-windows.log"
echo "Built $out/veltrano.exe and $out/bench/veltrano_floor.exe"
