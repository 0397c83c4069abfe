#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the web page with emscripten into build/web/web: index.html,
# page.js, morvelin.js and morvelin.wasm to serve, and morvelin.html, the
# whole page in one file to open from the disk.  Prints their sizes.
#   JOBS   parallel build jobs (default: the number of cores)
set -eu
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
# The emulator given: emcmake's default passes Node a flag that current Node refuses.
# emcmake says what it runs on standard error: shown only when it fails.
mkdir -p build/web
if ! emcmake cmake -S . -B build/web -DCMAKE_BUILD_TYPE=Release -DMORVELIN_TESTS=OFF -DMORVELIN_WERROR=ON \
        -DCMAKE_CROSSCOMPILING_EMULATOR="$(command -v node)" >build/web/configure.log 2>&1; then
    cat build/web/configure.log >&2
    exit 1
fi
cmake --build build/web --parallel "$jobs" --target morvelin-web
for file in morvelin.wasm page.js morvelin.js morvelin.html; do
    printf '%8d  %s\n' "$(wc -c <"build/web/web/$file")" "build/web/web/$file"
done
