#!/usr/bin/env bash
# What confinement costs a tournament: the same games played confined and with
# --no-sandbox, one after the other, ROUNDS times in turn, in two cases: 150
# games of gatherer against random on the smallest two-player map, 50 turns
# each (short games, where bot starts weigh most), and 150 four-player games
# of the default bots at the default settings. Prints each run's wall time,
# then per case the median and range of each arm and the ratio of the medians
# (throughput confined / unconfined: 1 means confinement costs nothing).
#
#     bench/confinement_throughput.sh [ARENA] [JOBS] [ROUNDS]
#
# JOBS defaults to the number of cores, ROUNDS to 5. The load average of the
# machine is printed before and after, as other work moves the figures.
set -euo pipefail
shopt -s inherit_errexit
root="$(cd "$(dirname "$0")/.." && pwd)"
arena="${1:-$root/build/default/arena/arena}"
jobs="${2:-$(nproc)}"
rounds="${3:-5}"
work="$(mktemp -d /tmp/arena-confinement-XXXXXX)"
trap 'rm -rf "$work"' EXIT

short_case=(--map "$root/maps/p2-24x24.map" --games 150 --turns 50 -- gatherer random)
long_case=(--map "$root/maps/p4-64x64.map" --games 150)

seconds() { date +%s.%N; }

# One tournament; prints its wall time in seconds.
play() {
    local folder="$work/run-$RANDOM$RANDOM"
    local start
    start=$(seconds)
    if ! "$arena" tournament --jobs "$jobs" --keep results --out "$folder" "$@" \
        >"$folder.out" 2>"$folder.err"; then
        echo "confinement_throughput: a tournament failed; its messages:" >&2
        tail -5 "$folder.err" >&2
        exit 1
    fi
    echo "$(seconds) - $start" | bc
    rm -rf "$folder" "$folder.out" "$folder.err"
}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
range() { printf '%s\n' "$@" | sort -g | sed -n '1p;$p' | paste -sd- -; }

# Plays a case ROUNDS times in each arm, the arms in turn, and sums it up.
measure() {
    local name="$1"
    shift
    local confined=() open=()
    for round in $(seq "$rounds"); do
        confined+=("$(play "$@")")
        open+=("$(play --no-sandbox "$@")")
        echo "$name round $round: confined ${confined[-1]} s, --no-sandbox ${open[-1]} s" >&2
    done
    local c o
    c=$(median "${confined[@]}")
    o=$(median "${open[@]}")
    echo "$name: confined $c s ($(range "${confined[@]}")), --no-sandbox $o s ($(range "${open[@]}")), throughput ratio $(echo "scale=3; $o / $c" | bc)"
}

echo "jobs $jobs, $rounds rounds; load average $(cut -d' ' -f1-3 /proc/loadavg)"
short=$(measure "p2-24x24, 50 turns" "${short_case[@]}")
long=$(measure "p4-64x64" "${long_case[@]}")
echo "load average $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%s\n%s\n' "$short" "$long"

