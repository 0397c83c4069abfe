#!/bin/sh
# SPDX-License-Identifier: MIT
# Benchmarks against the peers, side by side: builds the release programs,
# then prints for each target the ratio of median wall times with the min-max
# of the per-pair ratios, over RUNS alternating runs (default 11), and the
# peak resident memory; then the decoder's microbenchmarks.
#   BENCH_DIR   the benchmark inputs (default ../shared/bench)
#   CORPUS_DIR  real files, for the small-file, many-file and collection cases
#               (default ../shared/corpus)
#   ZIP_DIR     real ZIP archives, whose entries make the ZIP cases
#               (default ../shared/zip; the cases are left out without it)
set -eu
cd "$(dirname "$0")/.."
root=$PWD
runs=${RUNS:-11}
bench_dir=$(cd "${BENCH_DIR:-../shared/bench}" && pwd)
corpus_dir=$(cd "${CORPUS_DIR:-../shared/corpus}" && pwd)
sh scripts/install-deps.sh cmake make g++ libgtest-dev libbenchmark-dev zlib1g-dev lhasa gzip ncompress unzip
# ncompress's own program: /usr/bin/uncompress may be gzip's script, which
# would time gzip instead.
uncompress=/usr/bin/uncompress.real
[ -x "$uncompress" ] || { echo "bench/run.sh: $uncompress (ncompress) is missing" >&2; exit 1; }

# A build tree of its own: build/bench would be the bench folder of a
# build in build/ made with the benchmarks.  The test tools make the
# squeezed, crunched, ARC and LBR inputs.
cmake -S . -B build/benchmarks -DCMAKE_BUILD_TYPE=Release -DMORVELIN_BENCHMARKS=ON -DMORVELIN_TESTS=ON >/dev/null
cmake --build build/benchmarks --parallel 8 --target morvelin morvelin-unpack bench-pair expand_benchmark \
    sq-pack cr-pack arc-pack lbr-pack zip-bench zip-pack >/dev/null
program=$root/build/benchmarks/morvelin
unpack=$root/build/benchmarks/morvelin-unpack
pair=$root/build/benchmarks/bench/bench-pair
tools=$root/build/benchmarks/tests
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# The small-file case: a real file of about 2 KB.
small=$corpus_dir/files/0989746600-SC-QUICK.TYT
[ -f "$small" ] || small=$root/samples/WELCOME.TYT

echo "ratios: MORVELIN's median wall time over the peer's (lower is better)"
# Each run restores BENCH.BIN into the scratch directory afresh, as a first
# restore does (the previous run's file is removed outside the timing); the
# fourth line shows the cost of replacing an existing BENCH.BIN instead.
"$pair" --runs "$runs" --dir "$scratch" --fresh BENCH.BIN "bench_v2 (11-bit) vs lhasa" -- "$program" "$bench_dir/bench_v2.lzh" -- lhasa p "$bench_dir/bench_lh1.lzh"
"$pair" --runs "$runs" --dir "$scratch" --fresh BENCH.BIN "bench_v1 (12-bit) vs lhasa" -- "$program" "$bench_dir/bench_v1.lzh" -- lhasa p "$bench_dir/bench_lh1.lzh"
"$pair" --runs $((runs * 20)) --dir "$scratch" "small file vs cat ($(wc -c <"$small") B)" -- "$program" "$small" -- cat "$small"
"$pair" --runs "$runs" --dir "$scratch" "bench_v2 replacing BENCH.BIN" -- "$program" "$bench_dir/bench_v2.lzh" -- lhasa p "$bench_dir/bench_lh1.lzh"
# Many files in one run: morvelin-unpack testing every real file (spread
# over worker processes, one per core) against a shell loop of morvelin -t
# over the same files.
files=$(ls "$corpus_dir"/files | wc -l)
"$pair" --runs "$runs" --dir "$scratch" "unpack -t vs a loop of morvelin -t ($files files, $(nproc) cores)" \
    -- "$unpack" -t -q "$corpus_dir"/files/* \
    -- sh -c 'for f in "$1"/files/*; do "$0" "$f" -t >/dev/null; done' "$program" "$corpus_dir"

# ---------------------------------------------------------------------------
# The other stream formats against the Unix decompressors of their kind, all
# restoring the benchmark text (BENCH.BIN, restored here by MORVELIN) to
# standard output, which bench-pair sends to /dev/null.
text=$scratch/text
mkdir "$text"
(cd "$text" && "$program" "$bench_dir/bench_v2.lzh" >/dev/null)
bench_bin=$text/BENCH.BIN
"$tools/squeeze/sq-pack" "$bench_bin" "$text/BENCH.BQN"
"$tools/arc/arc-pack" "$text/BENCH.ARC" --method 9 "$bench_bin" >/dev/null
"$tools/crunch/cr-pack" "$bench_bin" "$text/BENCH.BZN" >/dev/null
"$tools/crunch/cr-pack" "$bench_bin" "$text/BENCH.OZN" --old >/dev/null
gzip -6 -c "$bench_bin" >"$text/BENCH.BIN.gz"
compress -b13 -c "$bench_bin" >"$text/BENCH.BIN.13.Z"
compress -b12 -c "$bench_bin" >"$text/BENCH.BIN.12.Z"
echo
echo "streams: morvelin-unpack -c over the benchmark text ($(wc -c <"$bench_bin") B) against its peer"
# Squeezed (Huffman after run-length) against gzip -6's output.
"$pair" --runs "$runs" "squeezed vs gzip -dc" -- "$unpack" -c "$text/BENCH.BQN" -- gzip -dc "$text/BENCH.BIN.gz"
# ARC method 9 (13-bit LZW) against compress -b13's output.
"$pair" --runs "$runs" "ARC method 9 vs uncompress (-b13)" -- "$unpack" -c "$text/BENCH.ARC" -- "$uncompress" -c "$text/BENCH.BIN.13.Z"
# Crunched (12-bit LZW, with its resets) against compress -b12's output.
"$pair" --runs "$runs" "crunched vs uncompress (-b12)" -- "$unpack" -c "$text/BENCH.BZN" -- "$uncompress" -c "$text/BENCH.BIN.12.Z"
# Crunched in the old format (fixed 12-bit codes in a hashed table that is
# never reset) against the same peer.
"$pair" --runs "$runs" "old crunched vs uncompress (-b12)" -- "$unpack" -c "$text/BENCH.OZN" -- "$uncompress" -c "$text/BENCH.BIN.12.Z"
# ZIP archives of the text's first 2 MiB, imploded (8 KiB window, three
# trees) and shrunk by the test writer, about 1 MB each, against unzip -p on
# the same archives.
head -c 2097152 "$bench_bin" >"$text/BENCH.TXT"
"$tools/zip/zip-pack" "$text/IMPLODED.ZIP" --method 6-8k3 "$text/BENCH.TXT"
"$tools/zip/zip-pack" "$text/SHRUNK.ZIP" --method 1 "$text/BENCH.TXT"
for zip in IMPLODED SHRUNK; do
    "$pair" --runs "$runs" "ZIP $(echo "$zip" | tr 'A-Z' 'a-z') ($(wc -c <"$text/$zip.ZIP") B) vs unzip -p" \
        -- "$unpack" -c "$text/$zip.ZIP" -- unzip -p "$text/$zip.ZIP"
done

# ZIP's old methods: their decoders (zip-bench restore: every entry to
# standard output, its CRC-32 checked) against unzip -p, on archives of about
# 1 MB restored gathered from the real imploded and shrunk entries.
zip_dir=${ZIP_DIR:-../shared/zip}
if [ -d "$zip_dir/files" ]; then
    echo
    echo "ZIP methods: zip-bench restore against unzip -p, archives of real entries"
    for method in 6:imploded 1:shrunk; do
        archive=$scratch/${method#*:}.zip
        "$tools/zip/zip-bench" gather "${method%%:*}" 1000000 "$archive" "$zip_dir"/files/* 2>/dev/null
        "$pair" --runs "$runs" "${method#*:} ($(wc -c <"$archive") B) vs unzip -p" \
            -- "$tools/zip/zip-bench" restore "$archive" -- unzip -p "$archive"
    done
fi

# ---------------------------------------------------------------------------
# A collection: libraries of three small members each, as archive sites hold
# them: README.DOC and FILES.LST, names every library shares with text of its
# own, and a real LZH file of the corpus (the corpus's files in turn).  With
# -S each library's files go into a folder of its own, named as the library,
# so that the shared names do not meet.  The libraries of the smaller
# collections are the first ones of the largest.
collection=$scratch/collection
members=$scratch/members
mkdir -p "$collection/2000" "$members"
ls "$corpus_dir/files" | awk -v n=2000 '{ f[NR] = $0 } END { for (i = 1; i <= n; i++) printf "%04d %s\n", i, f[(i - 1) % NR + 1] }' |
    while read -r i name; do
        printf 'Library %s of the collection: a program and its notes.\r\n' "$i" >"$members/README.DOC"
        printf '%s\r\nREADME.DOC\r\nFILES.LST\r\n' "${name#*-}" >"$members/FILES.LST"
        "$tools/lbr/lbr-pack" README.DOC="$members/README.DOC" FILES.LST="$members/FILES.LST" \
            "${name#*-}=$corpus_dir/files/$name" "$collection/2000/LIB$i.LBR"
    done
for n in 500 1000; do
    mkdir "$collection/$n"
    ls "$collection/2000" | head -n "$n" | while read -r name; do ln "$collection/2000/$name" "$collection/$n/$name"; done
done

# Prints the two median times, in ms, of a bench-pair line.
medians() { sed 's/.* \([0-9.][0-9.]*\) ms vs  *\([0-9.][0-9.]*\) ms .*/\1 \2/'; }

echo
echo "collections: morvelin-unpack -S -d OUT over N libraries of 3 members each"
# Each timed run writes into a folder of its own that is removed before
# every run, outside the timing.
one=$scratch/one loop=$scratch/loop full=$scratch/full
per_library=""
for n in 500 1000 2000; do
    libs=$collection/$n
    # (a) one run over all N libraries into a fresh folder, against (b) a
    # shell loop of one run per library into a fresh folder.
    line=$("$pair" --runs "$runs" --fresh-dir "$one" --fresh-dir "$loop" "$n libraries: one run vs a loop" \
        -- "$unpack" -q -S -d "$one" "$libs"/*.LBR \
        -- sh -c 'for f in "$1"/*.LBR; do "$0" -q -S -d "$2" "$f" || exit 1; done' "$unpack" "$libs" "$loop")
    echo "$line"
    per_library="$per_library $n $(echo "$line" | medians)"
    # (c) a second run over all N into the folder the first one filled,
    # where every file exists, against the loop (b) into a fresh folder:
    # with -n, which keeps the existing files silently, and without, which
    # reports each of them (exit status 1; its messages to /dev/null).
    rm -rf "$full"
    "$unpack" -q -S -d "$full" "$libs"/*.LBR
    "$pair" --runs "$runs" --fresh-dir "$loop" "$n libraries: again with -n vs the loop" \
        -- "$unpack" -q -n -S -d "$full" "$libs"/*.LBR \
        -- sh -c 'for f in "$1"/*.LBR; do "$0" -q -S -d "$2" "$f" || exit 1; done' "$unpack" "$libs" "$loop"
    "$pair" --runs "$runs" --fresh-dir "$loop" --exit-a 1 --quiet "$n libraries: again without -n vs the loop" \
        -- "$unpack" -q -S -d "$full" "$libs"/*.LBR \
        -- sh -c 'for f in "$1"/*.LBR; do "$0" -q -S -d "$2" "$f" || exit 1; done' "$unpack" "$libs" "$loop"
done
# How each grows: the median time per library of one run and of the loop.
echo "$per_library" | awk '{ printf "per library (ms), one run / loop:"
    for (i = 1; i < NF; i += 3) printf "  N=%s %.4f / %.4f", $i, $(i + 1) / $i, $(i + 2) / $i
    print "" }'

# ---------------------------------------------------------------------------
# A library inside a library: OUTER.LBR holds a README.DOC and INNER.LBR, a
# library of 40 real LZH files.  One run opens the inner library from memory
# into a folder of its own; the two-step way writes INNER.LBR out with
# --no-recursion and then extracts it.  Both sides run through sh, so that
# the shell's start is on both; the output folder is removed before every
# run, outside the timing.
nested=$scratch/nested
mkdir "$nested"
set --
for name in $(ls "$corpus_dir/files" | head -n 40); do set -- "$@" "${name#*-}=$corpus_dir/files/$name"; done
"$tools/lbr/lbr-pack" "$@" "$nested/INNER.LBR"
"$tools/lbr/lbr-pack" README.DOC="$members/README.DOC" INNER.LBR="$nested/INNER.LBR" "$nested/OUTER.LBR"
echo
"$pair" --runs $((runs * 5)) --fresh-dir "$nested/out" "nested library: one run vs two ($(wc -c <"$nested/OUTER.LBR") B)" \
    -- sh -c '"$0" -q -d "$1" "$2"' "$unpack" "$nested/out" "$nested/OUTER.LBR" \
    -- sh -c '"$0" -q --no-recursion -d "$1" "$2" && "$0" -q -d "$1/INNER" "$1/INNER.LBR"' "$unpack" "$nested/out" "$nested/OUTER.LBR"

echo
build/benchmarks/bench/expand_benchmark --benchmark_min_time=0.2
