#!/bin/sh
# Builds the program and runs every test: unit, end-to-end, damage and
# conformance tests with g++, and those that run the program once more with
# the program sent through the plain decoder; the Windows build's end-to-end
# and conformance tests under Wine; the tests again built by clang with
# AddressSanitizer, UBSan and the fast decoder's tree checks; then a bounded
# fuzzing run.
#   FUZZ_SECONDS   fuzzing time in seconds (default 60)
set -eu
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
fuzz_seconds=${FUZZ_SECONDS:-60}
sh scripts/install-deps.sh cmake make g++ clang libgtest-dev libbenchmark-dev libclang-rt-14-dev dpkg-dev mandoc gzip \
    g++-mingw-w64-x86-64-posix wine wine64

echo "== g++, release: build and test"
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DMORVELIN_TESTS=ON -DMORVELIN_BENCHMARKS=ON -DMORVELIN_WINE_PROGRAM= \
      -DMORVELIN_WERROR=ON >/dev/null
cmake --build build/release --parallel "$jobs"
ctest --test-dir build/release --no-tests=error --output-on-failure --parallel "$jobs"
grep -h "real files matched" build/release/Testing/Temporary/LastTest.log || true

echo "== g++, plain decoder: end-to-end, damage and conformance tests"
cmake -S . -B build/plain -DCMAKE_BUILD_TYPE=Release -DMORVELIN_TESTS=ON -DMORVELIN_PLAIN_DECODER=ON \
      -DMORVELIN_WERROR=ON >/dev/null
cmake --build build/plain --parallel "$jobs"
ctest --test-dir build/plain --no-tests=error --output-on-failure --parallel "$jobs" -L program
grep -h "real files matched" build/plain/Testing/Temporary/LastTest.log || true

echo "== Windows build (mingw-w64), tested under Wine"
cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
      -DMORVELIN_TESTS=OFF -DMORVELIN_WERROR=ON >/dev/null
cmake --build build/windows --parallel "$jobs"
cmake -S . -B build/release -DMORVELIN_WINE_PROGRAM="$PWD/build/windows/morvelin.exe" >/dev/null
# Wine itself now and then loses a run of the program (an exit status with no
# message, or a restored file not seen); a Wine test that fails is run again,
# up to twice, and its failures stay in the log above the verdict.
ctest --test-dir build/release --no-tests=error --output-on-failure --parallel "$jobs" -L wine --repeat until-pass:3
grep -h "real files matched" build/release/Testing/Temporary/LastTest.log || true

echo "== clang, AddressSanitizer + UBSan + tree checks: build and test"
cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
      -DMORVELIN_SANITIZE=ON -DMORVELIN_FUZZ=ON -DMORVELIN_ASSERT=ON -DMORVELIN_WERROR=ON >/dev/null
cmake --build build/sanitize --parallel "$jobs"
ctest --test-dir build/sanitize --no-tests=error --output-on-failure --parallel "$jobs"

echo "== fuzzing for ${fuzz_seconds} s"
corpus=build/sanitize/fuzz-corpus
findings=build/sanitize/fuzz-findings
log=build/sanitize/fuzz.log
mkdir -p "$corpus" "$findings"
if ! build/sanitize/tests/fuzz_decode -max_total_time="$fuzz_seconds" -timeout=10 -max_len=8192 \
        -artifact_prefix="$findings/" -print_final_stats=1 "$corpus" build/sanitize/tests/fuzz-seeds >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzzing found a failure; the input is in $findings"
    exit 1
fi
grep -E '^(Done|stat::number_of_executed_units)' "$log" || true
echo "fuzzing: no finding"
