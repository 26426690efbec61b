#!/usr/bin/env bash
# Runs each Squirrel benchmark through sq and its Lua twin through lua5.4 in the same run, and
# prints the median wall time of each and the ratio sq / lua (median of 5 runs each); for the
# containers program also the ratio of the peak resident sizes.
set -euo pipefail
sq=${1:-build/tools/sq}
dir=${2:-$(dirname "$0")/../../shared/squirrel-bench}
runs=${RUNS:-5}

export LC_ALL=C # a decimal point in EPOCHREALTIME and printf

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
# Wall time to the microsecond: the shortest programs run for about 50 ms, where a clock of
# hundredths would move the ratio by a fifth.
timeit() {
  for _ in $(seq "$runs"); do
    start=$EPOCHREALTIME
    "$@" >/dev/null
    end=$EPOCHREALTIME
    echo "$end - $start" | bc -l
  done | median
}

printf "%-11s %8s %8s %7s\n" benchmark sq lua5.4 ratio
for script in "$dir"/*.nut; do
  name=$(basename "$script" .nut)
  expected=$(lua5.4 "$dir/$name.lua")
  got=$("$sq" "$script")
  if [ "$got" != "$expected" ]; then
    echo "$name: sq printed '$got', lua printed '$expected'"
    exit 1
  fi
  s=$(timeit "$sq" "$script")
  l=$(timeit lua5.4 "$dir/$name.lua")
  printf "%-11s %8.3f %8.3f %7.2f\n" "$name" "$s" "$l" "$(echo "$s / $l" | bc -l)"
done
if [ -f "$dir/containers.nut" ]; then
  rss() {
    for _ in $(seq "$runs"); do
      /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1
    done | median
  }
  s=$(rss "$sq" "$dir/containers.nut")
  l=$(rss lua5.4 "$dir/containers.lua")
  printf "containers rss / lua rss: %.2f\n" "$(echo "$s / $l" | bc -l)"
fi
