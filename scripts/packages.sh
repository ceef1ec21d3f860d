# The Debian packages each script needs, one list per purpose: every script takes its lists from
# here. Source it; do not run it. The names hold for Debian 12, Debian 13 and Debian testing, where
# the archive has them: testing may lack some for a while (wine, today).

# Where a list differs from one Debian to the next.
PACKAGES_SUITE=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")

# Building the program: compiler, build tools, SDL2.
PACKAGES_BUILD=(g++ cmake make libsdl2-dev)
# The test and benchmark programs: GoogleTest, Xlib and its screen saver extension; the
# descriptions of the Wayland protocols that a test's own compositor offers, and wayland-scanner
# to make code of them; libdbus for the harness's own connection to a GNOME session's bus.
PACKAGES_TEST_BUILD=(libgtest-dev libx11-dev libxss-dev wayland-protocols libwayland-bin
    libdbus-1-dev)
# A virtual X server with a window manager: Xvfb and openbox; x11-utils for the probe that sees
# openbox manage windows; xauth for the cookie every X server we start requires.
PACKAGES_DISPLAY=(xvfb openbox x11-utils xauth)
# run.sh's screenshot: wmctrl finds and closes the window as a user would; xwd (x11-apps) reads
# it; ImageMagick turns it into a PNG (and a failing test's screenshot too).
PACKAGES_SCREENSHOT=(wmctrl x11-apps imagemagick)
# The checks: valgrind memcheck, clang-tidy, cppcheck.
PACKAGES_CHECKS=(valgrind clang-tidy cppcheck)
# Wayland: sway (with Xwayland), grim for its screenshots, jq to read its window tree; weston,
# nested in an Xvfb, with XTest's header for the harness's clicks there, and the libdecor
# plugin that draws the program's frame on a desktop without server-side frames, as a desktop
# installs it: Debian 12's only one (cairo), from Debian 13 on the default one (GTK).
PACKAGES_WAYLAND=(sway xwayland grim jq weston libxtst-dev)
if [ "$PACKAGES_SUITE" = bookworm ]; then
    PACKAGES_WAYLAND+=(libdecor-0-plugin-1-cairo)
else
    PACKAGES_WAYLAND+=(libdecor-0-plugin-1-gtk)
fi
# The desktops users run, each as its desktop installs it: GNOME Shell (on Wayland, headless,
# with its Xwayland; without its recommends, which are the rest of a GNOME desktop), GNOME's
# mutter as an X11 window manager, KDE's kwin_x11, Xfce's xfwm4; D-Bus for the session bus that
# each of them needs. GNOME on X11 runs on a real Xorg, with the dummy video driver for a machine
# without a GPU.
PACKAGES_DESKTOPS=(gnome-shell mutter kwin-x11 xfwm4 dbus-daemon xserver-xorg-core
    xserver-xorg-video-dummy)
# KDE's Wayland session: kwin_wayland and the wrapper that Plasma starts it through, Breeze's
# frames, and dbus-send, which asks kwin's scripting where its windows are.
PACKAGES_DESKTOPS+=(kwin-wayland kwin-style-breeze dbus-bin)
# i3, the tiling window manager, with its stock config in /etc/i3 and i3-msg, whose kill is how
# its users close a window.
PACKAGES_DESKTOPS+=(i3-wm)
# The Windows build: the mingw-w64 cross compiler, build tools, dpkg-dev, whose dpkg-source
# unpacks SDL's source package, and libsdl2-dev, whose version is the one built.
PACKAGES_WINDOWS=(g++-mingw-w64-x86-64-posix cmake make dpkg-dev libsdl2-dev)
# SDL2 on SDL3 for the tests' SDL3 rows (scripts/sdl3.sh): dpkg-dev, whose dpkg-source unpacks
# the source packages on Debian 12 and whose dpkg-buildflags gives Debian's compiler flags; build
# tools; libsdl2-dev, whose dependencies are the X11, Wayland, OpenGL and audio headers that SDL3
# builds with.
PACKAGES_SDL3=(dpkg-dev g++ cmake make pkgconf libsdl2-dev)
# From Debian 13 on, SDL3 itself: libsdl3-0 links to libraries that SDL2 does not (PipeWire,
# sndio), which the unpacked one needs at hand. Installed beside SDL2, it replaces nothing; only
# libsdl2-compat would. Debian 12 has no SDL3.
if [ "$PACKAGES_SUITE" != bookworm ]; then
    PACKAGES_SDL3+=(libsdl3-0)
fi
# Running the Windows build: wine, with Mesa's OpenGL under its Direct3D. test.sh skips the tests
# under wine, and says so, where the archive has no wine.
PACKAGES_WINE=(wine wine64 libgl1 libgl1-mesa-dri)
# The big-endian unit tests (scripts/big-endian.sh): the s390x cross compiler, qemu-user to run
# its programs, GoogleTest's source, and the archive keyring for s390x's package lists.
PACKAGES_BIG_ENDIAN=(g++-s390x-linux-gnu qemu-user googletest cmake make debian-archive-keyring)

# What run.sh needs: with no display it shows the window on a virtual X server and screenshots it.
PACKAGES_RUN=("${PACKAGES_BUILD[@]}")
PACKAGES_RUN_HEADLESS=("${PACKAGES_RUN[@]}" "${PACKAGES_DISPLAY[@]}" "${PACKAGES_SCREENSHOT[@]}")
# What test.sh needs, and with it everything run.sh may need: one install covers both commands.
# The purposes it may skip come apart, by name (need_packages ... --or-skip WINE).
PACKAGES_TEST=("${PACKAGES_RUN_HEADLESS[@]}" "${PACKAGES_TEST_BUILD[@]}" "${PACKAGES_CHECKS[@]}"
    "${PACKAGES_WAYLAND[@]}" "${PACKAGES_DESKTOPS[@]}" "${PACKAGES_WINDOWS[@]}" "${PACKAGES_SDL3[@]}")
PACKAGES_TEST_OR_SKIP=(WINE)
# What is not run when a purpose is skipped, for the line that says so.
declare -A SKIPPED_MEANS=([WINE]="the tests of the Windows program under wine")
# bench.sh on X11; --wine adds its own lists. The benchmark is built in the tests' tree, whose
# configuration needs every tool a test runs.
PACKAGES_BENCH=("${PACKAGES_BUILD[@]}" "${PACKAGES_TEST_BUILD[@]}" "${PACKAGES_DISPLAY[@]}"
    "${PACKAGES_SCREENSHOT[@]}" "${PACKAGES_CHECKS[@]}" "${PACKAGES_WAYLAND[@]}"
    "${PACKAGES_DESKTOPS[@]}")
# The fresh-machine check: debootstrap makes the roots, slirp4netns gives each its own network.
PACKAGES_FRESH_MACHINE=(debootstrap slirp4netns)
