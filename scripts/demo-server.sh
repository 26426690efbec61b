#!/usr/bin/env bash
# Prepares the demo game folder and its patch server: the game at version 1.0.0.0, two patches
# (small shell programs that change a file of the game and leave a line in its log) with their
# version list, the operator's pages, and an nginx on 127.0.0.1 serving them from two free ports.
#   scripts/demo-server.sh prepare GAME SERVERROOT   (prints the two ports)
#   scripts/demo-server.sh start SERVERROOT PORT PORT2   (prints nginx's pid)
# For tests, prepare also takes DEMO_FAULT: "server1-down" (the first server's port is one
# nobody serves), "bad-digest" (the first patch's digest in the version list is wrong),
# "failing-patch" (the second patch program fails) or "hanging-patch" (the first patch program
# leaves "patch-started" in the game folder and waits for a file "release" there),
# "lingering-patch" (the first patch program leaves a process behind that holds what it
# inherited for 45 s and records its pid in "lingering.pid"), and
# DEMO_SERVER1_PORT: the first server's port, for a server of the test's own. DEMO_SIGN=1
# signs the version list with a key pair made once in SERVERROOT-key and copied to
# SERVERROOT/key (minisign).
# DEMO_P2P=1 publishes a torrent beside each patch (both servers as web seeds) for qzP2P.exe.
# DEMO_DATA_PATCH=1 makes the second patch a data patch (verlist delta) that the launcher applies;
# DEMO_DATA_FILES=N adds N files of 64 KiB that it changes.
set -euo pipefail

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

# A patch program of more than 10 KiB (smaller files count as error pages): it records the
# version it installs in the game's data file, in the version file of the update archive (a
# real patch updates its installation's version itself) and in its log.
write_patch() {
  local file=$1 from=$2 to=$3 status=${4:-0} hang=${5:-} linger=${6:-}
  {
    echo '#!/bin/sh'
    echo "# Demo patch from $from to $to."
    echo 'cd "$(dirname "$0")" || exit 1'
    if [ -n "$hang" ]; then echo 'touch patch-started; while [ ! -e release ]; do sleep 0.1; done'; fi
    if [ -n "$linger" ]; then echo '(sleep 45 >/dev/null 2>&1 & echo $! > lingering.pid)'; fi
    if [ "$status" != 0 ]; then echo "echo \"patch $from -> $to failed\" >> patches.log; exit $status"; fi
    echo "echo \"world version $to\" > data/world.txt"
    echo "printf '[BOOT]\\r\\nCurrent_Version=$to\\r\\n' > Version.ini"
    echo "zip -q -P \"\$DEMO_UPDATE_PASSWORD\" Update.inf Version.ini || exit 1"
    echo 'rm -f Version.ini'
    echo "echo \"patch $from -> $to applied at \$(date '+%H:%M:%S')\" >> patches.log"
    echo 'exit 0'
    echo '# The patch data (not read by the demo):'
    head -c 12000 /dev/urandom | base64 -w 76 | sed 's/^/# /'
  } > "$file"
  chmod +x "$file"
}

# The game's data as two versions: the world file and a terrain pack of 3 MiB. 1.0.0.2 changes
# a few bytes in the middle of the pack, adds a file and drops one, so its data patch holds a
# delta, an add and a delete. The pack's bytes are made by a fixed generator: the same at every
# run, and not compressible.
write_data_trees() {
  local trees=$1
  python3 - "$trees" <<'PY'
import hashlib, os, sys
root = sys.argv[1]
def block(seed, size):
    out, counter = bytearray(), 0
    while len(out) < size:
        out += hashlib.sha256(b"%s:%d" % (seed, counter)).digest()
        counter += 1
    return bytes(out[:size])
pack = block(b"terrain", 3 << 20)
changed = pack[:1500000] + b"northern zone" * 8 + pack[1500104:]
old = {"data/world.txt": b"world version 1.0.0.1\n", "data/terrain.pak": pack,
       "data/zones-old.txt": b"zones 1 2 3\n"}
new = {"data/world.txt": b"world version 1.0.0.2\n", "data/terrain.pak": changed,
       "data/zones.txt": b"zones 1 2 3 4 (north)\n"}
# DEMO_DATA_FILES more files of 64 KiB that 1.0.0.2 changes: a patch that takes a while.
for n in range(int(os.environ.get("DEMO_DATA_FILES", "0"))):
    tile = block(b"tile%d" % n, 64 << 10)
    old["data/tiles/%d.tile" % n] = tile
    new["data/tiles/%d.tile" % n] = tile[:1000] + b"north" + tile[1005:]
for version, files in (("1.0.0.1", old), ("1.0.0.2", new)):
    for name, data in files.items():
        path = os.path.join(root, version, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        open(path, "wb").write(data)
PY
}

case "$1" in
prepare)
  game=$2 root=$3 tools=${TOOLS:-build/tools}
  port=$(free_port); port2=$(free_port)
  fault=${DEMO_FAULT:-}
  served=$port
  if [ "$fault" = server1-down ]; then served=$(free_port); fi
  served=${DEMO_SERVER1_PORT:-$served}
  rm -rf "$root"; mkdir -p "$root/www/patches/eneu" "$root/www/patches/de" "$root/www/de" "$root/logs" "$root/temp"
  # The update archive's files with the server's ports and the game's version.
  inf=$root/update-inf
  cp -a demo/update-inf "$inf"
  sed -i "s/:8080/:$served/g; s/=8080/=$served/; s/:8081/:$port2/g; s/=8081/=$port2/" "$inf"/Update_*.ini
  # The pages stay on the first server's real port.
  sed -i "s|^\(Browser[A-Za-z]*=http://127.0.0.1:\)$served|\1$port|" "$inf"/Update_*.ini
  printf '[BOOT]\r\nCurrent_Version=1.0.0.0\r\n' > "$inf/Version.ini"
  "$tools/updinf" build "$inf" "$game/Update.inf" >/dev/null
  # Two patches for each country, and the version list the game's launcher would fetch.
  # The same patches for both countries: one version list fits both.
  patches=$root/www/patches
  mkdir -p "$patches/eneu/1.0.0.1" "$patches/eneu/1.0.0.2"
  hang= linger=
  if [ "$fault" = hanging-patch ]; then hang=1; fi
  if [ "$fault" = lingering-patch ]; then linger=1; fi
  write_patch "$patches/eneu/1.0.0.1/patch-1.0.0.1.sh" 1.0.0.0 1.0.0.1 0 "$hang" "$linger"
  status=0
  if [ "$fault" = failing-patch ]; then status=3; fi
  second=1.0.0.2/patch-1.0.0.2.sh
  mkdir -p "$game/Download" "$game/data"
  if [ "${DEMO_DATA_PATCH:-}" = 1 ] && [ "$status" = 0 ]; then
    # The second patch as a data patch, made by verlist from the game's files at both versions;
    # the game ships the pack (and the file 1.0.0.2 drops) as 1.0.0.1 has them.
    write_data_trees "$root/trees"
    second=1.0.0.2/patch-1.0.0.2.data
    "$tools/verlist" delta "$root/trees/1.0.0.1" "$root/trees/1.0.0.2" "$patches/eneu/$second" \
      --from 1.0.0.1 --to 1.0.0.2 --level 9 >/dev/null
    cp -a "$root/trees/1.0.0.1/data/." "$game/data/"
  else
    write_patch "$patches/eneu/$second" 1.0.0.1 1.0.0.2 "$status"
  fi
  cp -a "$patches/eneu/." "$patches/de/"
  echo "world version 1.0.0.0" > "$game/data/world.txt"
  torrents=()
  if [ "${DEMO_P2P:-}" = 1 ]; then
    torrents=(--torrent --web-seed "http://127.0.0.1:$served/patches/eneu" --web-seed "http://127.0.0.1:$port2/patches/eneu")
  fi
  "$tools/verlist" write "$root/www/patches/eneu" "$game/Download/Version.txt" \
    1.0.0.0:1.0.0.1/patch-1.0.0.1.sh:1.0.0.1 "1.0.0.1:$second:1.0.0.2" \
    ${torrents[@]+"${torrents[@]}"} >/dev/null
  if [ "${DEMO_P2P:-}" = 1 ]; then
    for t in "$root"/www/patches/eneu/*/*.torrent; do
      mkdir -p "$root/www/patches/de/$(basename "$(dirname "$t")")"
      cp "$t" "$root/www/patches/de/$(basename "$(dirname "$t")")/"
    done
    # The demo's players are alone on this machine: no DHT, no multicast, no port mapping.
    printf '[P2P]\r\nDHT=0\r\nLSD=0\r\nUPnP=0\r\nNATPMP=0\r\n' >> "$game/LumoDev.ini"
  fi
  if [ "$fault" = bad-digest ]; then
    sed -i '0,/^MD5=/s/^MD5=.*/MD5=00000000000000000000000000000000/' "$game/Download/Version.txt"
  fi
  if [ "${DEMO_SIGN:-}" = 1 ]; then
    # The game ships the public key in its folder; the list is signed for 30 days. The key
    # pair is made once, beside SERVERROOT, and kept: a game that accepted a signed list pins
    # its key (also outside the game folder), so a new key at every run would be refused.
    keys=$(dirname "$root")/$(basename "$root")-key
    if [ ! -s "$keys/Version.key" ] || [ ! -s "$keys/Version.pub" ]; then
      mkdir -p "$keys"
      minisign -G -W -f -p "$keys/Version.pub" -s "$keys/Version.key" >/dev/null
    fi
    mkdir -p "$root/key"
    cp "$keys/Version.pub" "$keys/Version.key" "$root/key/"
    cp "$root/key/Version.pub" "$game/Version.pub"
    "$tools/verlist" sign "$game/Download/Version.txt" --key "$root/key/Version.key" \
      --list-version 1 --expires "$(date -u -d '+30 days' +%Y-%m-%dT%H:%M:%SZ)" >/dev/null
  fi
  # The operator's pages.
  for page in "$root/www/news.html" "$root/www/de/news.html"; do
    cat > "$page" <<'HTML'
<!DOCTYPE html><html><head><meta charset="utf-8"><title>Sarnovar news</title>
<style>body{margin:0;font-family:sans-serif;background:#eef2f8;color:#223}
.head{background:#2a5da8;color:#fff;padding:10px 14px;font-size:18px}
.item{padding:8px 14px}</style></head><body>
<div class="head">Sarnovar news</div>
<div class="item"><b>Patch 1.0.0.2</b> brings the northern server zone and faster loading.</div>
<div class="item"><b>Weekend event:</b> double experience on every server.</div>
</body></html>
HTML
  done
  cp "$root/www/news.html" "$root/www/top.html"
  cp "$root/www/de/news.html" "$root/www/de/top.html"
  echo "$port $port2"
  ;;
start)
  root=$2 port=$3 port2=$4
  root=$(cd "$root" && pwd)
  cat > "$root/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
pid $root/nginx.pid;
error_log $root/logs/error.log warn;
events { worker_connections 64; }
http {
    access_log $root/logs/access.log;
    client_body_temp_path $root/temp/body;
    proxy_temp_path $root/temp/proxy;
    fastcgi_temp_path $root/temp/fastcgi;
    uwsgi_temp_path $root/temp/uwsgi;
    scgi_temp_path $root/temp/scgi;
    types { text/html html; }
    default_type application/octet-stream;
    server { listen 127.0.0.1:$port; root $root/www; }
    server { listen 127.0.0.1:$port2; root $root/www; }
}
CONF
  /usr/sbin/nginx -p "$root/" -c "$root/nginx.conf" -e "$root/logs/error.log" \
    </dev/null >"$root/logs/nginx.out" 2>&1 &
  pid=$!
  # Wait until it answers.
  for _ in $(seq 50); do
    if curl -sf "http://127.0.0.1:$port/news.html" >/dev/null 2>&1; then break; fi
    sleep 0.1
  done
  echo "$pid"
  ;;
*)
  echo "usage: $0 prepare GAME SERVERROOT | start SERVERROOT PORT PORT2" >&2
  exit 2
  ;;
esac
