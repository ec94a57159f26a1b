#!/usr/bin/env bash
# Plays recorded input streams through two builds of the bot and compares
# everything they write (standard output, log.txt, log_str.txt) byte for byte.
#
#     bench/same_output.sh BOT_A BOT_B INPUT...
#
# The inputs are the input.txt files that vorlith-bench leaves under its
# work folder. Exits 1 at the first difference.
set -euo pipefail
if [ "$#" -lt 3 ]; then
    echo "usage: $0 BOT_A BOT_B INPUT..." >&2
    exit 2
fi
a="$(realpath "$1")"
b="$(realpath "$2")"
shift 2
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
for input in "$@"; do
    input="$(realpath "$input")"
    for side in a b; do
        rm -rf "${scratch:?}/$side"
        mkdir "$scratch/$side"
        bot="$a"
        [ "$side" = b ] && bot="$b"
        (cd "$scratch/$side" && "$bot" <"$input" >stdout)
    done
    for file in stdout log.txt log_str.txt; do
        if ! cmp -s "$scratch/a/$file" "$scratch/b/$file"; then
            echo "DIFFERENT: $file for $input" >&2
            cmp "$scratch/a/$file" "$scratch/b/$file" >&2 || true
            exit 1
        fi
    done
    echo "same: $input ($(wc -c <"$scratch/a/stdout") bytes of orders, $(wc -c <"$scratch/a/log.txt") bytes of trace)"
done
