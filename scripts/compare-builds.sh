#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs two builds of the programs over the shared real sets in every mode and
# compares everything they do: standard output, standard error, exit status,
# and the files they leave (names, bytes, modification times).
#
#   scripts/compare-builds.sh OLD_BIN_DIR NEW_BIN_DIR [SHARED_DIR]
#
# OLD_BIN_DIR and NEW_BIN_DIR each hold morvelin and morvelin-unpack (a build
# folder).  SHARED_DIR defaults to ../shared beside the project.  Each run
# happens in a scratch folder of its own, with the same inputs given by the
# same absolute names (standard input is /dev/null unless fed), so the two builds' texts can be compared byte for
# byte.  A file's modification time is compared exactly when it is a stored
# date; a time taken from the clock (a file whose entry carries no date) is
# shown as "now" for both.  Prints one line per difference and a count;
# exits 1 when anything differs.
set -u
old=$(cd "$1" && pwd) new=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")/.." && pwd)
shared=$(cd "${3:-$here/../shared}" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
runs=0 differences=0

# The files left in a folder: path, size, checksum, modification time.
describe_tree() {
    (cd "$1" && find . -mindepth 1 \( -type f -o -type d \) -printf '%y %P %s %T@\n' | sort |
        while read -r type path size time; do
            sum=-
            [ "$type" = f ] && sum=$(sha256sum < "$path" | cut -c1-16)
            [ "$type" = d ] && size=-
            t=${time%.*}
            [ "$t" -ge "$2" ] && t=now
            echo "$type $path $size $sum $t"
        done)
}

# compare NAME PROGRAM [ARGS...]: the program run from both builds; "<FILE"
# as the first argument feeds FILE to standard input.
compare() {
    label=$1 program=$2
    shift 2
    runs=$((runs + 1))
    input=/dev/null
    case "${1:-}" in
        \<*) input=${1#<}; shift ;;
    esac
    for build in old new; do
        bin=$old
        [ "$build" = new ] && bin=$new
        dir=$scratch/$build
        rm -rf "$dir" && mkdir -p "$dir/work"
        start=$(date +%s)
        (cd "$dir/work" && "$bin/$program" "$@" < "$input" > ../out 2> ../err; echo $? > ../rc)
        describe_tree "$dir/work" "$start" > "$dir/tree"
    done
    for part in out err rc tree; do
        if ! cmp -s "$scratch/old/$part" "$scratch/new/$part"; then
            differences=$((differences + 1))
            echo "DIFFERS: $label: $part"
            diff "$scratch/old/$part" "$scratch/new/$part" | head -5
        fi
    done
}

sets="corpus/files lbr/files squeeze arc crunch crunch-old"
for set in $sets; do
    [ -d "$shared/$set" ] || continue
    echo "compare-builds: $set" >&2
    files=$(find "$shared/$set" -type f ! -name '*.md' ! -name '*.tsv' | sort)
    # Every mode over the whole set in one run ...
    # shellcheck disable=SC2086
    {
        compare "$set: extract" morvelin-unpack $files
        compare "$set: -l" morvelin-unpack -l $files
        compare "$set: -l --json" morvelin-unpack -l --json $files
        compare "$set: -t" morvelin-unpack -t $files
        compare "$set: -t --json" morvelin-unpack -t --json $files
        compare "$set: -c" morvelin-unpack -c $files
        compare "$set: -k" morvelin-unpack -k $files
        compare "$set: -S" morvelin-unpack -S $files
        compare "$set: --no-recursion" morvelin-unpack --no-recursion $files
        compare "$set: -m" morvelin-unpack -m '*.[CD]O[MC]' $files
        compare "$set: -k -S -L" morvelin-unpack -k -S -L $files
        compare "$set: -r" morvelin-unpack -r -S "$shared/$set"
        compare "$set: -r -t" morvelin-unpack -r -t "$shared/$set"
    }
    # ... and each file on its own, as a file and on standard input.
    for file in $files; do
        compare "$set: extract $file" morvelin-unpack "$file"
        compare "$set: -t $file" morvelin-unpack -t "$file"
        compare "$set: -l stdin $file" morvelin-unpack "<$file" -l -
        compare "$set: -c stdin $file" morvelin-unpack "<$file" -c -
        compare "$set: morvelin $file" morvelin "$file"
        compare "$set: morvelin -t $file" morvelin "$file" -t
    done
done
echo "compare-builds: $runs runs, $differences differences"
[ "$differences" -eq 0 ]
