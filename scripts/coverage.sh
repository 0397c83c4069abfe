#!/bin/sh
# SPDX-License-Identifier: MIT
# Prints the line coverage of io/, formats/, output/ and programs/ by the
# tests, folder by folder: each of io/ and output/, formats/ (the table of
# kinds and the dates) and each format's folder, each program's folder.
#   sh scripts/coverage.sh          the table of folders
#   sh scripts/coverage.sh --files  the table, then each file with the lines
#                                   that no test reaches
#   JOBS   parallel build and test jobs (default: the number of cores, at most 8)
#
# Builds with g++'s coverage instrumentation (unoptimised, so that each line
# keeps its own count) in build/coverage, runs every test there but the
# package test, then reads the counts with gcovr; a line of a header counts
# as reached when any program that includes it reached it.  It sets no
# threshold and is not part of CI: it shows where tests are missing.  It
# fails, saying why, when the build fails, when the tests leave no counts,
# or when a folder of the layers has no counts at all (its code built
# without the instrumentation, or run by no test); when a test fails it
# still prints the table, then fails.
set -eu
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build/coverage
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
[ "$jobs" -gt 8 ] && jobs=8
files=false
[ "${1:-}" = "--files" ] && files=true
sh scripts/install-deps.sh cmake make g++ zlib1g-dev libgtest-dev gcovr python3

fail() {
    echo "coverage.sh: $*" >&2
    exit 1
}

mkdir -p "$build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=g++ -DMORVELIN_TESTS=ON \
      -DCMAKE_CXX_FLAGS=--coverage -DCMAKE_EXE_LINKER_FLAGS=--coverage >"$build/configure.log" 2>&1 ||
    { tail -n 20 "$build/configure.log" >&2; fail "configuring the coverage build in $build failed"; }
cmake --build "$build" --parallel "$jobs" >"$build/build.log" 2>&1 ||
    { tail -n 30 "$build/build.log" >&2; fail "the coverage build in $build failed (its log: $build/build.log)"; }
find "$build" -name '*.gcda' -delete
tests_passed=true
ctest --test-dir "$build" --parallel "$jobs" -E install_and_package >"$build/ctest.log" 2>&1 || tests_passed=false
[ -n "$(find "$build" -name '*.gcda' -print -quit)" ] ||
    fail "the tests left no coverage counts (.gcda files) in $build: was it built with --coverage, and did any test run? (see $build/ctest.log)"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# CMake's own probe of the compiler is built with the flags too, and never run.
set -- -r "$root" --object-directory "$build" --exclude-directories "$build/CMakeFiles/[0-9]" -j "$jobs" \
       --filter "$root/io/" --filter "$root/formats/" --filter "$root/output/" --filter "$root/programs/"
gcovr "$@" --json-summary "$scratch/summary.json" 2>"$scratch/gcovr.log" ||
    { cat "$scratch/gcovr.log" >&2; fail "gcovr could not read the counts in $build"; }

# The folders that must have counts: every folder of the layers that holds
# code the build compiles (a format's folder has its CMakeLists.txt).
expected="io/ output/ formats/"
for list in formats/*/CMakeLists.txt; do expected="$expected ${list%CMakeLists.txt}"; done
for folder in programs/*/; do expected="$expected $folder"; done

# shellcheck disable=SC2086  # the folders hold no blanks
python3 - "$scratch/summary.json" $expected <<'EOF' || fail "the counts in $build give no figure for a folder of the layers (above)"
import json, sys

summary = json.load(open(sys.argv[1]))
expected = sys.argv[2:]
folders = {}
for entry in summary["files"]:
    name = entry["filename"]
    # formats/<name>/ for a format's own files; the top of formats/ and the
    # other layers by their first part.
    parts = name.split("/")
    folder = "/".join(parts[:2]) + "/" if parts[0] in ("formats", "programs") and len(parts) > 2 else parts[0] + "/"
    lines, reached = folders.get(folder, (0, 0))
    folders[folder] = (lines + entry["line_total"], reached + entry["line_covered"])

def row(label, lines, reached):
    cover = f"{100.0 * reached / lines:5.1f} %" if lines else "    - "
    print(f"{label:<24} {lines:>7} {reached:>8} {cover:>8}")

print("line coverage by the tests, by folder")
print(f"{'folder':<24} {'lines':>7} {'reached':>8} {'cover':>8}")
for folder in sorted(folders):
    row(folder, *folders[folder])
row("total", sum(f[0] for f in folders.values()), sum(f[1] for f in folders.values()))
missing = [folder for folder in expected if folders.get(folder, (0, 0))[0] == 0]
if missing:
    print("no counts for: " + " ".join(missing), file=sys.stderr)
    sys.exit(1)
EOF

if $files; then
    echo
    gcovr "$@" --txt 2>/dev/null
fi
$tests_passed || fail "some tests failed (see $build/ctest.log): the table counts what the tests reached all the same"
