#!/usr/bin/env bash
# The real launcher on a copy of the demo game with the demo patch server (nginx on 127.0.0.1),
# headless, with the demo skin's self-test: it updates, keeps pictures and presses play.
#   demo-run-test.sh BUILD_DIR CASE
# CASE: complete, server1-down, bad-digest, failing-patch, country, x11 (the complete update
# with the window shown on an Xvfb server), web (the news page inside the launcher window on an
# Xvfb server, with the web view helper), preview (skinpack preview of the demo game: a
# picture of the window and nothing else). Complete runs compare the pictures of the window
# before and after the update with tests/demo/golden.
set -euo pipefail
build=$(cd "$1" && pwd)
case=$2
repo=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
nginx_pid= xvfb_pid=
cleanup() {
  for pid in $nginx_pid $xvfb_pid; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAILED ($case): $*"
  echo "--- launcher output:"; cat "$work/output.txt" 2>/dev/null || true
  echo "--- patches.log:"; cat "$game/patches.log" 2>/dev/null || true
  exit 1
}

game=$work/game
mkdir -p "$game"
cp -a "$repo/demo/template/." "$game/"
cp "$build/clientupdate" "$game/"
cd "$repo"
fault=
case "$case" in server1-down|bad-digest|failing-patch) fault=$case ;; esac
read -r port port2 < <(TOOLS="$build/tools" DEMO_FAULT="$fault" scripts/demo-server.sh prepare "$game" "$work/server")
"$build/tools/skinpack" convert demo/skin "$work/skin" >/dev/null
"$build/tools/skinpack" pack "$work/skin" "$game/qzfile.res" >/dev/null
mkdir -p "$game/skin"
printf '\xff\xfe' > "$game/skin/self-test"
if [ "$case" = country ]; then printf '\xff\xfe' > "$game/skin/self-test-country"; fi
nginx_pid=$(scripts/demo-server.sh start "$work/server" "$port" "$port2")

if [ "$case" = preview ]; then
  rm "$game/skin/self-test"
  CLIENTUPDATE_BINARY="$build/clientupdate" "$build/tools/skinpack" preview "$game" "$work/preview.png" \
    --size 1280x720 >"$work/output.txt" 2>&1 || fail "skinpack preview failed"
  size=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print("%dx%d" % struct.unpack(">II", d[16:24]))' "$work/preview.png")
  [ "$size" = 640x420 ] || fail "the preview is $size"
  [ ! -e "$game/patches.log" ] || fail "the preview ran an update"
  ! grep -q "patch-" "$work/server/logs/access.log" 2>/dev/null || fail "the preview downloaded a patch"
  echo "demo run (preview): passed"
  exit 0
fi

code=$(sed -n 's/^CLIENTUPDATE_HANDOVER_CODE:STRING=//p' "$build/CMakeCache.txt")
password=$(sed -n 's/^CLIENTUPDATE_UPDATE_PASSWORD:STRING=//p' "$build/CMakeCache.txt")
display=headless
if [ "$case" = x11 ] || [ "$case" = web ]; then
  display=x11
  exec 3> "$work/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null &
  xvfb_pid=$!
  exec 3>&-
  for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
  export DISPLAY=:$(head -1 "$work/display")
fi
if [ "$case" = web ]; then
  # The launcher with the web view helper beside it, left alone with its window open: the
  # operator's news page shows inside the window (its blue head band, 398 pixels wide).
  cp "$build/clientupdate-web" "$game/"
  rm "$game/skin/self-test"
  printf '\xff\xfe' > "$game/skin/idle-test"
  (cd "$game" && DEMO_UPDATE_PASSWORD=$password CLIENTUPDATE_DISPLAY=x11 CLIENTUPDATE_TRACE=1 \
    exec ./clientupdate "$code" >"$work/output.txt" 2>&1) &
  launcher_pid=$!
  "$build/tests/demo/screen-probe" 2a5da8 300 60 >"$work/probe.txt" \
    || fail "the news page did not show in the launcher window"
  grep -q "web view: load-finished http://127.0.0.1:$port/.*news.html" "$work/output.txt" \
    || fail "the helper did not report the news page"
  pgrep -f "$game/clientupdate-web" >/dev/null || fail "the helper does not run beside the launcher"
  kill "$launcher_pid"
  wait "$launcher_pid" 2>/dev/null || true
  # The helper ends with the launcher, whatever way the launcher ends.
  for _ in $(seq 50); do pgrep -f "$game/clientupdate-web" >/dev/null || break; sleep 0.1; done
  ! pgrep -f "$game/clientupdate-web" >/dev/null || fail "the helper outlived the launcher"
  echo "demo run ($case): passed ($(cat "$work/probe.txt"))"
  exit 0
fi
run() {
  (cd "$game" && DEMO_UPDATE_PASSWORD=$password CLIENTUPDATE_DISPLAY=$display \
    timeout 120 ./clientupdate "$code" >"$work/output.txt" 2>&1) || fail "the launcher ended with $?"
  sleep 0.5 # the client started at the end writes its line
}
applied() { if [ -f "$game/patches.log" ]; then grep -c "applied" "$game/patches.log" || true; else echo 0; fi; }
run
grep -q "demo game client started in .* with: NoCheckVersion" "$work/output.txt" \
  || fail "play did not start the client"
[ -s "$game/screenshots/before.png" ] && [ -s "$game/screenshots/after.png" ] || fail "no pictures"

case "$case" in
complete|x11)
  for picture in before after; do
    python3 "$repo/tests/demo/compare-png.py" "$game/screenshots/$picture.png" \
      "$repo/tests/demo/golden/$picture.png" || fail "the window $picture the update differs from its golden picture"
  done
  ;;
esac

case "$case" in
complete|server1-down|country|x11)
  [ "$(applied)" = 2 ] || fail "two patches expected"
  head -1 "$game/patches.log" | grep -q "1.0.0.0 -> 1.0.0.1" || fail "the first patch first"
  grep -q "world version 1.0.0.2" "$game/data/world.txt" || fail "the game is not at 1.0.0.2"
  grep -q "Your game is up to date. Have fun!" "$work/output.txt" || fail "no success message"
  if [ "$case" = server1-down ]; then
    grep -q "patch-1.0.0.1.sh" "$work/server/logs/access.log" || fail "the second server sent nothing"
  fi
  if [ "$case" = country ]; then
    grep -q "Country and language changed." "$work/output.txt" || fail "no country change"
  fi
  # A second start finds the game up to date and applies nothing again.
  run
  [ "$(applied)" = 2 ] || fail "a patch was applied twice"
  grep -q "Your game is up to date." "$work/output.txt" || fail "the second start is not up to date"
  ;;
bad-digest)
  [ "$(applied)" = 0 ] || fail "a damaged patch was applied"
  grep -q "world version 1.0.0.0" "$game/data/world.txt" || fail "the game changed"
  grep -q "The patch stays damaged after three tries." "$work/output.txt" \
    || fail "no message about the damaged patch"
  ;;
failing-patch)
  [ "$(applied)" = 1 ] || fail "only the first patch applies"
  grep -q "1.0.0.1 -> 1.0.0.2 failed" "$game/patches.log" || fail "the second patch did not run"
  grep -q "could not be installed" "$work/output.txt" || fail "no message about the failed patch"
  grep -q "world version 1.0.0.1" "$game/data/world.txt" || fail "the game is not at 1.0.0.1"
  ;;
esac
echo "demo run ($case): passed"
