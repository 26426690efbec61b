#!/usr/bin/env bash
# The web view's first paint under Xvfb: from the start of the helper to the first pixels of a
# small page from nginx, median of 5.
#   bench/web-bench.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
if [ ! -x "$build/clientupdate-web" ] || [ ! -x "$build/bench/web_first_paint" ]; then
  echo "web first paint: skipped (the web view helper is not built: WebKitGTK is missing)"
  exit 0
fi
work=$(mktemp -d)
xvfb_pid=
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 2>/dev/null &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
DISPLAY=:$(head -1 "$work/display") "$build/bench/web_first_paint" "$build/clientupdate-web"
