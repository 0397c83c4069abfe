#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the program and restores the bundled sample into a scratch
# directory, then types it.
set -eu
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh cmake make g++ zlib1g-dev
cmake -S . -B build/sample -DCMAKE_BUILD_TYPE=Release -DMORVELIN_TESTS=OFF >/dev/null
cmake --build build/sample --parallel --target morvelin >/dev/null
program="$PWD/build/sample/morvelin"
sample="$PWD/samples/WELCOME.TYT"
scratch=$(mktemp -d)
cd "$scratch"
"$program" "$sample"
echo "restored into $scratch:"
ls -l "$scratch"
"$program" "$sample" -t
