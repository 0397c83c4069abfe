#!/bin/sh
# SPDX-License-Identifier: MIT
# Prints the lines of io/, formats/, output/ and programs/ that no test reaches.
#
# Builds with g++'s coverage instrumentation (unoptimised, so that each line
# keeps its own count) in build/coverage, runs every test there, then reads
# the counts of both builds of the core: the program's, run by the
# end-to-end, damage and conformance tests, and the unwinding one that the
# unit tests link.  A line counts as reached when either reached it.  It
# sets no threshold and is not part of CI: it shows where tests are missing.
set -eu
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build/coverage
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 8 ] && jobs=8
sh scripts/install-deps.sh cmake make g++ zlib1g-dev libgtest-dev

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=g++ -DMORVELIN_TESTS=ON \
      -DCMAKE_CXX_FLAGS=--coverage -DCMAKE_EXE_LINKER_FLAGS=--coverage >/dev/null
cmake --build "$build" --parallel "$jobs" >/dev/null
find "$build" -name '*.gcda' -delete
ctest --test-dir "$build" --parallel "$jobs" -E install_and_package >/dev/null || echo "coverage: some tests failed"

# gcov's text form: "count:line:source", with ##### for a line never run
# and - for one that holds no code; a "0:Source:" line names the file.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
find "$build" -name '*.gcda' \( -path '*morvelin_core.dir*' -o -path '*morvelin_core_unwinding.dir*' \) |
    while read -r data; do (cd "$scratch" && gcov -t "$data" 2>/dev/null); done |
    awk -v root="$root/" '
        /^ *-: *0:Source:/ { file = substr($0, index($0, "Source:") + 7); sub("^" root, "", file); next }
        file !~ /^(io|formats|output|programs)\// { next }
        {
            split($0, field, ":")
            count = field[1]; gsub(/[ *]/, "", count)
            line = field[2] + 0
            if (count == "-") next
            key = file ":" line
            text[key] = substr($0, index($0, field[2] ":") + length(field[2]) + 1)
            if (count == "#####" || count == "=====") { if (!(key in reached)) reached[key] = 0 }
            else reached[key] = 1
        }
        END { for (key in reached) if (!reached[key]) print key ": " text[key] }' |
    sort -t: -k1,1 -k2,2n
