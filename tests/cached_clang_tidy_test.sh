#!/usr/bin/env bash
# cached_clang_tidy.cmake against a stand-in clang-tidy that counts its runs: each change to what
# clang-tidy reads runs it again, nothing else does, and a stored failure fails again with the
# same output.
#   cached_clang_tidy_test.sh <C++ compiler> <folder to work in>
set -euo pipefail
compiler=$1
script=$(dirname "$(readlink -f "$0")")/cached_clang_tidy.cmake
work=$(mktemp -d "$(readlink -f "$2")/cached-clang-tidy.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir src build cache

# The stand-in's version and verdict come from files, and a source that says BAD fails it.
cat >tidy <<'EOF'
#!/bin/sh
dir=$(dirname "$0")
[ "$1" = --version ] && { echo "clang-tidy version $(cat "$dir/version")"; exit 0; }
echo run >>"$dir/runs"
for file; do :; done
if grep -q BAD "$file"; then echo "$file:1:1: error: bad [bugprone-bad]"; exit 1; fi
echo "checked $file"
EOF
chmod +x tidy
echo 14 >version
echo 'Checks: -*,bugprone-*' >src/.clang-tidy
echo '#define VALUE 1' >src/value.h
printf '#include "value.h"\nint f() { return VALUE; }\n' >src/a.cpp
write_commands() { # FLAGS
    cat >build/compile_commands.json <<EOF
[{ "directory": "$work/build", "file": "$work/src/a.cpp",
   "command": "$compiler $1 -o a.o -c $work/src/a.cpp" }]
EOF
}
write_commands -O2

# check WHAT CHANGE RUNS STATUS: after the shell command CHANGE, the cached run ran the stand-in
# RUNS times (0 or 1), exited with STATUS (0 or 1) and printed what the stand-in printed.
: >runs
checks=0
failures=0
check() {
    local status=0 output runs
    checks=$((checks + 1))
    eval "$2"
    runs=$(wc -l <runs)
    output=$(cmake -DSOURCE="$work/src/a.cpp" -DBUILD_DIR="$work/build" -DCACHE_DIR="$work/cache" \
        -P "$script" -- "$work/tidy" --quiet 2>&1) || status=1
    runs=$(($(wc -l <runs) - runs))
    local expected="checked $work/src/a.cpp"
    [ "$4" -eq 0 ] || expected="error: bad [bugprone-bad]"
    if [ "$runs" -ne "$3" ] || [ "$status" -ne "$4" ] || ! grep -qF "$expected" <<<"$output"; then
        echo "$1: ran the tool $runs times and exited $status, expected $3 and $4 and" \
            "\"$expected\" in the output:"
        echo "$output"
        failures=$((failures + 1))
    fi
}

check "first run"                  ':'                                        1 0
check "nothing changed"            ':'                                        0 0
check "a file it does not include" 'echo "int g;" >src/other.h'               0 0
check "its header changed"         'echo "#define VALUE 2" >src/value.h'      1 0
check "a comment changed"          'echo "// NOLINT" >>src/a.cpp'             1 0
check "a warning flag added"       'write_commands "-O2 -Wshadow"'            1 0
check ".clang-tidy changed"        'echo "HeaderFilterRegex: x" >>src/.clang-tidy' 1 0
check "the tool's version changed" 'echo 15 >version'                         1 0
check "the tool finds a fault"     'echo "// BAD" >>src/a.cpp'                1 1
check "a stored failure"           ':'                                        0 1
check "the fault taken out again"  'sed -i /BAD/d src/a.cpp'                  0 0
check "the cache removed"          'rm -r cache && mkdir cache'               1 0

[ "$failures" -eq 0 ] || { echo "$failures of $checks checks failed"; exit 1; }
echo "$checks checks passed"
