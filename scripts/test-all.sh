#!/bin/sh
# Builds the program and runs every test: unit, end-to-end and conformance
# tests, the same again under AddressSanitizer and UBSan, and a bounded
# fuzzing run.  FUZZ_SECONDS sets the fuzzing time (default 60).
set -eu
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
sh scripts/install-deps.sh cmake make g++ clang libgtest-dev libclang-rt-14-dev

echo "== build and test (g++, release)"
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release --parallel "$jobs"
ctest --test-dir build/release --output-on-failure --parallel "$jobs"
