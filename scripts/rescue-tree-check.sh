#!/bin/sh
# SPDX-License-Identifier: MIT
# The collection rescue, checked for what it leaves: the shared sets of real
# files laid out as a tree of folders (links, under the names the files had
# in their archives, so that inputs of one name sit in different folders),
# rescued by the one documented command
#     morvelin-unpack -r -S -q -d OUT tree/
# and then accounted for: the summary's files written against the files on
# disk, and each file the sets' manifests say a rescue restores (its SHA-256)
# against the files in its input's folder.  A manifest's file that is itself
# a library or an archive is opened by the rescue, its entries in a folder of
# its name, and one that is a compressed file (an archive entry that is a
# squeezed file, say) is restored in turn: such a file is looked for in a
# second rescue with --no-recursion (a third with -k as well, for the
# compressed ones), and the first must have made the folder in its place,
# or the file that restoring it gives.
# Prints the figures; exits 1 when they do not add up or an expected file is
# missing.
#   sh scripts/rescue-tree-check.sh PROGRAM [SHARED_DIR]   (default ../shared)
set -eu
program=$1
shared=$(cd "${2:-../shared}" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
tree=$scratch/tree out=$scratch/OUT

# Each file of a set as tree/SET/H/H2/NAME: its name in the archive, without
# the set's hash prefix, two folders down by the hash's first two digits (a
# folder of its own when two of one name meet there).  Where each went:
# SET, file, its path in the tree.
: >"$scratch/layout"
for set in lbr corpus arc squeeze crunch; do
    src=$shared/$set
    [ -d "$src/files" ] && src=$src/files
    for f in "$src"/*; do
        base=${f##*/}
        case $base in manifest.tsv | README.md) continue ;; esac
        [ -f "$f" ] || continue
        hash=${base%%-*} name=${base#*-}
        dir=$set/$(printf %s "$hash" | cut -c1)/$(printf %s "$hash" | cut -c2)
        [ -e "$tree/$dir/$name" ] && dir=$set/$hash
        mkdir -p "$tree/$dir"
        ln -s "$f" "$tree/$dir/$name"
        printf '%s\t%s\t%s\n' "$set" "$base" "$dir/$name" >>"$scratch/layout"
    done
done
inputs=$(wc -l <"$scratch/layout")
same_names=$(awk -F'\t' '{ n = $3; sub(/.*\//, "", n); c[$1 "/" n]++ } END { for (k in c) if (c[k] > 1) s += c[k]; print s + 0 }' "$scratch/layout")

status=0
"$program" -r -S -q -d "$out" "$tree" 2>"$scratch/err" || status=$?
summary=$(tail -n 1 "$scratch/err")

# The files on disk, each with its SHA-256 and its path in OUT.
(cd "$out" && find . -type f -print0 | xargs -0 sha256sum) | sed 's|  \./|\t|' >"$scratch/disk"
on_disk=$(wc -l <"$scratch/disk")
written=$(printf %s "$summary" | sed -n 's/.*: \([0-9]*\) files\{0,1\} written.*/\1/p')
identical=$(printf %s "$summary" | sed -n 's/.* \([0-9]*\) identical.*/\1/p')

# What the manifests say a rescue restores: for each input, the SHA-256 of
# each file it leaves (rows that restore whole: ok, and the crunched files
# whose table-full rule is known).  The library set's manifest lists its
# crunched member as stored, from before crunched members were restored:
# that row is left out, and counted.
stale=$(awk -F'\t' 'NR > 1 && $3 == "crunched"' "$shared/lbr/manifest.tsv" | wc -l)
{
    awk -F'\t' 'NR > 1 && $4 == "ok" && $3 != "crunched" { print "lbr\t" $1 "\t" $7 }' "$shared/lbr/manifest.tsv"
    awk -F'\t' 'NR > 1 && $2 == "0" { print "corpus\t" $1 "\t" $7 }' "$shared/corpus/manifest.tsv"
    for set in arc squeeze crunch; do
        awk -F'\t' -v set="$set" 'NR > 1 && ($5 == "ok" || $5 ~ /^needs-reassignment/) && $7 != "" {
            print set "\t" $1 "\t" $7 }' "$shared/$set/manifest.tsv"
    done
} >"$scratch/expected"
expected=$(wc -l <"$scratch/expected")

# Each expected file matched with a file of its SHA-256 in its input's
# folder (OUT/its path in the tree/), each file on disk used once.
awk -F'\t' -v layout="$scratch/layout" -v disk="$scratch/disk" -v missing="$scratch/missing" '
    BEGIN {
        while ((getline line < layout) > 0) { split(line, f, "\t"); folder[f[1] "\t" f[2]] = f[3] "/" }
        while ((getline line < disk) > 0) {
            split(line, f, "\t"); n = f[2]; sub(/\/[^\/]*$/, "/", n)
            # a file of a container inside belongs to its input folder too
            for (p = n; p != ""; sub(/[^\/]*\/$/, "", p)) have[p "\t" f[1]]++
        }
    }
    {
        key = folder[$1 "\t" $2] "\t" $3
        if (have[key] > 0) { have[key]--; found++ } else print $1 "\t" $2 "\t" $3 > missing
    }
    END { print found + 0 }' "$scratch/expected" >"$scratch/found"
found=$(cat "$scratch/found")
touch "$scratch/missing"

# The containers among them: found by the rescue that writes containers as
# files, where the first rescue made a folder of that name instead.
"$program" -r -S -q --no-recursion -d "$scratch/FLAT" "$tree" 2>/dev/null || true
(cd "$scratch/FLAT" && find . -type f -print0 | xargs -0 sha256sum) | sed 's|  \./|\t|' >"$scratch/flat"
opened=$(awk -F'\t' -v layout="$scratch/layout" -v flat="$scratch/flat" -v out="$out" -v still="$scratch/still" '
    BEGIN {
        while ((getline line < layout) > 0) { split(line, f, "\t"); folder[f[1] "\t" f[2]] = f[3] "/" }
        while ((getline line < flat) > 0) { split(line, f, "\t"); n = f[2]; sub(/[^\/]*$/, "", n); at[n "\t" f[1]] = f[2] }
    }
    {
        path = at[folder[$1 "\t" $2] "\t" $3]
        if (path != "" && system("test -d \"" out "/" path "\"") == 0) n++
        else print > still
    }
    END { print n + 0 }' "$scratch/missing")
touch "$scratch/still"
# The compressed files among the rest: kept by a third rescue (-k), restored
# by the first into the same folder.
"$program" -r -S -q --no-recursion -k -d "$scratch/KEPT" "$tree" 2>/dev/null || true
(cd "$scratch/KEPT" && find . -type f -print0 | xargs -0 sha256sum) | sed 's|  \./|\t|' >"$scratch/kept"
awk -F'\t' -v layout="$scratch/layout" -v kept="$scratch/kept" '
    BEGIN {
        while ((getline line < layout) > 0) { split(line, f, "\t"); folder[f[1] "\t" f[2]] = f[3] "/" }
        while ((getline line < kept) > 0) { split(line, f, "\t"); n = f[2]; sub(/[^\/]*$/, "", n); at[n "\t" f[1]] = f[2] }
    }
    { print at[folder[$1 "\t" $2] "\t" $3] "\t" $0 }' "$scratch/still" >"$scratch/compressed"
: >"$scratch/still"
restored=0
while IFS="$(printf '\t')" read -r path row; do
    sum=$([ -n "$path" ] && "$program" -c -q "$scratch/KEPT/$path" 2>/dev/null | sha256sum | cut -d' ' -f1)
    if [ -n "$path" ] && grep -q "^$sum	${path%/*}/[^/]*$" "$scratch/disk"; then
        restored=$((restored + 1))
    else
        printf '%s\n' "$row" >>"$scratch/still"
    fi
done <"$scratch/compressed"
mv "$scratch/still" "$scratch/missing"
missing=$(wc -l <"$scratch/missing")
distinct=$(cut -f2 "$scratch/disk" | grep -c '~[0-9][0-9]*\(\.[^/]*\)\{0,1\}$' || true)

echo "tree: $inputs inputs of the shared sets, $same_names of them sharing a name with another in another folder"
echo "run: exit $status; $summary"
echo "files on disk: $on_disk; files written in the summary: ${written:-?}; identical: ${identical:-0}"
echo "expected files restored (the manifests): $expected ($stale crunched member listed as stored left out); found byte for byte in their input's folder: $found;" \
     "containers opened into a folder of their name: $opened; compressed files restored in turn: $restored; missing: $missing"
echo "files kept beside one of the same name (NAME~N): $distinct"
[ "$missing" -eq 0 ] || { echo "missing:"; head -n 20 "$scratch/missing"; }
[ "${written:-x}" = "$on_disk" ] && [ "$missing" -eq 0 ]
