#!/usr/bin/env bash
# A small swarm (bench/swarm.sh: 3 players, a 16 MiB patch, 1 s apart, opentracker and nginx):
# every player's patch passes its check and runs, and the patch servers send at most what two
# players would fetch alone (the first player takes it all from them, the others from peers).
# With --lsd: two players without a tracker, the second completes from the first alone. With
# --interop: a player completes from transmission-cli alone, and another transmission-cli from it.
#   tests/p2p/swarm-test.sh BUILD [--lsd | --interop]
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=$1
# The swarm's output (ends the test when the swarm cannot run here).
swarm() {
  output=$(bash "$repo/bench/swarm.sh" "$build" "$@" 2>&1) || {
    echo "$output"; echo "FAILED: the swarm did not run"; exit 1; }
  echo "$output"
  case "$output" in "swarm: skipped"*) exit 0 ;; esac
}
expect() { echo "$output" | grep -qx "$1" || { echo "FAILED: $2"; exit 1; }; }

if [ "${2:-}" = --interop ]; then
  swarm --interop --size 8
  expect "p2p interop players complete: 1/1" "the player did not complete from transmission-cli alone"
  expect "p2p interop transmission complete: 1/1" "transmission-cli did not complete from the player"
  echo "swarm (interop with transmission-cli): passed"
  exit 0
fi
if [ "${2:-}" = --lsd ]; then
  swarm --lsd --size 8
  expect "p2p tracker-less players complete: 2/2" "the second player did not complete from the first"
  echo "swarm (local service discovery): passed"
  exit 0
fi
swarm --players 3 --size 16 --spacing 1
expect "p2p swarm players complete: 3/3" "not every player completed"
share=$(echo "$output" | sed -n 's/^p2p server bytes per player: //p')
python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) < 0.67 else 1)" "$share" \
  || { echo "FAILED: the patch servers sent $share of the patch per player"; exit 1; }
echo "swarm: passed"
