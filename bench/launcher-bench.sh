#!/usr/bin/env bash
# The launcher on the demo game: its start until the window's first frame (headless, median
# of 5), its idle wake-ups per second with the window shown on an X server (Xvfb) and no
# update running, and its peak memory over a complete update of the demo game.
#   bench/launcher-bench.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
work=$(mktemp -d)
nginx_pid= xvfb_pid= launcher_pid=
cleanup() {
  for pid in $launcher_pid $nginx_pid $xvfb_pid; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

game=$work/game
mkdir -p "$game"
cp -a demo/template/. "$game/"
cp "$build/clientupdate" "$game/"
read -r port port2 < <(TOOLS="$build/tools" scripts/demo-server.sh prepare "$game" "$work/server")
"$build/tools/skinpack" convert demo/skin "$work/skin" >/dev/null
"$build/tools/skinpack" pack "$work/skin" "$game/qzfile.res" >/dev/null
mkdir -p "$game/skin"
code=$(sed -n 's/^CLIENTUPDATE_HANDOVER_CODE:STRING=//p' "$build/CMakeCache.txt")
password=$(sed -n 's/^CLIENTUPDATE_UPDATE_PASSWORD:STRING=//p' "$build/CMakeCache.txt")
now_ms() { echo $(($(date +%s%N) / 1000000)); }

# Start to first frame.
times=()
for _ in 1 2 3 4 5; do
  start=$(now_ms)
  frame=$(cd "$game" && CLIENTUPDATE_DISPLAY=headless CLIENTUPDATE_PREVIEW="$work/p.png" \
    ./clientupdate "$code" 2>&1 >/dev/null | sed -n 's/^preview: first frame at \([0-9]*\) ms$/\1/p')
  times+=($((frame - start)))
done
median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n 3p)
echo "start to first frame: $median ms (target: at most 150; runs: ${times[*]})"

# Idle wake-ups: voluntary context switches of every thread over five seconds.
exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
display=:$(head -1 "$work/display")
printf '\xff\xfe' > "$game/skin/idle-test"
(cd "$game" && DISPLAY=$display CLIENTUPDATE_DISPLAY=x11 exec ./clientupdate "$code" >/dev/null 2>&1) &
launcher_pid=$!
sleep 2
switches() {
  local total=0
  for status in /proc/$launcher_pid/task/*/status; do
    total=$((total + $(sed -n 's/^voluntary_ctxt_switches:\s*//p' "$status")))
  done
  echo $total
}
before=$(switches); sleep 5; after=$(switches)
echo "idle wake-ups per second: $(( (after - before) / 5 )) (target: 0)"
kill "$launcher_pid"; wait "$launcher_pid" 2>/dev/null || true; launcher_pid=
rm "$game/skin/idle-test"

# A complete update of the demo's two patches: the launcher's start until the skin says the
# game is up to date (headless, loopback, median of 3).
nginx_pid=$(scripts/demo-server.sh start "$work/server" "$port" "$port2")
printf '\xff\xfe' > "$game/skin/self-test"
cp -a "$game" "$work/pristine"
times=()
for _ in 1 2 3; do
  rm -rf "$game"; cp -a "$work/pristine" "$game"
  start=$(now_ms)
  (cd "$game" && DEMO_UPDATE_PASSWORD=$password CLIENTUPDATE_DISPLAY=headless exec ./clientupdate "$code" >"$work/update.txt" 2>&1) &
  launcher_pid=$!
  done_ms=
  while kill -0 "$launcher_pid" 2>/dev/null; do
    if [ -z "$done_ms" ] && grep -q "Your game is up to date. Have fun!" "$work/update.txt"; then done_ms=$(now_ms); fi
    sleep 0.01
  done
  wait "$launcher_pid" 2>/dev/null || true; launcher_pid=
  if [ -z "$done_ms" ] && grep -q "Your game is up to date. Have fun!" "$work/update.txt"; then done_ms=$(now_ms); fi
  [ -n "$done_ms" ] || { echo "two-patch update: failed"; cat "$work/update.txt"; exit 1; }
  times+=($((done_ms - start)))
done
median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n 2p)
echo "two-patch update: $median ms"
echo "  (target: at most 2000; runs: ${times[*]})"
rm -rf "$game"; cp -a "$work/pristine" "$game"
kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true

# Peak memory over a complete update (the demo skin updates and presses play by itself).
nginx_pid=$(scripts/demo-server.sh start "$work/server" "$port" "$port2")
printf '\xff\xfe' > "$game/skin/self-test"
(cd "$game" && DEMO_UPDATE_PASSWORD=$password CLIENTUPDATE_DISPLAY=headless exec ./clientupdate "$code" >/dev/null 2>&1) &
launcher_pid=$!
peak=0
while kill -0 "$launcher_pid" 2>/dev/null; do
  hwm=$(sed -n 's/^VmHWM:\s*\([0-9]*\) kB/\1/p' /proc/$launcher_pid/status 2>/dev/null || echo 0)
  [ -n "$hwm" ] && [ "$hwm" -gt "$peak" ] && peak=$hwm
  sleep 0.05
done
launcher_pid=
applied=$(grep -c applied "$game/patches.log" 2>/dev/null || echo 0)
echo "launcher peak memory: $(( (peak + 512) / 1024 )) MiB (over an update of $applied patches)"
