#!/bin/sh
# SPDX-License-Identifier: MIT
# Benchmarks against the peer, side by side: builds the release program,
# then prints for each target the ratio of median wall times with the min-max
# of the per-pair ratios, over RUNS alternating runs (default 11), and the
# peak resident memory; then the decoder's microbenchmarks.
#   BENCH_DIR   the benchmark inputs (default ../shared/bench)
#   CORPUS_DIR  real files, for the small-file and many-file cases (default ../shared/corpus)
set -eu
cd "$(dirname "$0")/.."
root=$PWD
runs=${RUNS:-11}
bench_dir=$(cd "${BENCH_DIR:-../shared/bench}" && pwd)
corpus_dir=$(cd "${CORPUS_DIR:-../shared/corpus}" && pwd)
sh scripts/install-deps.sh cmake make g++ libgtest-dev libbenchmark-dev lhasa

# A build tree of its own: build/bench would be the bench folder of a
# build in build/ made with the benchmarks.
cmake -S . -B build/benchmarks -DCMAKE_BUILD_TYPE=Release -DMORVELIN_BENCHMARKS=ON >/dev/null
cmake --build build/benchmarks --parallel >/dev/null
program=$root/build/benchmarks/morvelin
pair=$root/build/benchmarks/bench/bench-pair
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# The small-file case: a real file of about 2 KB.
small=$corpus_dir/files/0989746600-SC-QUICK.TYT
[ -f "$small" ] || small=$root/samples/WELCOME.TYT

echo "ratios: MORVELIN's median wall time over the peer's (lower is better)"
# Each run restores BENCH.BIN into the scratch directory afresh, as a first
# restore does (the previous run's file is removed outside the timing); the
# last line shows the cost of replacing an existing BENCH.BIN instead.
"$pair" --runs "$runs" --dir "$scratch" --fresh BENCH.BIN "bench_v2 (11-bit) vs lhasa" -- "$program" "$bench_dir/bench_v2.lzh" -- lhasa p "$bench_dir/bench_lh1.lzh"
"$pair" --runs "$runs" --dir "$scratch" --fresh BENCH.BIN "bench_v1 (12-bit) vs lhasa" -- "$program" "$bench_dir/bench_v1.lzh" -- lhasa p "$bench_dir/bench_lh1.lzh"
"$pair" --runs $((runs * 20)) --dir "$scratch" "small file vs cat ($(wc -c <"$small") B)" -- "$program" "$small" -- cat "$small"
"$pair" --runs "$runs" --dir "$scratch" "bench_v2 replacing BENCH.BIN" -- "$program" "$bench_dir/bench_v2.lzh" -- lhasa p "$bench_dir/bench_lh1.lzh"
# Many files in one run: morvelin-unpack testing every real file (spread
# over worker processes, one per core) against a shell loop of morvelin -t
# over the same files.
files=$(ls "$corpus_dir"/files | wc -l)
"$pair" --runs "$runs" --dir "$scratch" "unpack -t vs a loop of morvelin -t ($files files, $(nproc) cores)" \
    -- "$root/build/benchmarks/morvelin-unpack" -t -q "$corpus_dir"/files/* \
    -- sh -c 'for f in "$1"/files/*; do "$0" "$f" -t >/dev/null; done' "$program" "$corpus_dir"

echo
build/benchmarks/bench/expand_benchmark --benchmark_min_time=0.2
