#!/usr/bin/env bash
# The league's cost per game against a plain tournament of the same games: 100
# games of gatherer against random on the smallest two-player map, 4 at a time,
# played once by `arena tournament` and once by `arena league run`, each
# keeping every file, three times in turn. Prints each run's wall time and the
# ratio of the medians.
#
#     bench/league_overhead.sh [ARENA] [GAMES] [JOBS]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
arena="${1:-$root/build/default/arena/arena}"
games="${2:-100}"
jobs="${3:-4}"
map="$root/maps/p2-24x24.map"
work="$(mktemp -d /tmp/arena-league-overhead-XXXXXX)"
trap 'rm -rf "$work"' EXIT

seconds() { date +%s.%N; }
tournament=()
league=()
for round in 1 2 3; do
    start=$(seconds)
    "$arena" tournament --map "$map" --games "$games" --jobs "$jobs" --keep all \
        --out "$work/t$round" gatherer random >/dev/null 2>&1
    tournament+=("$(echo "$(seconds) - $start" | bc)")
    "$arena" league new "$work/l$round" --map "$map" --keep all >/dev/null 2>&1
    "$arena" league add "$work/l$round" gatherer random >/dev/null 2>&1
    start=$(seconds)
    "$arena" league run "$work/l$round" --games "$games" --jobs "$jobs" >/dev/null 2>&1
    league+=("$(echo "$(seconds) - $start" | bc)")
    echo "round $round: tournament ${tournament[-1]} s, league ${league[-1]} s"
done
median() { printf '%s\n' "$@" | sort -g | sed -n 2p; }
t=$(median "${tournament[@]}")
l=$(median "${league[@]}")
echo "median: tournament $t s, league $l s, league / tournament $(echo "scale=3; $l / $t" | bc)"
