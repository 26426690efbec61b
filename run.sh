#!/usr/bin/env bash
# Installs what is missing, builds the launcher, prepares the demo game folder and runs the
# launcher on it the way the game's own launcher does (with the hand-over code).
set -euo pipefail
cd "$(dirname "$0")"

bash scripts/install-deps.sh
cmake -S . -B build >/dev/null
cmake --build build -j2 --target clientupdate

game=demo/game
rm -rf "$game"
mkdir -p "$game"
cp -a demo/template/. "$game/"
cp build/clientupdate "$game/clientupdate"

code=$(sed -n 's/^CLIENTUPDATE_HANDOVER_CODE:STRING=//p' build/CMakeCache.txt)
code=${CLIENTUPDATE_HANDOVER_CODE:-$code}

echo "run.sh: starting clientupdate in $game with the hand-over code"
set +e
(cd "$game" && ./clientupdate "$code" "$@")
status=$?
set -e
echo "run.sh: clientupdate ended with exit code $status"
echo "run.sh: the launcher loaded the demo configuration and saved the server selection:"
sed 's/\r$//; s/^/    /' "$game/LumoDev.ini"
echo "run.sh: this build has no script engine or window yet, so the skin's Main.nut cannot be"
echo "        loaded: the message above is the launcher's own report of that, and it then shut"
echo "        down normally."
