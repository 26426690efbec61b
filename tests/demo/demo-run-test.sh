#!/usr/bin/env bash
# The real launcher on a copy of the demo game with the demo patch server (nginx on 127.0.0.1),
# headless, with the demo skin's self-test: it updates, keeps pictures and presses play.
#   demo-run-test.sh BUILD_DIR CASE
# CASE: complete, server1-down, bad-digest, failing-patch, country, x11 (the complete update
# with the window shown on an Xvfb server), hidpi (the same on a desktop at 192 dots per inch:
# scale 2), web (the news page inside the launcher window on an Xvfb server, with the web view
# helper), web-hidpi (the same at scale 2), preview (skinpack preview of the demo game: a
# picture of the window at scale 1 and 2, and nothing else). Complete runs compare the pictures
# of the window before and after the update with tests/demo/golden.
# Hostile servers, careless lists and unlucky players: clobber (a patch named like the game's
# client), loop (a version chain that comes back), unreadable-list (Version.txt in UTF-16
# without a mark), no-digest (a patch without a digest from a server that cuts its body short),
# silent-server (a first server that accepts and never answers), disk-full (a server that sends
# without end, on a small disk; root only), file-limit (the same under a file-size limit),
# still-running (a patch that outlives its launcher),
# second-instance (a second launcher while the first works), own-record (a failed download
# leaves no record that would later cover the player's file of that name), planted-link (a
# link at the partial file), bus-hang (a session bus that accepts and never answers),
# lingering-patch (a patch that leaves a process behind holding the lock), fifo-lock (a FIFO in
# place of the patch lock), stalled-body (a first server that sends its headers, then
# nothing), small-screen (scale 3 asked for on a 640x480 screen), escaped-name (verlist check
# of a name with a percent escape). data-patch: the second patch a data patch that the launcher
# applies itself, its version recorded; data-patch-changed: the same with the player's own
# change to a file it would patch (refused, nothing changed); data-patch-killed: the launcher
# killed while it applies a data patch of 300 files, then started again. signed: a signed version list
# that updates, then every way of tampering with it refused with nothing fetched or run. p2p:
# the update through the real P2P downloader, nginx its only web seed; p2p-no-torrent: the
# torrents answer 404 and HTTP takes over.
set -euo pipefail
build=$(cd "$1" && pwd)
case=$2
repo=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
nginx_pid= xvfb_pid= fault_pid= first_pid=
bus_pid=
cleanup() {
  for pid in $nginx_pid $xvfb_pid $fault_pid $first_pid $bus_pid; do kill "$pid" 2>/dev/null || true; done
  if [ -s "$work/game/lingering.pid" ]; then kill "$(cat "$work/game/lingering.pid")" 2>/dev/null || true; fi
  touch "$work/game/release" 2>/dev/null || true # a hanging demo patch ends
  if mountpoint -q "$work/game"; then umount "$work/game" || true; fi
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
if [ "$case" = disk-full ]; then
  # The game on a disk of its own, small enough to fill.
  # Room for the launcher (a sanitizer build is large) and 40 MiB more.
  size=$(( $(stat -c %s "$build/clientupdate") / 1048576 + 48 ))
  mount -t tmpfs -o size=${size}m tmpfs "$game" 2>/dev/null || { echo "demo run ($case): skipped, no tmpfs here"; exit 0; }
fi
cp -a "$repo/demo/template/." "$game/"
cp "$build/clientupdate" "$game/"
cd "$repo"
fault=
case "$case" in server1-down|bad-digest|failing-patch|lingering-patch) fault=$case ;; still-running) fault=hanging-patch ;; esac
# The first server is a misbehaving one of the test's own.
fault_port=
case "$case" in
no-digest|silent-server|stalled-body|disk-full|file-limit)
  fault_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()') ;;
esac
sign=
if [ "$case" = signed ]; then sign=1; fi
p2p=
case "$case" in p2p|p2p-no-torrent|p2p-planted-link) p2p=1; cp "$build/qzP2P.exe" "$game/" ;; esac
data= data_files=0
case "$case" in data-patch|data-patch-changed) data=1 ;; data-patch-killed) data=1 data_files=300 ;; esac
read -r port port2 < <(TOOLS="$build/tools" DEMO_FAULT="$fault" DEMO_SERVER1_PORT="$fault_port" DEMO_SIGN="$sign" DEMO_P2P="$p2p" DEMO_DATA_PATCH="$data" DEMO_DATA_FILES=$data_files \
  scripts/demo-server.sh prepare "$game" "$work/server")
list=$game/Download/Version.txt
# Lists as older tools wrote them, without Size and SHA256: what the case is about must stop
# the transfer, not the list's size.
case "$case" in no-digest|disk-full|file-limit) sed -i '/^Size=/d; /^SHA256=/d' "$list" ;; esac
case "$case" in
clobber) sed -i '0,/^DownloadFile=/s/^DownloadFile=.*/DownloadFile=Client.exe/' "$list" ;;
loop) # the second patch's entry leads back to the first version
  python3 -c 'import sys; p=sys.argv[1]; t=open(p,newline="").read(); i=t.rindex("Version=1.0.0.2"); open(p,"w",newline="").write(t[:i]+"Version=1.0.0.0"+t[i+15:])' "$list" ;;
unreadable-list) iconv -f UTF-8 -t UTF-16LE "$list" > "$list.16" && mv "$list.16" "$list" ;;
no-digest) sed -i '0,/^MD5=/s/^MD5=.*/MD5=/' "$list" ;;
p2p-no-torrent) rm "$work"/server/www/patches/*/*/*.torrent ;;
silent-server) printf '[Download]\r\nFirstByteSeconds=1\r\n' >> "$game/LumoDev.ini" ;;
stalled-body) printf '[Download]\r\nFirstByteSeconds=2\r\n' >> "$game/LumoDev.ini" ;;
disk-full) printf '[Download]\r\nReserveMiB=8\r\n' >> "$game/LumoDev.ini" ;;
esac
if [ -n "$fault_port" ]; then
  mode=cut
  case "$case" in silent-server) mode=silent ;; stalled-body) mode=stall ;; disk-full|file-limit) mode=endless ;; esac
  python3 "$repo/tests/demo/fault-server.py" "$fault_port" "$work/server/www" "$mode" "$work/fault.log" &
  fault_pid=$!
  for _ in $(seq 50); do (exec 3<>"/dev/tcp/127.0.0.1/$fault_port") 2>/dev/null && break; sleep 0.1; done
  : > "$work/fault.log"
fi
"$build/tools/skinpack" convert demo/skin "$work/skin" >/dev/null
"$build/tools/skinpack" pack "$work/skin" "$game/qzfile.res" >/dev/null
mkdir -p "$game/skin"
printf '\xff\xfe' > "$game/skin/self-test"
if [ "$case" = country ]; then printf '\xff\xfe' > "$game/skin/self-test-country"; fi
nginx_pid=$(scripts/demo-server.sh start "$work/server" "$port" "$port2")

if [ "$case" = escaped-name ]; then
  # A literal "%41" in a name is sent as an escape, which a server decodes to "A": verlist
  # check looks the file up as the launcher's request finds it.
  patches=$work/server/www/patches/eneu
  cp "$patches/1.0.0.1/patch-1.0.0.1.sh" "$patches/1.0.0.1/p%41.sh"
  "$build/tools/verlist" write "$patches" "$work/escaped.txt" 1.0.0.0:1.0.0.1/p%41.sh:1.0.0.1 >/dev/null
  set +e
  "$build/tools/verlist" check "$work/escaped.txt" "$patches" >"$work/output.txt" 2>&1
  status=$?
  set -e
  [ "$status" != 0 ] || fail "verlist check accepts an entry the servers answer with 404"
  grep -q 'holds a percent escape: the launcher requests it as is, so a server looks for "1.0.0.1/pA.sh"' "$work/output.txt" \
    || fail "the escape was not explained"
  grep -q "pA.sh is not there" "$work/output.txt" || fail "the missing file was not named"
  code=$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/patches/eneu/1.0.0.1/p%41.sh")
  [ "$code" = 404 ] || fail "the server answered $code, so the check's premise is wrong"
  cp "$patches/1.0.0.1/p%41.sh" "$patches/1.0.0.1/pA.sh"
  "$build/tools/verlist" check "$work/escaped.txt" "$patches" >"$work/output.txt" 2>&1 || true
  ! grep -q "is not there" "$work/output.txt" || fail "the file the server serves was not found"
  echo "demo run ($case): passed"
  exit 0
fi

if [ "$case" = preview ]; then
  rm "$game/skin/self-test"
  CLIENTUPDATE_BINARY="$build/clientupdate" "$build/tools/skinpack" preview "$game" "$work/preview.png" \
    --size 1280x720 >"$work/output.txt" 2>&1 || fail "skinpack preview failed"
  size=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print("%dx%d" % struct.unpack(">II", d[16:24]))' "$work/preview.png")
  [ "$size" = 640x420 ] || fail "the preview is $size"
  # The same at scale 2 (a HiDPI screen): twice the size, text drawn at that size.
  CLIENTUPDATE_BINARY="$build/clientupdate" "$build/tools/skinpack" preview "$game" "$work/preview-2x.png" \
    --size 1280x720 --scale 2 >>"$work/output.txt" 2>&1 || fail "skinpack preview --scale 2 failed"
  for picture in preview preview-2x; do
    python3 "$repo/tests/demo/compare-png.py" "$work/$picture.png" "$repo/tests/demo/golden/$picture.png" \
      || fail "$picture.png differs from its golden picture"
  done
  [ ! -e "$game/patches.log" ] || fail "the preview ran an update"
  ! grep -q "patch-" "$work/server/logs/access.log" 2>/dev/null || fail "the preview downloaded a patch"
  echo "demo run (preview): passed"
  exit 0
fi

code=$(sed -n 's/^CLIENTUPDATE_HANDOVER_CODE:STRING=//p' "$build/CMakeCache.txt")
password=$(sed -n 's/^CLIENTUPDATE_UPDATE_PASSWORD:STRING=//p' "$build/CMakeCache.txt")
display=headless
if [ "$case" = x11 ] || [ "$case" = web ] || [ "$case" = hidpi ] || [ "$case" = web-hidpi ] || [ "$case" = small-screen ]; then
  display=x11
  screen=1280x1024x24
  if [ "$case" = small-screen ]; then screen=640x480x24; export CLIENTUPDATE_SCALE=3; fi
  exec 3> "$work/display"
  # -noreset: the X resources stay when the last client (xrdb) leaves.
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 2>/dev/null &
  xvfb_pid=$!
  exec 3>&-
  for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
  export DISPLAY=:$(head -1 "$work/display")
fi
if [ "$case" = hidpi ] || [ "$case" = web-hidpi ]; then
  # A desktop at 192 dots per inch, as desktops say it: scale 2.
  echo 'Xft.dpi: 192' | xrdb -nocpp -merge || fail "xrdb could not load the resources"
fi
if [ "$case" = web ] || [ "$case" = web-hidpi ]; then
  # The launcher with the web view helper beside it, left alone with its window open: the
  # operator's news page shows inside the window (its blue head band, 398 pixels wide; twice
  # that at scale 2).
  band=300
  if [ "$case" = web-hidpi ]; then band=700; fi
  cp "$build/clientupdate-web" "$game/"
  rm "$game/skin/self-test"
  printf '\xff\xfe' > "$game/skin/idle-test"
  (cd "$game" && DEMO_UPDATE_PASSWORD=$password CLIENTUPDATE_DISPLAY=x11 CLIENTUPDATE_TRACE=1 \
    exec ./clientupdate "$code" >"$work/output.txt" 2>&1) &
  launcher_pid=$!
  "$build/tests/demo/screen-probe" 2a5da8 "$band" 60 >"$work/probe.txt" \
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
limit=unlimited
if [ "$case" = file-limit ]; then limit=4096; fi # KiB: a 4 MiB file-size limit
run() {
  (if [ "$limit" != unlimited ]; then ulimit -f "$limit"; fi; cd "$game" && DEMO_UPDATE_PASSWORD=$password CLIENTUPDATE_DISPLAY=$display CLIENTUPDATE_TRACE=1 \
    timeout 120 ./clientupdate "$code" >"$work/output.txt" 2>&1) || fail "the launcher ended with $?"
  sleep 0.5 # the client started at the end writes its line
}
applied() { if [ -f "$game/patches.log" ]; then grep -c "applied" "$game/patches.log" || true; else echo 0; fi; }
patch_requests() { grep -c "GET /patches/" "$work/server/logs/access.log" 2>/dev/null || true; }

if [ "$case" = second-instance ]; then
  # The first launcher stays open with its window; the second is refused and touches nothing
  # of the folder, not even what the first one is in the middle of writing.
  rm "$game/skin/self-test"
  printf '\xff\xfe' > "$game/skin/idle-test"
  (cd "$game" && DEMO_UPDATE_PASSWORD=$password CLIENTUPDATE_DISPLAY=headless exec ./clientupdate "$code" >"$work/first.txt" 2>&1) &
  first_pid=$!
  for _ in $(seq 100); do grep -q "Main.nut running" "$work/first.txt" 2>/dev/null && break; sleep 0.1; done
  sleep 0.5
  mkdir -p "$game/.clientupdate-tmp"; echo work > "$game/.clientupdate-tmp/archive"
  echo half > "$game/LumoDev.ini.tmp1234"
  before=$(md5sum "$game/LumoDev.ini")
  set +e
  (cd "$game" && CLIENTUPDATE_DISPLAY=headless ./clientupdate "$code" >"$work/output.txt" 2>&1)
  status=$?
  set -e
  [ "$status" = 255 ] || fail "the second launcher ended with $status"
  grep -q "The launcher is already running." "$work/output.txt" || fail "no localized message"
  [ -f "$game/.clientupdate-tmp/archive" ] || fail "the second launcher removed the first one's work folder"
  [ -f "$game/LumoDev.ini.tmp1234" ] || fail "the second launcher removed the first one's temporary"
  [ "$(md5sum "$game/LumoDev.ini")" = "$before" ] || fail "the second launcher wrote LumoDev.ini"
  echo "demo run ($case): passed"
  exit 0
fi

if [ "$case" = signed ]; then
  # The pin's second copy goes to the test's own state folder.
  export XDG_STATE_HOME=$work/state
  dl=$game/Download
  patches=$work/server/www/patches/eneu
  key=$work/server/key/Version.key
  expires=$(date -u -d '+30 days' +%Y-%m-%dT%H:%M:%SZ)
  key_id() { local id; id=$(sed -n 's/^untrusted comment: minisign public key //p' "$1"); while [ ${#id} -lt 16 ]; do id=0$id; done; echo "$id"; }
  keyid=$(key_id "$game/Version.pub") # minisign leaves out leading zeros
  sign_list() { "$build/tools/verlist" sign "$dl/Version.txt" --key "$2" --list-version "$1" --expires "$3" --force ${4:+--channel "$4"} >/dev/null; }
  cp -a "$dl" "$work/download-good"
  cp -a "$patches" "$work/patches-good"
  cp "$game/Version.pub" "$work/Version.pub.good"
  restore() {
    rm -rf "$dl" "$patches" "$game/.clientupdate-lists" "$work/state"
    cp -a "$work/download-good" "$dl"; cp -a "$work/patches-good" "$patches"; cp "$work/Version.pub.good" "$game/Version.pub"
  }
  # A refused list: its trace line, its own message for the player, nothing fetched or run.
  refused() {
    : > "$work/server/logs/access.log"
    local before; before=$(applied)
    run
    grep -qF "$2" "$work/output.txt" || fail "$1: no trace \"$2\""
    grep -qF "$3" "$work/output.txt" || fail "$1: no message \"$3\""
    [ "$(patch_requests)" = 0 ] || fail "$1: a patch was fetched"
    [ "$(applied)" = "$before" ] || fail "$1: a patch ran"
  }
  minisign -G -W -f -p "$work/other.pub" -s "$work/other.key" >/dev/null
  tampered="The version list does not match its signature"
  otherkey="The version list is not signed with this game's key"
  changed="The game's signing key is missing or changed"
  sed -i 's/^Version=1.0.0.2/Version=1.0.0.3/' "$dl/Version.txt"
  refused "one byte changed" "the signature does not match the list's bytes" "$tampered"; restore
  sed -i 's/list_version:1 /list_version:2 /' "$dl/Version.txt.minisig"
  refused "the trusted comment changed" "the signature of the trusted comment does not match" "$tampered"; restore
  sign_list 1 "$work/other.key" "$expires"
  refused "another key" "the list is signed by an unknown key" "$otherkey"; restore
  rm "$dl/Version.txt.minisig"
  refused "no signature" "Version.txt.minisig is missing" "is not signed, and this game only takes signed lists"; restore
  printf '%s 5\n' "$keyid" > "$game/.clientupdate-lists"
  sign_list 4 "$key" "$expires"
  refused "an older list" "list version 4 is older than 5" "An older version list was offered (list 4; this game has already taken list 5)"; restore
  sign_list 2 "$key" 2020-01-01T00:00:00Z
  refused "an expired list" "the list expired at 2020-01-01T00:00:00Z and the local clock says" \
    "The version list expired on 2020-01-01. If that date has not passed yet, check the computer's clock."; restore
  sign_list 2 "$key" "$expires" beta
  refused "another channel" "the list is for the channel beta, the game follows live" "made for another channel"; restore
  head -c 2097152 /dev/zero > "$dl/Version.txt.minisig"
  refused "a 2 MiB signature" "is not a small readable file" "$tampered"; restore
  echo garbage > "$game/Version.pub"
  refused "a key file of garbage" "holds no usable public key" "$changed"; restore
  cp "$work/other.pub" "$dl/Version.pub"
  sign_list 1 "$work/other.key" "$expires"
  refused "a key planted in the download folder" "is never trusted" "$otherkey"; restore
  mkdir "$game/.clientupdate-lists"
  refused "a folder in place of the record" "is not a readable file" "The record of this game's signed version lists cannot be read"; restore

  # Same MD5, other file: two files from a published MD5 collision, the wrong one served.
  python3 - "$patches/1.0.0.1" <<'PY'
import sys
a = bytes.fromhex("d131dd02c5e6eec4693d9a0698aff95c2fcab58712467eab4004583eb8fb7f8955ad340609f4b30283e488832571415a085125e8f7cdc99fd91dbdf280373c5bd8823e3156348f5bae6dacd436c919c6dd53e2b487da03fd02396306d248cda0e99f33420f577ee8ce54b67080a80d1ec69821bcb6a8839396f9652b6ff72a70")
b = bytes.fromhex("d131dd02c5e6eec4693d9a0698aff95c2fcab50712467eab4004583eb8fb7f8955ad340609f4b30283e4888325f1415a085125e8f7cdc99fd91dbd7280373c5bd8823e3156348f5bae6dacd436c919c6dd53e23487da03fd02396306d248cda0e99f33420f577ee8ce54b67080280d1ec69821bcb6a8839396f965ab6ff72a70")
tail = b"\n" + b"#" * 12000 + b"\n"
open(sys.argv[1] + "/collide.bin", "wb").write(a + tail)
open(sys.argv[1] + "/collide.evil", "wb").write(b + tail)
PY
  "$build/tools/verlist" write "$patches" "$dl/Version.txt" 1.0.0.0:1.0.0.1/collide.bin:1.0.0.1 \
    1.0.0.1:1.0.0.2/patch-1.0.0.2.sh:1.0.0.2 >/dev/null
  mv "$patches/1.0.0.1/collide.evil" "$patches/1.0.0.1/collide.bin"
  sign_list 1 "$key" "$expires"
  run
  grep -q "GET /patches/eneu/1.0.0.1/collide.bin" "$work/server/logs/access.log" || fail "the collision was not fetched"
  grep -q "the SHA-256 of collide.bin does not match the list" "$work/output.txt" || fail "the SHA-256 did not stop it"
  [ "$(applied)" = 0 ] || fail "a patch ran"
  [ ! -e "$game/collide.bin" ] || fail "the wrong file stays"
  restore

  # A server that sends more than the list's Size is cut off.
  printf 'appended by an attacker\n' >> "$patches/1.0.0.1/patch-1.0.0.1.sh"
  run
  grep -q "the list says" "$work/output.txt" || fail "the longer file was not refused"
  [ "$(applied)" = 0 ] || fail "a patch ran"
  [ ! -s "$game/patch-1.0.0.1.sh.part" ] || fail "bytes of the longer file were kept"
  restore

  # The good list updates; the game is pinned to its key and list version, twice.
  run
  [ "$(applied)" = 2 ] || fail "two patches expected"
  grep -q "Version.txt: signed by key $keyid, list version 1, channel live" "$work/output.txt" || fail "no trace of the signature"
  grep -q "^keys $keyid$" "$game/.clientupdate-lists" || fail "the key was not pinned"
  grep -q "^channel live 1$" "$game/.clientupdate-lists" || fail "the list version was not recorded"
  cmp -s "$game/.clientupdate-lists" "$work"/state/clientupdate/lists-* || fail "the state folder holds no copy of the pin"
  grep -q "Your game is up to date. Have fun!" "$work/output.txt" || fail "no success message"
  "$build/tools/verlist" check "$dl/Version.txt" "$patches" --pub "$game/Version.pub" >/dev/null \
    || fail "verlist check does not accept the signed list"
  command -v minisign >/dev/null && { minisign -V -P "$(sed -n 2p "$game/Version.pub")" -m "$dl/Version.txt" >/dev/null \
    || fail "minisign does not verify the list"; }
  "$build/tools/verlist" check "$dl/Version.txt" "$patches" --pub "$game/Version.pub" --channel beta >"$work/check.txt" 2>&1 \
    && fail "verlist check accepts a live list for a beta game"
  grep -q "another channel: the list is for the channel live" "$work/check.txt" || fail "verlist check does not say the rule"

  # Once pinned, the protection cannot be taken away.
  cp -a "$dl" "$work/download-pinned"
  back() { rm -rf "$dl"; cp -a "$work/download-pinned" "$dl"; cp "$work/Version.pub.good" "$game/Version.pub"; }
  rm "$game/Version.pub" "$dl/Version.txt.minisig"
  refused "the key file deleted, an unsigned list" "its key file Version.pub is gone" "$changed"; back
  cp "$work/other.pub" "$game/Version.pub"
  sign_list 2 "$work/other.key" "$expires"
  refused "the key file replaced" "are not the ones this game accepted lists from" "$changed"; back
  rm "$game/.clientupdate-lists"
  sign_list 0 "$key" "$expires"
  refused "the pin deleted, an older list" "list version 0 is older than 1" "An older version list was offered"; back
  [ -f "$game/.clientupdate-lists" ] || fail "the pin was not restored from the state folder"

  # A rotation the documented way: a patch of a signed list installs Version.pub with the old
  # and the new key; then lists signed by the new key update, and the old key's older list is
  # a rollback.
  minisign -G -W -f -p "$work/new.pub" -s "$work/new.key" >/dev/null
  newid=$(key_id "$work/new.pub")
  mkdir -p "$patches/1.0.0.3"
  {
    echo '#!/bin/sh'
    echo 'cd "$(dirname "$0")" || exit 1'
    echo "cat > Version.pub <<'KEYS'"
    cat "$work/Version.pub.good" "$work/new.pub"
    echo 'KEYS'
    echo "printf '[BOOT]\\r\\nCurrent_Version=1.0.0.3\\r\\n' > Version.ini"
    echo 'zip -q -P "$DEMO_UPDATE_PASSWORD" Update.inf Version.ini || exit 1'
    echo 'rm -f Version.ini'
    echo 'echo "patch 1.0.0.2 -> 1.0.0.3 applied (the new key)" >> patches.log'
    echo 'exit 0'
    head -c 12000 /dev/urandom | base64 -w 76 | sed 's/^/# /'
  } > "$patches/1.0.0.3/patch-1.0.0.3.sh"
  "$build/tools/verlist" write "$patches" "$dl/Version.txt" 1.0.0.0:1.0.0.1/patch-1.0.0.1.sh:1.0.0.1 \
    1.0.0.1:1.0.0.2/patch-1.0.0.2.sh:1.0.0.2 1.0.0.2:1.0.0.3/patch-1.0.0.3.sh:1.0.0.3 >/dev/null
  sign_list 2 "$key" "$expires"
  cp "$dl/Version.txt.minisig" "$work/old-key-list-2.minisig"
  run
  [ "$(applied)" = 3 ] || fail "the rotation patch did not run"
  grep -q "^keys .*$newid" "$game/.clientupdate-lists" || fail "the new key was not pinned"
  sign_list 3 "$work/new.key" "$expires"
  run
  grep -q "Version.txt: signed by key $newid, list version 3" "$work/output.txt" || fail "the new key's list was refused"
  grep -q "Your game is up to date" "$work/output.txt" || fail "no success message after the rotation"
  cp "$work/old-key-list-2.minisig" "$dl/Version.txt.minisig"
  refused "the old key's older list after the new key's" "list version 2 is older than 3" "An older version list was offered"
  echo "demo run ($case): passed"
  exit 0
fi

if [ "$case" = still-running ]; then
  # The first launcher starts the first patch, which hangs; the player closes the launcher.
  (cd "$game" && DEMO_UPDATE_PASSWORD=$password CLIENTUPDATE_DISPLAY=headless exec ./clientupdate "$code" >"$work/first.txt" 2>&1) &
  first_pid=$!
  for _ in $(seq 300); do [ -e "$game/patch-started" ] && break; sleep 0.1; done
  [ -e "$game/patch-started" ] || { cp "$work/first.txt" "$work/output.txt"; fail "the first patch did not start"; }
  kill "$first_pid"; wait "$first_pid" 2>/dev/null || true; first_pid=
  # The next start sees the patch still running, says so and waits; once it has ended the
  # update goes on from the version it installed.
  (cd "$game" && DEMO_UPDATE_PASSWORD=$password CLIENTUPDATE_DISPLAY=headless CLIENTUPDATE_TRACE=1 \
    timeout 120 ./clientupdate "$code" >"$work/output.txt" 2>&1) &
  second_pid=$!
  for _ in $(seq 100); do grep -q "An update started earlier is still running" "$work/output.txt" && break; sleep 0.1; done
  grep -q "An update started earlier is still running" "$work/output.txt" || fail "the player was not told"
  sleep 1
  [ "$(pgrep -fc "patch-1.0.0.1.sh")" = 1 ] || fail "a second copy of the patch runs"
  touch "$game/release"
  wait "$second_pid" || fail "the second launcher ended with $?"
  sleep 0.5
  [ "$(applied)" = 2 ] || fail "two patches expected"
  [ "$(grep -c "1.0.0.0 -> 1.0.0.1" "$game/patches.log")" = 1 ] || fail "the first patch ran twice"
  grep -q "world version 1.0.0.2" "$game/data/world.txt" || fail "the game is not at 1.0.0.2"
  grep -q "Your game is up to date. Have fun!" "$work/output.txt" || fail "no success message"
  echo "demo run ($case): passed"
  exit 0
fi

if [ "$case" = p2p ]; then
  # A copy that a killed downloader of an earlier run left behind.
  mkdir -p "$game/Download/p2p"
  head -c 65536 /dev/zero > "$game/Download/p2p/patch-0.9.sh"
fi
case "$case" in
own-record)
  # The first entry names savegame.dat under a path that answers 404 on both servers.
  sed -i '0,/^DownloadFile=/s/^DownloadFile=.*/DownloadFile=savegame.dat/' "$list"
  run
  [ "$(applied)" = 0 ] || fail "a patch was applied"
  ! grep -qs "^savegame.dat$" "$game/.clientupdate-patch" || fail "the failed download is still recorded"
  # The player plays, and the game makes its own savegame.dat; the server now has a file of
  # that name. The launcher never takes the player's file for its download.
  echo "the player's save" > "$game/savegame.dat"
  echo "not the save" > "$work/server/www/patches/eneu/1.0.0.1/savegame.dat"
  : > "$work/server/logs/access.log"
  run
  [ "$(cat "$game/savegame.dat")" = "the player's save" ] || fail "the player's file was replaced"
  grep -q "DownloadFile savegame.dat is refused: a file of that name is in the game folder and the launcher did not download it" \
    "$work/output.txt" || fail "no trace of the refusal"
  [ "$(patch_requests)" = 0 ] || fail "the launcher downloaded over the player's file"
  echo "demo run ($case): passed"
  exit 0
  ;;
planted-link|p2p-planted-link)
  # Another user who can write the game folder plants a link where the partial file goes (or,
  # over P2P, in place of the downloader's private folder; a link inside it is removed at the
  # launcher's start).
  echo "outside the game" > "$work/outside.txt"
  chmod 600 "$work/outside.txt"
  mkdir "$work/outside"
  if [ "$case" = planted-link ]; then
    ln -s "$work/outside.txt" "$game/patch-1.0.0.1.sh.part"; link=patch-1.0.0.1.sh.part
  else
    ln -s "$work/outside" "$game/Download/p2p"; link=Download/p2p
  fi
  run
  [ -z "$(ls -A "$work/outside")" ] || fail "the linked folder received $(ls "$work/outside")"
  [ "$(cat "$work/outside.txt")" = "outside the game" ] || fail "the link's target was written"
  [ "$(stat -c %a "$work/outside.txt")" = 600 ] || fail "the link's target changed its mode"
  [ "$(applied)" = 0 ] || fail "a patch was applied"
  grep -q "$game/$link is a link or not a file" "$work/output.txt" || fail "the player was not told"
  echo "demo run ($case): passed"
  exit 0
  ;;
bus-hang)
  # A session bus that accepts connections and never answers: the update and the game's start
  # go on as without one.
  python3 - "$work/bus" <<'PY' &
import socket, sys, time
s = socket.socket(socket.AF_UNIX)
s.bind(sys.argv[1]); s.listen(16)
held = []
while True:
    c, _ = s.accept(); held.append(c)
    open(sys.argv[1] + ".connected", "a").write("connected\n")
PY
  bus_pid=$!
  for _ in $(seq 50); do [ -S "$work/bus" ] && break; sleep 0.1; done
  # A first patch that takes some seconds, so that its progress goes to the task bar entry.
  patches=$work/server/www/patches/eneu
  head -c 3000000 /dev/zero | tr '\0' '#' >> "$patches/1.0.0.1/patch-1.0.0.1.sh"
  "$build/tools/verlist" write "$patches" "$list" 1.0.0.0:1.0.0.1/patch-1.0.0.1.sh:1.0.0.1 \
    1.0.0.1:1.0.0.2/patch-1.0.0.2.sh:1.0.0.2 >/dev/null
  printf '[Download]\r\nMaxSpeedKiB=1024\r\n' >> "$game/LumoDev.ini"
  export DBUS_SESSION_BUS_ADDRESS=unix:path=$work/bus
  run
  unset DBUS_SESSION_BUS_ADDRESS
  [ -s "$work/bus.connected" ] || fail "the launcher never used the bus: the case shows nothing"
  [ "$(applied)" = 2 ] || fail "two patches expected"
  grep -q "demo game client started in .* with: NoCheckVersion" "$work/output.txt" \
    || fail "play did not start the client"
  echo "demo run ($case): passed"
  exit 0
  ;;
fifo-lock)
  # A FIFO where the patch lock goes: refused, never waited on.
  mkfifo "$game/.clientupdate-patch.lock"
  run
  [ "$(applied)" = 0 ] || fail "a patch was applied"
  grep -q "cannot be opened as a file" "$work/output.txt" || fail "no trace of the refusal"
  echo "demo run ($case): passed"
  exit 0
  ;;
esac

if [ "$case" = data-patch-killed ]; then
  # Killed once the stage has begun (and a moment later, at a random point of the staging or
  # the commit); the next start finishes or undoes it and brings the game to 1.0.0.2.
  (cd "$game" && DEMO_UPDATE_PASSWORD=$password CLIENTUPDATE_DISPLAY=$display exec ./clientupdate "$code" >"$work/first.txt" 2>&1) &
  first_pid=$!
  for _ in $(seq 3000); do [ -e "$game/.clientupdate-stage/journal" ] && break; sleep 0.01; done
  [ -e "$game/.clientupdate-stage/journal" ] || fail "the data patch was never staged"
  sleep "0.$(( RANDOM % 30 ))"
  kill -9 "$first_pid"; wait "$first_pid" 2>/dev/null || true; first_pid=
  run
  grep -q "applyDataPatch: patch-1.0.0.2.data: applied" "$work/output.txt" || fail "the next start did not apply the patch"
  (cd "$work/server/trees/1.0.0.2" && find . -type f) | while read -r file; do
    cmp -s "$work/server/trees/1.0.0.2/$file" "$game/$file" || fail "$file is not as 1.0.0.2 has it"
  done
  [ ! -e "$game/data/zones-old.txt" ] && [ ! -e "$game/.clientupdate-stage" ] || fail "the old file or the stage stayed"
  unzip -p -P "$password" "$game/Update.inf" Version.ini | grep -q "Current_Version=1.0.0.2" || fail "the version was not recorded"
  [ "$(applied)" = 1 ] || fail "the patch program ran again"
  echo "demo run ($case): passed"
  exit 0
fi
# The player's mod of a file the data patch changes.
if [ "$case" = data-patch-changed ]; then printf 'modded' >> "$game/data/terrain.pak"; fi
started=$(date +%s)
run
grep -q "demo game client started in .* with: NoCheckVersion" "$work/output.txt" \
  || fail "play did not start the client"
[ -s "$game/screenshots/before.png" ] && [ -s "$game/screenshots/after.png" ] || fail "no pictures"

case "$case" in
complete|x11|hidpi)
  suffix=
  if [ "$case" = hidpi ]; then suffix=-2x; fi
  for picture in before after; do
    python3 "$repo/tests/demo/compare-png.py" "$game/screenshots/$picture.png" \
      "$repo/tests/demo/golden/$picture$suffix.png" || fail "the window $picture the update differs from its golden picture"
  done
  ;;
esac

case "$case" in
complete|server1-down|country|x11|hidpi|lingering-patch|small-screen)
  [ "$(applied)" = 2 ] || fail "two patches expected"
  if [ "$case" = lingering-patch ]; then
    kill -0 "$(cat "$game/lingering.pid")" 2>/dev/null || fail "the first patch left nothing behind"
    ! grep -q "An update started earlier is still running" "$work/output.txt" \
      || fail "the launcher waited for what the patch left behind"
  fi
  if [ "$case" = small-screen ]; then
    grep -q "display: a window of 640x420 does not fit the work area at scale 3; scale 1" "$work/output.txt" \
      || fail "the scale was not lowered to fit the screen"
    size=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print("%dx%d" % struct.unpack(">II", d[16:24]))' "$game/screenshots/after.png")
    [ "$size" = 640x420 ] || fail "the window is $size"
  fi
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
clobber)
  cmp -s "$game/Client.exe" "$repo/demo/template/Client.exe" || fail "the client was replaced"
  [ "$(patch_requests)" = 0 ] || fail "a patch was downloaded"
  [ "$(applied)" = 0 ] || fail "a patch was applied"
  grep -q "DownloadFile Client.exe is refused" "$work/output.txt" || fail "no trace of the refusal"
  grep -q "no usable patch for this version" "$work/output.txt" || fail "no version list message"
  ;;
loop)
  [ "$(applied)" = 1 ] || fail "only the first patch applies"
  grep -q "does not advance the installation" "$work/output.txt" || fail "no trace of the refusal"
  grep -q "no usable patch for this version" "$work/output.txt" || fail "no version list message"
  ;;
unreadable-list)
  [ "$(applied)" = 0 ] || fail "a patch was applied"
  grep -q "The version list Download/Version.txt cannot be used: it holds NUL bytes" "$work/output.txt" \
    || fail "the message does not name Version.txt and the reason"
  ! grep -q "did not finish" "$work/output.txt" || fail "the generic failure text was shown"
  ;;
no-digest)
  # The cut body from the first server never runs; the second server's whole one does.
  [ "$(applied)" = 2 ] || fail "two patches expected"
  grep -q "it is not complete" "$work/output.txt" || fail "the cut body was not refused"
  grep -q "GET /patches/eneu/1.0.0.1/patch-1.0.0.1.sh" "$work/fault.log" || fail "the fault server was not asked"
  grep -q "world version 1.0.0.2" "$game/data/world.txt" || fail "the game is not at 1.0.0.2"
  ;;
silent-server|stalled-body)
  # The first server is given up on at its first silent attempt, the player told which.
  [ "$(applied)" = 2 ] || fail "two patches expected"
  [ "$(grep -c GET "$work/fault.log")" = 1 ] || fail "the silent server was asked $(grep -c GET "$work/fault.log") times, not once"
  grep -q "The patch server http://127.0.0.1:$fault_port/patches/eneu/1.0.0.1/ does not answer; trying the next one." \
    "$work/output.txt" || fail "the player was not told which server is given up on"
  took=$(( $(date +%s) - started ))
  [ "$took" -lt 60 ] || fail "the update took $took s"
  ;;
disk-full)
  [ "$(applied)" = 0 ] || fail "a patch was applied"
  [ -z "$(find "$game" -name '*.part*')" ] || fail "a partial file was left"
  grep -q "Not enough free space for the patch patch-1.0.0.1.sh in $game" "$work/output.txt" \
    || fail "the full disk was not named"
  # The list gives no Size and the server no length: what arrived is said apart from the reserve.
  grep -q "of it arrived and the server did not say how large it is; the disk has .* free, and .* MiB must stay free" \
    "$work/output.txt" || fail "the patch's size and the reserve are not said apart"
  ! grep -q "could not be downloaded from either server" "$work/output.txt" || fail "the servers were blamed"
  ;;
p2p|p2p-no-torrent)
  [ "$(applied)" = 2 ] || fail "two patches expected"
  grep -q "world version 1.0.0.2" "$game/data/world.txt" || fail "the game is not at 1.0.0.2"
  grep -q "Your game is up to date. Have fun!" "$work/output.txt" || fail "no success message"
  grep -q "Starting .*qzP2P.exe" "$work/output.txt" || fail "the downloader was not started"
  log=$work/server/logs/access.log
  for n in 1 2; do
    requests=$(grep "GET /patches/eneu/1.0.0.$n/patch-1.0.0.$n.sh " "$log" || true)
    [ -n "$requests" ] || fail "nothing fetched patch $n"
    if [ "$case" = p2p ]; then
      ! grep -qv "qzP2P web seed" <<<"$requests" || fail "patch $n came over HTTP, not from the web seed"
    else
      grep -q "GET /patches/eneu/1.0.0.$n/patch-1.0.0.$n.sh.torrent .* 404 " "$log" || fail "no torrent asked for"
      ! grep -q "qzP2P web seed" <<<"$requests" || fail "patch $n came over BitTorrent"
    fi
  done
  # The downloaders seed no longer than the launcher runs, and take their copies with them;
  # what an earlier run left went at the start.
  for _ in $(seq 50); do pgrep -f "$game/qzP2P.exe" >/dev/null || break; sleep 0.1; done
  ! pgrep -f "$game/qzP2P.exe" >/dev/null || fail "a downloader outlived the launcher"
  [ -z "$(ls -A "$game/Download/p2p" 2>/dev/null)" ] || fail "Download/p2p keeps $(ls "$game/Download/p2p")"
  ;;
file-limit)
  # The launcher lives on (no SIGXFSZ) and says why.
  [ "$(applied)" = 0 ] || fail "a patch was applied"
  [ -z "$(find "$game" -name '*.part*')" ] || fail "a partial file was left"
  grep -q "grows past the largest file this system allows" "$work/output.txt" || fail "the limit was not named"
  ;;
data-patch)
  # The program ran for 1.0.0.1; the launcher applied 1.0.0.2 itself and recorded it.
  [ "$(applied)" = 1 ] || fail "one patch program expected"
  grep -q "applyDataPatch: patch-1.0.0.2.data: applied: 3 files written, 1 removed" "$work/output.txt" \
    || fail "the data patch was not applied"
  trees=$work/server/trees/1.0.0.2
  for file in data/world.txt data/terrain.pak data/zones.txt; do
    cmp -s "$trees/$file" "$game/$file" || fail "$file is not as 1.0.0.2 has it"
  done
  [ ! -e "$game/data/zones-old.txt" ] || fail "the file 1.0.0.2 drops is still there"
  [ ! -e "$game/patch-1.0.0.2.data" ] && [ ! -e "$game/.clientupdate-stage" ] || fail "the patch or its stage stayed"
  unzip -p -P "$password" "$game/Update.inf" Version.ini | grep -q "Current_Version=1.0.0.2" \
    || fail "the version was not recorded"
  grep -q "Your game is up to date. Have fun!" "$work/output.txt" || fail "no success message"
  : > "$work/server/logs/access.log"
  run
  [ "$(patch_requests)" = 0 ] || fail "the second start fetched a patch again"
  ;;
data-patch-changed)
  grep -q "The patch patch-1.0.0.2.data was not applied: the game file data/terrain.pak is not the one it was made for" \
    "$work/output.txt" || fail "the player's change was not named"
  grep -q "world version 1.0.0.1" "$game/data/world.txt" || fail "the game is not at 1.0.0.1"
  [ "$(tail -c 6 "$game/data/terrain.pak")" = "modded" ] || fail "the player's file changed"
  [ -e "$game/data/zones-old.txt" ] && [ ! -e "$game/data/zones.txt" ] || fail "the patch changed files"
  [ ! -e "$game/.clientupdate-stage" ] || fail "a stage was left"
  ;;
failing-patch)
  [ "$(applied)" = 1 ] || fail "only the first patch applies"
  grep -q "1.0.0.1 -> 1.0.0.2 failed" "$game/patches.log" || fail "the second patch did not run"
  grep -q "could not be installed" "$work/output.txt" || fail "no message about the failed patch"
  grep -q "world version 1.0.0.1" "$game/data/world.txt" || fail "the game is not at 1.0.0.1"
  ;;
esac
echo "demo run ($case): passed"
