#!/usr/bin/env bash
# Installs what is missing, builds the launcher, prepares the demo game at version 1.0.0.0 with
# a local patch server (nginx on 127.0.0.1) and runs the launcher on it the way the game's own
# launcher does. With a display the launcher window shows the update; without one the demo
# skin runs it by itself and leaves pictures of the window in demo/game/screenshots/.
set -euo pipefail
cd "$(dirname "$0")"

bash scripts/install-deps.sh
cmake -S . -B build >/dev/null
targets="clientupdate skinpack updinf verlist"
# The web view helper, where WebKitGTK is installed: the news pages show in the window. The
# target list is read whole first: grep -q ending early under pipefail would fail the test.
build_targets=$(cmake --build build --target help)
if grep -q clientupdate-web <<<"$build_targets"; then
  targets="$targets clientupdate-web"
fi
# The P2P downloader, where libtorrent is installed: the patches come over BitTorrent, with the
# demo's nginx as web seed.
if grep -q qzP2P <<<"$build_targets"; then
  targets="$targets qzP2P"
fi
cmake --build build -j2 --target $targets

game=demo/game
server=build/demo-server
rm -rf "$game"
mkdir -p "$game"
cp -a demo/template/. "$game/"
cp build/clientupdate "$game/clientupdate"
if [ -x build/clientupdate-web ]; then cp build/clientupdate-web "$game/"; fi
p2p=0
if [ -x build/qzP2P.exe ]; then cp build/qzP2P.exe "$game/"; p2p=1; fi
# The demo's version list is signed with a throwaway key pair under build/demo-server/key.
# Its second patch is a data patch, made by verlist delta and applied by the launcher itself.
read -r port port2 < <(DEMO_SIGN=1 DEMO_DATA_PATCH=1 DEMO_P2P=$p2p scripts/demo-server.sh prepare "$game" "$server")
# The demo skin is written in UTF-8; the launcher reads UTF-16LE scripts from its encrypted
# skin archive, which skinpack makes.
rm -rf build/demo-skin
build/tools/skinpack convert demo/skin build/demo-skin >/dev/null
build/tools/skinpack pack build/demo-skin "$game/qzfile.res" >/dev/null

display=x11
if [ -z "${DISPLAY:-}" ] || [ "${CLIENTUPDATE_DISPLAY:-}" = "headless" ]; then
  display=headless
  # Without a display the skin updates and presses play by itself, and keeps pictures.
  mkdir -p "$game/skin"
  printf '\xff\xfe' > "$game/skin/self-test"
fi

nginx_pid=$(scripts/demo-server.sh start "$server" "$port" "$port2")
trap 'kill "$nginx_pid" 2>/dev/null || true' EXIT
echo "run.sh: patch server on http://127.0.0.1:$port/ and :$port2/"

code=$(sed -n 's/^CLIENTUPDATE_HANDOVER_CODE:STRING=//p' build/CMakeCache.txt)
code=${CLIENTUPDATE_HANDOVER_CODE:-$code}
# The demo patches record the version they install in the update archive.
password=$(sed -n 's/^CLIENTUPDATE_UPDATE_PASSWORD:STRING=//p' build/CMakeCache.txt)
export DEMO_UPDATE_PASSWORD=${CLIENTUPDATE_UPDATE_PASSWORD:-$password}
echo "run.sh: starting clientupdate in $game ($display)"
set +e
(cd "$game" && CLIENTUPDATE_DISPLAY=$display ./clientupdate "$code" "$@")
status=$?
set -e
sleep 0.5 # the client the launcher started at its end writes its line
echo "run.sh: clientupdate ended with exit code $status"
echo "run.sh: patch programs run (demo/game/patches.log):"
sed 's/^/    /' "$game/patches.log" 2>/dev/null || echo "    none"
echo "run.sh: $(cat "$game/data/world.txt")"
# The data patch is applied by the launcher itself, which records its version in Update.inf.
version=$(unzip -p -P "$DEMO_UPDATE_PASSWORD" "$game/Update.inf" Version.ini 2>/dev/null | sed -n 's/^Current_Version=//p' | tr -d '\r')
echo "run.sh: installed version (Update.inf): ${version:-unknown}"
if [ -d "$game/screenshots" ]; then
  echo "run.sh: pictures of the launcher window: $(ls "$game"/screenshots/*.png | tr '\n' ' ')"
fi
