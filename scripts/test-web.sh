#!/bin/sh
# SPDX-License-Identifier: MIT
# The web page's tests: the page built with emscripten into build/web, its
# entry point's unit tests built natively, and the page driven in Debian's
# headless Chromium (tests/web/page.test.mjs, through puppeteer-core from
# tests/web/package-lock.json) against the native morvelin-unpack on the
# same files.  The screenshots are left in build/web-test.
#   sh scripts/test-web.sh
#   CHROMIUM   the browser, when not chromium on PATH
#   JOBS       parallel build jobs (default: the number of cores)
set -eu
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
packages="cmake make g++ libgtest-dev emscripten"
[ -n "${CHROMIUM:-}" ] || packages="$packages chromium"
# Node and npm from Debian unless some are there already (emscripten brings Debian's Node).
command -v npm >/dev/null 2>&1 || packages="$packages nodejs npm"
# shellcheck disable=SC2086
sh scripts/install-deps.sh $packages

echo "== web page: the native morvelin-unpack, the test tools and the entry point's unit tests"
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DMORVELIN_TESTS=ON >/dev/null
cmake --build build/release --parallel "$jobs" --target morvelin-unpack lbr-pack lzh-pack web_entry_tests
build/release/tests/web/web_entry_tests --gtest_brief=1

echo "== web page: built with emscripten"
sh scripts/build-web.sh

echo "== web page: in headless Chromium"
(cd tests/web && npm ci --no-audit --no-fund --loglevel=error)
MORVELIN_WEB_DIR=$PWD/build/web/web MORVELIN_UNPACK=$PWD/build/release/morvelin-unpack \
MORVELIN_TOOLS=$PWD/build/release/tests MORVELIN_ARTIFACTS=$PWD/build/web-test \
    node --test tests/web/page.test.mjs
echo "screenshots: $PWD/build/web-test"
