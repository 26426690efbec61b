#!/usr/bin/env bash
# Builds and runs every benchmark; each prints its ratio against a reference in the same run.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/install-deps.sh
cmake -S . -B build -DCLIENTUPDATE_BENCH=ON >/dev/null
cmake --build build -j2
for bench in build/bench/bench_*; do
  echo "== $(basename "$bench")"
  "$bench" --benchmark_color=false
done
echo "== squirrel against lua5.4"
bench/squirrel-vs-lua.sh build/tools/sq ../shared/squirrel-bench
echo "== squirrel float arithmetic against lua5.4"
bench/squirrel-vs-lua.sh build/tools/sq bench/squirrel
echo "== squirrel standard library (format, regexp) against lua5.4 (string.format, patterns)"
bench/squirrel-vs-lua.sh build/tools/sq bench/stdlib
echo "== a swarm of players on one machine (8 players, one 128 MiB patch, 2 s apart)"
bench/swarm.sh build
bench/swarm.sh build --lsd
bench/swarm.sh build --interop --size 32
echo "== data patches against bsdiff and zstd on real builds (Debian's libssl3 and firefox-esr)"
bench/data-patch-bench.sh build
echo "== the launcher on the demo game"
bench/launcher-bench.sh build
echo "== the web view"
bench/web-bench.sh build
