#!/bin/sh
# SPDX-License-Identifier: MIT
# The page's speed beside morvelin-unpack's, side by side on one machine:
# a 1 MiB crunched file (the first MiB of the benchmark bytes, crunched by
# the test tool cr-pack) restored in headless Chromium and by the native
# program, alternating, RUNS times each (default 11); prints the ratio of
# the medians (tests/web/bench.mjs).  Run scripts/test-web.sh once first:
# it installs what this needs and builds both.
#   BENCH_DIR   the benchmark inputs (default ../shared/bench)
set -eu
cd "$(dirname "$0")/.."
bench_dir=${BENCH_DIR:-../shared/bench}
cmake --build build/release --target morvelin-unpack cr-pack >/dev/null
sh scripts/build-web.sh >/dev/null
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
build/release/morvelin-unpack -c "$bench_dir/bench_v2.lzh" | head -c 1048576 >"$scratch/BENCH.BIN"
build/release/tests/crunch/cr-pack "$scratch/BENCH.BIN" "$scratch/BENCH.BZN" --name BENCH.BIN
MORVELIN_WEB_DIR=$PWD/build/web/web MORVELIN_UNPACK=$PWD/build/release/morvelin-unpack \
    node tests/web/bench.mjs "$scratch/BENCH.BZN"
