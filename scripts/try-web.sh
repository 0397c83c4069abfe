#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds MORVELIN's web page and says which file to open in a browser, or
# serves it on this machine alone.
#   sh scripts/try-web.sh                 build, then open the file it names
#   sh scripts/try-web.sh --serve [PORT]  build, then serve it on 127.0.0.1 (port 8000)
set -eu
cd "$(dirname "$0")/.."
serve=false
port=8000
if [ "${1:-}" = "--serve" ]; then
    serve=true
    port=${2:-8000}
elif [ $# -gt 0 ]; then
    echo "usage: sh scripts/try-web.sh [--serve [PORT]]" >&2
    exit 2
fi
packages="cmake make g++ emscripten"
$serve && packages="$packages python3"
# shellcheck disable=SC2086
sh scripts/install-deps.sh $packages
sh scripts/build-web.sh >/dev/null
page=$PWD/build/web/web
if ! $serve; then
    echo "Open this file in your browser (it holds the whole page; nothing leaves your computer):"
    echo "  $page/morvelin.html"
    exit 0
fi
echo "Serving $page on http://127.0.0.1:$port/ (Ctrl-C to stop)"
exec python3 -m http.server --bind 127.0.0.1 --directory "$page" "$port"
