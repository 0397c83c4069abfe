#!/bin/sh
# SPDX-License-Identifier: MIT
# Checks what a release carries.
#   package_test.sh BUILD_DIR SOURCE_DIR
#     installs the build into a scratch prefix and makes the Debian package:
#     each must hold exactly the program, its manual page and the documents;
#     the installed program restores the sample, the page renders without a
#     warning, the package passes lintian (when it is installed) with no
#     error or warning, and no hardening note when the build is hardened, and
#     every version shown agrees with the project's.
#   package_test.sh --zip BUILD_DIR SOURCE_DIR UNPACK_DIR
#     makes the zip of a Windows build, checks that it holds exactly the
#     program, the documents and the HTML page and that the programs load no
#     DLL but Windows' own, and unpacks it into UNPACK_DIR
#     (the Wine tests then run the unpacked program).
set -eu
fail() { echo "$*"; exit 1; }
# Files of a listing, directories left out, sorted, one a line.
files_of() { grep -v '/$' | sed 's|^\./||' | sort; }
expect_files() {  # WHAT EXPECTED ACTUAL
    [ "$2" = "$3" ] || fail "$1 holds
$3
instead of
$2"
}

# Makes a package of the generator given into $scratch/package, its log shown
# only when it fails.
make_package() {
    (cd "$scratch" && cpack -G "$1" --config "$build/CPackConfig.cmake" -B "$scratch/package" >"$scratch/cpack.log" 2>&1) ||
        fail "cpack -G $1 failed: $(cat "$scratch/cpack.log")"
}

zip_mode=false
if [ "$1" = "--zip" ]; then zip_mode=true; shift; fi
build=$1
source=$2
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
[ -n "$version" ] || fail "no CPACK_PACKAGE_VERSION in $build/CPackConfig.cmake"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

if $zip_mode; then
    unpack=$3
    make_package ZIP
    zip=$scratch/package/morvelin-$version-win64.zip
    [ -f "$zip" ] || fail "no morvelin-$version-win64.zip made: $(ls "$scratch/package")"
    top=morvelin-$version-win64
    expect_files "the zip" "$(printf '%s\n' "$top/LICENSE" "$top/NEWS.md" "$top/README.md" \
        "$top/morvelin.1.html" "$top/morvelin.exe" "$top/morvelin-unpack.1.html" "$top/morvelin-unpack.exe" |
        sort)" "$(cmake -E tar tf "$zip" | files_of)"
    rm -rf "$unpack"
    mkdir -p "$unpack"
    (cd "$unpack" && cmake -E tar xf "$zip")
    for name in morvelin morvelin-unpack; do
        [ "$(head -c 2 "$unpack/$top/$name.exe")" = MZ ] || fail "$name.exe is not a Windows program"
        # Nothing beside the program in the zip: it loads Windows' own DLLs
        # alone (zlib and the C++ runtime are linked in).
        if command -v x86_64-w64-mingw32-objdump >/dev/null; then
            others=$(x86_64-w64-mingw32-objdump -p "$unpack/$top/$name.exe" | sed -n 's/^[[:space:]]*DLL Name: //p' |
                grep -viE '^(kernel32|msvcrt|advapi32|user32|shell32|ole32|ws2_32)\.dll$|^api-ms-win-' || true)
            [ -z "$others" ] || fail "$name.exe needs DLLs that Windows lacks: $others"
        fi
        grep -q "id=\"EXIT_STATUS\"" "$unpack/$top/$name.1.html" || fail "the HTML page of $name lacks its sections"
    done
    echo "zipped and unpacked: $(basename "$zip")"
    exit 0
fi

# The versions: the package's, the manual page's, the first entry of NEWS.md,
# the README's, and the "Version MAJOR.MINOR" of the usage text.
head_of_news=$(grep -m1 '^## ' "$source/NEWS.md")
case $head_of_news in "## $version "*) ;; *) fail "NEWS.md's first entry is \"$head_of_news\", not $version" ;; esac
grep -q "version $version" "$source/README.md" || fail "the README does not name version $version"

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
program=$scratch/prefix/bin/morvelin
page=$scratch/prefix/share/man/man1/morvelin.1
expect_files "the install" "bin/morvelin
bin/morvelin-unpack
share/doc/morvelin/LICENSE
share/doc/morvelin/NEWS.md
share/doc/morvelin/README.md
share/man/man1/morvelin-unpack.1
share/man/man1/morvelin.1" "$(cd "$scratch/prefix" && find . -type f | files_of)"
usage=$("$program" 2>&1 || true)
echo "$usage" | grep -q "^Version ${version%.*} " || fail "the usage text's version is not ${version%.*}: $usage"
grep -q "^\.TH MORVELIN 1 \"[0-9-]*\" \"morvelin $version\"" "$page" || fail "the manual page's version is not $version"
"$scratch/prefix/bin/morvelin-unpack" --version | grep -q "^morvelin-unpack $version\$" ||
    fail "morvelin-unpack --version does not say $version"
# morvelin ends a failed run with exit, never by unwinding: the C++ exception
# runtime (its terminate handler's text among it) has no place in it.
if grep -q "terminate called after throwing" "$program"; then fail "morvelin carries the C++ exception runtime"; fi
mkdir "$scratch/run" "$scratch/run-unpack"
(cd "$scratch/run" && "$program" "$source/samples/WELCOME.TYT" >/dev/null)
cmp -n "$(wc -c <"$source/samples/WELCOME.TXT")" "$scratch/run/WELCOME.TXT" "$source/samples/WELCOME.TXT"
(cd "$scratch/run-unpack" && "$scratch/prefix/bin/morvelin-unpack" -q "$source/samples/WELCOME.TYT")
cmp "$scratch/run/WELCOME.TXT" "$scratch/run-unpack/WELCOME.TXT"

for page in "$page" "$scratch/prefix/share/man/man1/morvelin-unpack.1"; do
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" DIAGNOSTICS EXAMPLES "SEE ALSO"; do
        grep -q "^\.SH $section\$" "$page" || fail "the manual page $page lacks $section"
    done
    if command -v mandoc >/dev/null; then mandoc -Tlint -Wwarning "$page"; fi
    if command -v groff >/dev/null; then
        warnings=$(groff -ww -man -z "$page" 2>&1)
        [ -z "$warnings" ] || fail "$warnings"
    fi
done

make_package DEB
deb=$(ls "$scratch"/package/*.deb)
[ "$(basename "$deb")" = "morvelin_${version}_$(dpkg --print-architecture).deb" ] || fail "the package is $(basename "$deb")"
expect_files "the package" "usr/bin/morvelin
usr/bin/morvelin-unpack
usr/share/doc/morvelin/NEWS.md.gz
usr/share/doc/morvelin/README.md.gz
usr/share/doc/morvelin/changelog.gz
usr/share/doc/morvelin/copyright
usr/share/man/man1/morvelin-unpack.1.gz
usr/share/man/man1/morvelin.1.gz" "$(dpkg-deb -c "$deb" | awk '{print $6}' | files_of)"
dpkg-deb -f "$deb" Depends | grep -q libc6 || fail "the package's dependencies were not computed"
# The description names every kind the programs restore.
description=$(dpkg-deb -f "$deb" Description)
for kind in "CP/M LZH" squeezed crunched LBR "ARC and ARK" ZIP; do
    case $description in *"$kind"*) ;; *) fail "the package's description does not name $kind: $description" ;; esac
done
mkdir "$scratch/unpacked"
dpkg-deb -x "$deb" "$scratch/unpacked"
doc=$scratch/unpacked/usr/share/doc/morvelin
gzip -dc "$doc/changelog.gz" >"$scratch/changelog"
changelog_version=$(dpkg-parsechangelog -l "$scratch/changelog" -S Version)
[ "$changelog_version" = "$version" ] || fail "the changelog's version is $changelog_version, not $version"
head -n 1 "$doc/copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' ||
    fail "the copyright file is not in DEP-5 form"
if command -v lintian >/dev/null; then
    # Root runs draw a note of their own on standard error, left out here.
    report=$(lintian --pedantic --display-info --fail-on error,warning "$deb" 2>/dev/null) ||
        fail "lintian: $report"
    # A build with the hardening flags must leave lintian nothing to say of
    # them; sanitizer builds and MORVELIN_HARDENING=OFF go without.
    if grep -q '^MORVELIN_HARDENING:BOOL=ON$' "$build/CMakeCache.txt" &&
       ! grep -q '^MORVELIN_SANITIZE:BOOL=ON$' "$build/CMakeCache.txt"; then
        case $report in *hardening-*) fail "lintian: $report" ;; esac
    fi
    [ -z "$report" ] || echo "lintian notes: $report"
fi
echo "installed and packaged: $(basename "$deb")"
