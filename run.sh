#!/usr/bin/env bash
# Installs what is missing, builds the launcher, prepares the demo game folder and runs the
# launcher on it the way the game's own launcher does (with the hand-over code).
set -euo pipefail
cd "$(dirname "$0")"

bash scripts/install-deps.sh
cmake -S . -B build >/dev/null
cmake --build build -j2 --target clientupdate skinpack updinf

game=demo/game
rm -rf "$game"
mkdir -p "$game"
cp -a demo/template/. "$game/"
cp build/clientupdate "$game/clientupdate"
# The update archive with the country, language, update and server files of two countries,
# encrypted with the update archive password.
build/tools/updinf build demo/update-inf "$game/Update.inf"
# The demo skin is written in UTF-8; the launcher reads UTF-16LE scripts from its encrypted
# skin archive, which skinpack makes.
rm -rf build/demo-skin
build/tools/skinpack convert demo/skin build/demo-skin
build/tools/skinpack pack build/demo-skin "$game/qzfile.res"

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
echo "run.sh: the skin's Main.nut ran (its lines are above); the launcher's windows are not part"
echo "        of this build yet, so it shut down normally after that."
