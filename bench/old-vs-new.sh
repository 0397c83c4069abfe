#!/bin/sh
# SPDX-License-Identifier: MIT
# Times one build of the programs against another, side by side in one
# session, on the benchmarks of bench/run.sh that a change of the programs'
# structure may move: morvelin on both LZH benchmark files, morvelin-unpack
# -c on the squeezed, crunched and ARC benchmark text, and morvelin-unpack
# -S over a collection of 2000 small libraries.  Prints bench-pair's line
# for each: the new build's median wall time over the old one's, and both
# peak resident memories.
#   bench/old-vs-new.sh OLD_BUILD NEW_BUILD
# Each build folder holds morvelin and morvelin-unpack; NEW_BUILD also the
# test tools (tests/...).  RUNS (default 21), BENCH_DIR and CORPUS_DIR as
# for bench/run.sh.
set -eu
cd "$(dirname "$0")/.."
old=$(cd "$1" && pwd) new=$(cd "$2" && pwd)
runs=${RUNS:-21}
bench_dir=$(cd "${BENCH_DIR:-../shared/bench}" && pwd)
corpus_dir=$(cd "${CORPUS_DIR:-../shared/corpus}" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
pair=$scratch/bench-pair
c++ -std=c++20 -O2 -o "$pair" bench/bench_pair.cpp
# The test tools, wherever the build lays them out.
tool() { find "$new/tests" -name "$1" -type f -perm -u+x | head -n 1; }

echo "ratios: the new build's median wall time over the old one's (lower is better)"
"$pair" --runs "$runs" --dir "$scratch" --fresh BENCH.BIN "morvelin bench_v2: new vs old" \
    -- "$new/morvelin" "$bench_dir/bench_v2.lzh" -- "$old/morvelin" "$bench_dir/bench_v2.lzh"
"$pair" --runs "$runs" --dir "$scratch" --fresh BENCH.BIN "morvelin bench_v1: new vs old" \
    -- "$new/morvelin" "$bench_dir/bench_v1.lzh" -- "$old/morvelin" "$bench_dir/bench_v1.lzh"

text=$scratch/text
mkdir "$text"
(cd "$text" && "$new/morvelin" "$bench_dir/bench_v2.lzh" >/dev/null)
bench_bin=$text/BENCH.BIN
"$(tool sq-pack)" "$bench_bin" "$text/BENCH.BQN"
"$(tool arc-pack)" "$text/BENCH.ARC" --method 9 "$bench_bin" >/dev/null
"$(tool cr-pack)" "$bench_bin" "$text/BENCH.BZN" >/dev/null
for f in BENCH.BQN BENCH.BZN BENCH.ARC; do
    "$pair" --runs "$runs" "unpack -c $f: new vs old" -- "$new/morvelin-unpack" -c "$text/$f" \
        -- "$old/morvelin-unpack" -c "$text/$f"
done

# The collection of bench/run.sh: 2000 libraries of three small members.
collection=$scratch/collection members=$scratch/members
mkdir -p "$collection" "$members"
ls "$corpus_dir/files" | awk -v n=2000 '{ f[NR] = $0 } END { for (i = 1; i <= n; i++) printf "%04d %s\n", i, f[(i - 1) % NR + 1] }' |
    while read -r i name; do
        printf 'Library %s of the collection: a program and its notes.\r\n' "$i" >"$members/README.DOC"
        printf '%s\r\nREADME.DOC\r\nFILES.LST\r\n' "${name#*-}" >"$members/FILES.LST"
        "$(tool lbr-pack)" README.DOC="$members/README.DOC" FILES.LST="$members/FILES.LST" \
            "${name#*-}=$corpus_dir/files/$name" "$collection/LIB$i.LBR"
    done
"$pair" --runs "$runs" --fresh-dir "$scratch/a" --fresh-dir "$scratch/b" "unpack -S 2000 libraries: new vs old" \
    -- "$new/morvelin-unpack" -q -S -d "$scratch/a" "$collection"/*.LBR \
    -- "$old/morvelin-unpack" -q -S -d "$scratch/b" "$collection"/*.LBR
"$pair" --runs "$runs" "unpack -t 423 corpus files: new vs old" \
    -- "$new/morvelin-unpack" -t -q "$corpus_dir"/files/* -- "$old/morvelin-unpack" -t -q "$corpus_dir"/files/*
