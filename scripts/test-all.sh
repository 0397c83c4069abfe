#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the program and runs every test: unit, end-to-end, damage and
# conformance tests and the install and Debian package test with g++, and
# those that run a program once more with it sent through the plain decoder;
# the Windows build's zip, unpacked, with its programs' end-to-end and
# conformance tests under Wine; the web page built with emscripten and
# tested in headless Chromium; the static analysis (clang-tidy, with the
# checks of .clang-tidy); the tests again built by clang with
# AddressSanitizer, UBSan and the fast decoder's tree checks; then bounded
# fuzzing runs.
#   sh scripts/test-all.sh            all of it
#   sh scripts/test-all.sh --native   the g++ stage alone (no Wine, mingw-w64
#                                     or clang to install)
#   FUZZ_SECONDS   fuzzing time in seconds, shared by the fuzz targets
#                  (default 120)
#   JOBS           parallel build and test jobs (default: the number of cores)
set -eu
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
fuzz_seconds=${FUZZ_SECONDS:-120}
native_only=false
[ "${1:-}" = "--native" ] && native_only=true
native_packages="cmake make g++ zlib1g-dev libgtest-dev libbenchmark-dev dpkg-dev mandoc gzip lintian"
if $native_only; then
    # shellcheck disable=SC2086
    sh scripts/install-deps.sh $native_packages
else
    # shellcheck disable=SC2086
    sh scripts/install-deps.sh $native_packages clang libclang-rt-14-dev clang-tidy-14 g++-mingw-w64-x86-64-posix \
        libz-mingw-w64-dev wine wine64 emscripten chromium
fi

echo "== g++, release: build and test"
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DMORVELIN_TESTS=ON -DMORVELIN_BENCHMARKS=ON -DMORVELIN_WINE_PROGRAM= \
      -DMORVELIN_WERROR=ON >/dev/null
cmake --build build/release --parallel "$jobs"
ctest --test-dir build/release --no-tests=error --output-on-failure --parallel "$jobs"
grep -hE "real (files|libraries) matched" build/release/Testing/Temporary/LastTest.log || true
if $native_only; then exit 0; fi

echo "== g++, plain decoder: end-to-end, damage and conformance tests"
cmake -S . -B build/plain -DCMAKE_BUILD_TYPE=Release -DMORVELIN_TESTS=ON -DMORVELIN_PLAIN_DECODER=ON \
      -DMORVELIN_WERROR=ON >/dev/null
cmake --build build/plain --parallel "$jobs"
ctest --test-dir build/plain --no-tests=error --output-on-failure --parallel "$jobs" -L program
grep -hE "real (files|libraries) matched" build/plain/Testing/Temporary/LastTest.log || true

echo "== Windows build (mingw-w64): its zip, unpacked, tested under Wine"
cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
      -DMORVELIN_TESTS=OFF -DMORVELIN_WERROR=ON >/dev/null
cmake --build build/windows --parallel "$jobs"
unpacked=$PWD/build/windows/unpacked
sh tests/package_test.sh --zip "$PWD/build/windows" "$PWD" "$unpacked"
# The Wine tests run the program from the zip: the end-to-end tests (the
# sample among them) and the real files.
cmake -S . -B build/release -DMORVELIN_WINE_PROGRAM="$(echo "$unpacked"/morvelin-*-win64/morvelin.exe)" >/dev/null
# Wine itself now and then loses a run of the program (an exit status with no
# message, or a restored file not seen); a Wine test that fails is run again,
# up to twice, and its failures stay in the log above the verdict.
ctest --test-dir build/release --no-tests=error --output-on-failure --parallel "$jobs" -L wine --repeat until-pass:3
grep -hE "real (files|libraries) matched" build/release/Testing/Temporary/LastTest.log || true

echo "== web page: built with emscripten, tested in headless Chromium"
JOBS=$jobs sh scripts/test-web.sh

echo "== clang-tidy: static analysis"
JOBS=$jobs sh scripts/analyse.sh

echo "== clang, AddressSanitizer + UBSan + tree checks: build and test"
cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
      -DMORVELIN_SANITIZE=ON -DMORVELIN_FUZZ=ON -DMORVELIN_ASSERT=ON -DMORVELIN_WERROR=ON >/dev/null
cmake --build build/sanitize --parallel "$jobs"
ctest --test-dir build/sanitize --no-tests=error --output-on-failure --parallel "$jobs"

# The fuzz targets, one per format's reader, fuzz_zip_methods over ZIP's
# old methods' decoders alone, and fuzz_unpack over the whole of what
# morvelin-unpack reads, share fuzz_seconds: each runs for its part, from
# its seeds and what its earlier runs found.
fuzz_targets="fuzz_lzh fuzz_lbr fuzz_squeeze fuzz_crunch fuzz_arc fuzz_zip fuzz_zip_methods fuzz_unpack"
# shellcheck disable=SC2086  # the names, one word each
set -- $fuzz_targets
fuzz_each=$((fuzz_seconds / $#))
[ "$fuzz_each" -ge 1 ] || fuzz_each=1
fuzz() {  # TARGET MAX_LEN SEED_DIR...
    target=$1
    max_len=$2
    shift 2
    corpus=build/sanitize/fuzz-corpus-$target
    findings=build/sanitize/fuzz-findings-$target
    log=build/sanitize/fuzz-$target.log
    echo "== fuzzing $target for ${fuzz_each} s"
    mkdir -p "$corpus" "$findings"
    if ! build/sanitize/tests/"$target" -max_total_time="$fuzz_each" -timeout=10 -max_len="$max_len" \
            -artifact_prefix="$findings/" -print_final_stats=1 "$corpus" "$@" >"$log" 2>&1; then
        tail -n 60 "$log"
        echo "fuzzing found a failure; the input is in $findings"
        exit 1
    fi
    grep -E '^(Done|stat::number_of_executed_units)' "$log" || true
    echo "fuzzing $target: no finding"
}
# The seeds: the files of each kind that the test tools made
# (build/sanitize/tests/fuzz-seeds/<format>, and ZIP's methods' entries in
# build/sanitize/tests/zip-seeds), and from the shared sets beside the
# project when they are there, a few small real files of each kind: CP/M
# LZH files, the real libraries, squeezed files, crunched files (a
# table-full one among them, and of the old format a whole one and the
# damaged one), ARC archives of each method (no real archive of methods 5
# and 6 could be shared, so those two are made by arc-pack) and one that
# fails, ZIP archives of each method the set holds.  fuzz_unpack starts
# from all of them and the sample.  The largest of them stays well below
# max_len.
pick() {  # SET CONDITION COUNT [FOLDER]: the COUNT smallest samples of 1 KiB or more with a row where CONDITION holds (in the set's FOLDER)
    dir=../shared/$1${4:+/$4}
    awk -F '\t' "NR > 1 && ($2) { print \$1 }" "../shared/$1/manifest.tsv" | sort -u |
        while read -r f; do echo "$(wc -c <"$dir/$f") $f"; done |
        awk '$1 >= 1024' | sort -n | head -n "$3" | cut -d ' ' -f 2 | sed "s|^|$dir/|"
}
made=build/sanitize/tests/fuzz-seeds
seeds=build/sanitize/fuzz-seeds-shared
rm -rf "$seeds"
mkdir -p "$seeds/sample" "$seeds/lzh" "$seeds/lbr" "$seeds/squeeze" "$seeds/crunch" "$seeds/arc" "$seeds/zip" "$made/zip"
cp -f samples/WELCOME.TYT "$seeds/sample/"
# shellcheck disable=SC2016,SC2046  # awk's fields; the names hold no blanks
if [ -f ../shared/corpus/manifest.tsv ]; then cp -f $(pick corpus '$2 == 0' 3 files) $(pick corpus '$2 != 0' 1 files) "$seeds/lzh/"; fi
if [ -d ../shared/lbr/files ]; then cp -f ../shared/lbr/files/* "$seeds/lbr/"; fi
# shellcheck disable=SC2016,SC2046  # awk's fields; the names hold no blanks
if [ -f ../shared/squeeze/manifest.tsv ]; then cp -f $(pick squeeze '$5 == "ok"' 3) $(pick squeeze '$5 != "ok"' 1) "$seeds/squeeze/"; fi
# shellcheck disable=SC2016,SC2046  # awk's fields; the names hold no blanks
if [ -f ../shared/crunch/manifest.tsv ]; then cp -f $(pick crunch '$5 == "ok"' 2) $(pick crunch '$5 ~ /reassignment/' 2) "$seeds/crunch/"; fi
# shellcheck disable=SC2016,SC2046  # awk's fields; the names hold no blanks
if [ -f ../shared/crunch-old/manifest.tsv ]; then cp -f $(pick crunch-old '$5 == "ok"' 1) $(pick crunch-old '$5 == "damaged"' 1) "$seeds/crunch/"; fi
for method in 5 6; do build/sanitize/tests/arc/arc-pack "$seeds/arc/made-method-$method.arc" --method "$method" LICENSE; done
if [ -f ../shared/arc/manifest.tsv ]; then
    # shellcheck disable=SC2046  # the names hold no blanks
    for method in 2 3 4 8 9; do cp -f $(pick arc "\$3 == \"method $method\"" 1) "$seeds/arc/"; done
    # shellcheck disable=SC2016,SC2046  # awk's fields; the names hold no blanks
    cp -f $(pick arc '$5 != "ok"' 1) "$seeds/arc/"
fi
if [ -f ../shared/zip/manifest.tsv ]; then
    for method in stored shrunk imploded; do
        # shellcheck disable=SC2046  # the names hold no blanks
        cp -f $(pick zip "\$3 == \"$method\"" 3 files) "$seeds/zip/"
    done
fi
for target in $fuzz_targets; do
    format=${target#fuzz_}
    case $target in
        fuzz_unpack) fuzz "$target" 65536 "$seeds/sample" "$made"/* "$seeds"/lzh "$seeds"/lbr "$seeds"/squeeze \
                         "$seeds"/crunch "$seeds"/arc "$seeds"/zip ;;
        fuzz_zip_methods) fuzz "$target" 65536 build/sanitize/tests/zip-seeds ;;
        fuzz_lzh) fuzz "$target" 8192 "$made/$format" "$seeds/$format" ;;
        *) fuzz "$target" 65536 "$made/$format" "$seeds/$format" ;;
    esac
done
