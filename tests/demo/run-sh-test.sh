#!/usr/bin/env bash
# ./run.sh as a new user runs it, with a display (Xvfb): it builds what it needs, the web view
# helper included (removed first, as a fresh clone has none), and the operator's news page
# shows inside the launcher window. The launcher is then closed.
#   run-sh-test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
repo=$(cd "$(dirname "$0")/../.." && pwd)
if [ "$build" != "$repo/build" ]; then
  echo "run.sh test: skipped (run.sh builds in $repo/build, not $build)"
  exit 0
fi
work=$(mktemp -d)
xvfb_pid= run_pid=
cleanup() {
  for pid in $(pgrep -x clientupdate || true); do
    [ "$(readlink "/proc/$pid/cwd")" = "$repo/demo/game" ] && kill "$pid" 2>/dev/null || true
  done
  [ -n "$run_pid" ] && wait "$run_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAILED (run.sh): $*"
  echo "--- run.sh output:"; cat "$work/run.txt" 2>/dev/null || true
  exit 1
}

exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(head -1 "$work/display")

rm -f "$build/clientupdate-web"
(cd "$repo" && exec ./run.sh >"$work/run.txt" 2>&1) &
run_pid=$!
"$build/tests/demo/screen-probe" 2a5da8 300 240 >"$work/probe.txt" \
  || fail "the news page did not show in the launcher window"
[ -x "$repo/demo/game/clientupdate-web" ] || fail "run.sh did not put the web view helper beside the launcher"
pgrep -f "$repo/demo/game/clientupdate-web" >/dev/null || fail "the helper does not run"
for pid in $(pgrep -x clientupdate || true); do
  [ "$(readlink "/proc/$pid/cwd")" = "$repo/demo/game" ] && kill "$pid"
done
wait "$run_pid" || true
run_pid=
grep -q "run.sh: clientupdate ended" "$work/run.txt" || fail "run.sh did not finish"
echo "run.sh test: passed ($(cat "$work/probe.txt"))"
