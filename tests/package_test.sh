#!/bin/sh
# Installs the build into a scratch prefix and makes the Debian package, then
# checks what each holds: a working program that restores the sample, and a
# manual page with every section that renders without a warning.
#   package_test.sh BUILD_DIR SOURCE_DIR
set -eu
build=$1
source=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
program=$scratch/prefix/bin/morvelin
page=$scratch/prefix/share/man/man1/morvelin.1
[ -x "$program" ] || { echo "no bin/morvelin installed"; exit 1; }
[ -f "$page" ] || { echo "no share/man/man1/morvelin.1 installed"; exit 1; }
if [ -n "$(find "$scratch/prefix" -type f ! -path "$program" ! -path "$page")" ]; then
    echo "more than the program and its page installed:"; find "$scratch/prefix" -type f; exit 1
fi
mkdir "$scratch/run"
(cd "$scratch/run" && "$program" "$source/samples/WELCOME.TYT" >/dev/null)
cmp -n "$(wc -c <"$source/samples/WELCOME.TXT")" "$scratch/run/WELCOME.TXT" "$source/samples/WELCOME.TXT"

for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" DIAGNOSTICS EXAMPLES "SEE ALSO"; do
    grep -q "^\.SH $section\$" "$page" || { echo "the manual page lacks $section"; exit 1; }
done
if command -v mandoc >/dev/null; then mandoc -Tlint -Wwarning "$page"; fi
if command -v groff >/dev/null; then
    warnings=$(groff -ww -man -z "$page" 2>&1)
    [ -z "$warnings" ] || { echo "$warnings"; exit 1; }
fi

(cd "$scratch" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/package" >/dev/null)
deb=$(ls "$scratch"/package/*.deb)
contents=$(dpkg-deb -c "$deb")
echo "$contents" | grep -q '\./usr/bin/morvelin$' || { echo "the package lacks the program"; exit 1; }
echo "$contents" | grep -q '\./usr/share/man/man1/morvelin\.1\.gz$' || { echo "the package lacks the compressed page"; exit 1; }
dpkg-deb -f "$deb" Depends | grep -q libc6 || { echo "the package's dependencies were not computed"; exit 1; }
echo "installed and packaged: $(basename "$deb")"
