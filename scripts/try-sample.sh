#!/bin/sh
# Builds the program and restores the bundled sample into a scratch
# directory, then types it.
set -eu
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh cmake make g++
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DMORVELIN_TESTS=OFF >/dev/null
cmake --build build/release --parallel --target morvelin >/dev/null
program="$PWD/build/release/morvelin"
sample="$PWD/samples/WELCOME.TYT"
scratch=$(mktemp -d)
cd "$scratch"
"$program" "$sample"
echo "restored into $scratch:"
ls -l "$scratch"
"$program" "$sample" -t
