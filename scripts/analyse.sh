#!/bin/sh
# SPDX-License-Identifier: MIT
# The static analysis: clang-tidy 14, with the checks chosen in .clang-tidy
# (each group's reason is given there), over every source file of io/,
# formats/, output/, programs/ and tests/ that the build compiles, and the
# project's headers they include.  Fails when any check finds
# anything; a finding is fixed, or answered on its line by a NOLINT that says
# why the check is wrong there.
#   sh scripts/analyse.sh    (JOBS: parallel runs, default the number of cores)
#
# The compile commands are those of a clang build with the tests and the fuzz
# targets, configured in build/analysis (nothing is built: the commands are
# all clang-tidy reads).
set -eu
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
build=build/analysis
sh scripts/install-deps.sh cmake make clang clang-tidy-14 libgtest-dev
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DMORVELIN_TESTS=ON \
      -DMORVELIN_FUZZ=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
sources=$build/analysed-sources
sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$build/compile_commands.json" |
    grep -E "^$PWD/(io|formats|output|programs|tests)/" | sort -u >"$sources"
[ -s "$sources" ] || { echo "analyse.sh: no source file to analyse in $build/compile_commands.json" >&2; exit 1; }
log=$build/clang-tidy.log
echo "clang-tidy: $(wc -l <"$sources") files"
# shellcheck disable=SC2016  # $0 is xargs' argument to sh
if ! xargs -P "$jobs" -n 4 sh -c 'exec clang-tidy-14 --quiet -p "$0" "$@" 2>/dev/null' "$build" <"$sources" >"$log"; then
    grep -E ': (warning|error): ' "$log" | sort -u
    echo "analyse.sh: clang-tidy found the above (its whole report: $log)" >&2
    exit 1
fi
if grep -qE ': (warning|error): ' "$log"; then
    grep -E ': (warning|error): ' "$log" | sort -u
    echo "analyse.sh: clang-tidy warned of the above (its whole report: $log)" >&2
    exit 1
fi
echo "clang-tidy: no finding"
