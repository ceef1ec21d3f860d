#!/usr/bin/env bash
# Builds Veltrano and runs every test through CTest: unit tests; end-to-end and stress tests that
# run the real program on the rows of one table (tests/rows.cpp), each on a desktop that the test
# starts for itself: Xvfbs under the table's X11 window managers, sway, weston,
# GNOME Shell and KDE's kwin_wayland natively, through their Xwayland and with both displays
# given; the Windows build under wine, and valgrind memcheck over a whole run; each Linux row
# again on SDL2 on SDL3 (sdl2-compat, as Debian 13 ships it); tests on bare X servers of their
# own; clang-tidy and cppcheck; and, in a second build with AddressSanitizer and
# UndefinedBehaviorSanitizer, the unit tests and the picture tests again.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/common.sh

# All in one go, so that a user installs everything at once: what the tests, the Windows build
# and run.sh need (scripts/packages.sh lists them by purpose). Where this Debian's archive lacks
# wine (testing, at times), the tests under wine are not run, and the screen says so twice.
need_packages "${PACKAGES_TEST[@]}" --or-skip "${PACKAGES_TEST_OR_SKIP[@]}"
wine_tests=ON
! skipped WINE || wine_tests=OFF
# Nothing of the run's stays in the machine's /tmp, and nothing planted there reaches it.
use_private_tmp

# The screen gets one line per step, the output of failing tests and each tree's summary; the
# rest goes to $LOG_DIR.
# build-sdl3/lib: SDL2 on SDL3 (sdl2-compat), for the desktops' SDL3 rows in build/. Where the
# system's SDL2 is sdl2-compat already (Debian testing), every row runs on it, and rows on a
# second copy of the same libraries would only repeat them.
sdl3_libs=$PWD/build-sdl3/lib
if [ "$(dpkg-query -W -f='${source:Package}' libsdl2-2.0-0 2>/dev/null)" = sdl2-compat ]; then
    echo "The system's SDL2 is sdl2-compat $(dpkg-query -W -f='${Version}' libsdl2-2.0-0)" \
        "on SDL3 $(dpkg-query -W -f='${Version}' libsdl3-0 2>/dev/null): every row runs on SDL3," \
        "so there are no separate SDL3 rows"
    sdl3_libs=""
else
    in_own_group scripts/sdl3.sh || exit 1
fi
build_tree build all -DBUILD_TESTING=ON -DVELTRANO_DESKTOP_TESTS=ON -DVELTRANO_ANALYSIS=ON \
    -DVELTRANO_WINE_TESTS="$wine_tests" -DVELTRANO_GNOME_TESTS=ON \
    -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
    -DVELTRANO_SDL3_LIBS="$sdl3_libs"
build_tree build-asan all -DBUILD_TESTING=ON -DVELTRANO_DESKTOP_TESTS=ON -DVELTRANO_SANITIZE=ON \
    -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
# build-windows/veltrano.exe, for the wine tests (label wine) in build/.
in_own_group ./build-windows.sh || exit 1

# The wine tests' wine session outlives them if they are stopped midway.
at_exit stop_wineserver
# Both trees' tests at once: build-asan/'s few end long before build/'s longest, which then runs
# alone.
trees=(build build-asan)
echo "Testing build/ and build-asan/ (logs: $LOG_DIR/ctest-build.log, ctest-build-asan.log)"
for tree in "${trees[@]}"; do rm -f "$LOG_DIR/ctest-$tree.status"; done
in_own_group "${IN_RUN_TMP[@]}" bash -c '
    for tree in "${@:2}"; do
        { ctest --test-dir "$tree" --no-tests=error --output-on-failure -j "$(nproc)" \
            >"$1/ctest-$tree.log" 2>&1; echo $? >"$1/ctest-$tree.status"; } &
    done
    wait' _ "$LOG_DIR" "${trees[@]}" || true
failed=()
for tree in "${trees[@]}"; do
    log=$LOG_DIR/ctest-$tree.log
    # Each test's line and output come as one block in ctest's output; show the blocks of the
    # tests that did not pass, then the summary lines; if ctest gave no summary, the log's end.
    awk -v tree="$tree" '
        /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / { block = $0 !~ / Passed +[0-9.]+ sec$/ }
        /^ +Start +[0-9]+: / { block = 0 }
        /^[0-9]+% tests passed/ { block = 0; summary = 1; print tree "/: " $0; next }
        summary && (/^The following tests/ || /^[ \t]+[0-9]+ - /) { print; next }
        block { print }
        END { exit !summary }' "$log" || tail -n 20 "$log"
    # A ctest that did not end left no status.
    status=none
    [ ! -s "$LOG_DIR/ctest-$tree.status" ] || status=$(<"$LOG_DIR/ctest-$tree.status")
    [ "$status" = 0 ] || failed+=("$tree/")
done
skipped_summary
[ ${#failed[@]} -eq 0 ] || fail "tests failed in ${failed[*]}; their output is above"
