#!/usr/bin/env bash
# A swarm of players on one machine. N real launchers (headless, the demo skin's self-test that
# stays open so that their P2P downloaders seed on), each with a game folder of its own, the
# real qzP2P.exe and a user id of its own (the launcher's and the downloader's locks are per
# user, as on players' own machines), start SPACING seconds apart on one patch of SIZE MiB. The
# patch is published with `verlist write --torrent`: opentracker is the tracker, nginx the web
# seed, and nginx's access log counts what the patch servers sent. Prints
#   p2p server bytes per player: R      (nginx's bytes for the patch / (N x its size))
#   p2p swarm players complete: K/N     (the patch passed the MD5 check and ran)
# and leaves nothing running. With --lsd: two players and no tracker; the web seed is gone once
# the first player is complete, and the second finds the first through local service discovery
#   p2p tracker-less players complete: K/N
# (where loopback carries no multicast it says so and prints nothing else). With --interop: an
# independent client (transmission-cli, which predates v2 torrents: the torrent is written with
# --v1-only) seeds the patch and one player, with the web seed gone,
# completes from it alone; then a second transmission-cli fetches the patch from that player:
#   p2p interop players complete: K/1
#   p2p interop transmission complete: K/1
#   bench/swarm.sh BUILD [--players N] [--size MIB] [--spacing SECONDS] [--lsd | --interop]
# Root only (user ids of their own through setpriv).
set -euo pipefail
arguments=("$@")
build=$(cd "$1" && pwd)
shift
players=8 size=128 spacing=2 lsd= interop=
while [ $# -gt 0 ]; do
  case "$1" in
  --players) players=$2; shift 2 ;;
  --size) size=$2; shift 2 ;;
  --spacing) spacing=$2; shift 2 ;;
  --lsd) lsd=1; players=2; shift ;;
  --interop) interop=1; players=1; shift ;;
  *) echo "usage: $0 BUILD [--players N] [--size MIB] [--spacing SECONDS] [--lsd | --interop]" >&2; exit 2 ;;
  esac
done
repo=$(cd "$(dirname "$0")/.." && pwd)
if [ "$(id -u)" != 0 ] || ! command -v setpriv >/dev/null; then
  echo "swarm: skipped, players need user ids of their own (root and setpriv)"
  exit 0
fi
if [ ! -x "$build/qzP2P.exe" ]; then
  echo "swarm: skipped, qzP2P.exe is not built (libtorrent-rasterbar missing)"
  exit 0
fi
if [ -n "$interop" ] && ! command -v transmission-cli >/dev/null; then
  echo "swarm: transmission-cli is not installed (scripts/install-deps.sh)" >&2
  exit 1
fi
if [ -z "$lsd" ] && ! command -v opentracker >/dev/null; then
  echo "swarm: opentracker is not installed (scripts/install-deps.sh)" >&2
  exit 1
fi

# Transmission takes no peer on 127.0.0.0/8 from a tracker, and keeps one connection per address
# (its own included, which the tracker names too). So the interop run is two machines: the
# players, nginx and the tracker in a network namespace of their own at 10.77.0.1, transmission
# in another at 10.77.0.2, joined by a veth pair (the machine's own network is left as it is).
host=127.0.0.1 peer_ns= on_peer_machine=()
if [ -n "$interop" ]; then
  if [ -z "${SWARM_NETNS:-}" ]; then
    command -v unshare >/dev/null && command -v nsenter >/dev/null &&
      exec unshare --net env SWARM_NETNS=1 bash "$0" "${arguments[@]}"
    echo "swarm: skipped, no network namespaces here (unshare, nsenter)"
    exit 0
  fi
  ip link set lo up
  unshare --net sleep 100000 &
  peer_ns=$!
  until [ "$(readlink "/proc/$peer_ns/ns/net")" != "$(readlink /proc/self/ns/net)" ]; do sleep 0.05; done
  on_peer_machine=(nsenter "--net=/proc/$peer_ns/ns/net")
  if ! { ip link add swarm0 type veth peer name swarm1 netns "$peer_ns" &&
    ip addr add 10.77.0.1/24 dev swarm0 && ip link set swarm0 up &&
    "${on_peer_machine[@]}" sh -c \
      'ip link set lo up && ip addr add 10.77.0.2/24 dev swarm1 && ip link set swarm1 up'; }; then
    kill "$peer_ns"
    echo "swarm: skipped, no veth pair between network namespaces here"
    exit 0
  fi
  host=10.77.0.1
fi
if [ -n "$lsd" ]; then
  # Local service discovery announces over multicast, which loopback often does not carry: the
  # run moves into a network namespace of its own whose loopback does (the machine's own
  # network is left as it is).
  if [ -n "${SWARM_NETNS:-}" ]; then
    ip link set lo up && ip link set lo multicast on && ip route add 239.0.0.0/8 dev lo || true
  elif ! ip -o link show lo 2>/dev/null | grep -q MULTICAST && command -v unshare >/dev/null; then
    exec unshare --net env SWARM_NETNS=1 bash "$0" "${arguments[@]}"
  fi
  if ! ip -o link show lo 2>/dev/null | grep -q MULTICAST; then
    echo "swarm: skipped, loopback carries no multicast here (local service discovery cannot work)"
    exit 0
  fi
fi

work=$(mktemp -d)
chmod 755 "$work"
pids=() nginx_pid= tracker_pid= transmission_pid=
first_uid=$((41000 + RANDOM % 1000 * 16))
cleanup() {
  for pid in ${pids[@]+"${pids[@]}"}; do kill "$pid" 2>/dev/null || true; done
  # The players' downloaders end with their launchers; whatever is left goes too.
  for i in $(seq "$players"); do pkill -KILL -u $((first_uid + i)) 2>/dev/null || true; done
  for pid in $nginx_pid $tracker_pid $transmission_pid $peer_ns; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  if [ -z "${SWARM_KEEP:-}" ]; then rm -rf "$work"; else echo "swarm: kept $work" >&2; fi
}
trap cleanup EXIT

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("",0)); print(s.getsockname()[1]); s.close()'
}

# The game as shipped, its server, and one patch of SIZE MiB: the demo's first patch program
# with data after its end.
template=$work/template
mkdir -p "$template"
cd "$repo"
read -r port port2 < <(TOOLS="$build/tools" DEMO_P2P=1 scripts/demo-server.sh prepare "$template" "$work/server")
patches=$work/server/www/patches/eneu
patch=$patches/1.0.0.1/patch-1.0.0.1.sh
head -c $((size * 1048576)) /dev/urandom >> "$patch"
rm -f "$patches"/*/*.torrent "$work"/server/www/patches/de/*/*.torrent
tracker=()
if [ -z "$lsd" ]; then
  tracker_port=$(free_port)
  tracker=(--tracker "http://$host:$tracker_port/announce")
fi
"$build/tools/verlist" write "$patches" "$template/Download/Version.txt" \
  1.0.0.0:1.0.0.1/patch-1.0.0.1.sh:1.0.0.1 --torrent \
  --web-seed "http://127.0.0.1:$port/patches/eneu" ${tracker[@]+"${tracker[@]}"} \
  ${interop:+--v1-only} >/dev/null
# Players on one machine: no DHT or port mapping; local service discovery only for --lsd.
printf '[P2P]\r\nDHT=0\r\nLSD=%s\r\nUPnP=0\r\nNATPMP=0\r\n' "${lsd:-0}" > "$work/p2p.ini"
sed -i '/^\[P2P\]/,$d' "$template/LumoDev.ini"
cat "$work/p2p.ini" >> "$template/LumoDev.ini"
"$build/tools/skinpack" convert demo/skin "$work/skin" >/dev/null
"$build/tools/skinpack" pack "$work/skin" "$template/qzfile.res" >/dev/null
mkdir -p "$template/skin"
printf '\xff\xfe' > "$template/skin/self-test-stay"
cp "$build/clientupdate" "$build/qzP2P.exe" "$template/"

nginx_pid=$(scripts/demo-server.sh start "$work/server" "$port" "$port2")
if [ -z "$lsd" ]; then
  # Debian's opentracker serves only the torrents on its list: the v1 info hash and the
  # truncated v2 one of the hybrid torrent (its root is where it is confined, hence /whitelist).
  mkdir -p "$work/tracker"
  python3 - "$patch.torrent" > "$work/tracker/whitelist" <<'PY'
import hashlib, sys
def skip(b, i):  # one bencoded value from i; where it ends
    c = b[i:i + 1]
    if c == b"i":
        return b.index(b"e", i) + 1
    if c in (b"l", b"d"):
        i += 1
        while b[i:i + 1] != b"e":
            i = skip(b, i)
        return i + 1
    colon = b.index(b":", i)
    return colon + 1 + int(b[i:colon])
b = open(sys.argv[1], "rb").read()
i = 1
while b[i:i + 1] != b"e":
    key_end = skip(b, i)
    value_end = skip(b, key_end)
    if b[b.index(b":", i) + 1:key_end] == b"info":
        print(hashlib.sha1(b[key_end:value_end]).hexdigest())
        print(hashlib.sha256(b[key_end:value_end]).hexdigest()[:40])
    i = value_end
PY
  opentracker -i "$host" -p "$tracker_port" -P "$tracker_port" -d "$work/tracker" -u nobody \
    -w /whitelist >"$work/tracker.log" 2>&1 &
  tracker_pid=$!
  for _ in $(seq 50); do (exec 3<>"/dev/tcp/$host/$tracker_port") 2>/dev/null && break; sleep 0.1; done
fi

code=$(sed -n 's/^CLIENTUPDATE_HANDOVER_CODE:STRING=//p' "$build/CMakeCache.txt")
password=$(sed -n 's/^CLIENTUPDATE_UPDATE_PASSWORD:STRING=//p' "$build/CMakeCache.txt")
start_player() {
  local i=$1 game=$work/player$1 uid=$((first_uid + $1))
  cp -a "$template" "$game"
  chown -R "$uid:$uid" "$game"
  (cd "$game" && exec setpriv --reuid="$uid" --regid="$uid" --clear-groups \
    env HOME="$game" DEMO_UPDATE_PASSWORD="$password" CLIENTUPDATE_DISPLAY=headless ${SWARM_VERBOSE:+CLIENTUPDATE_TRACE=1} \
    timeout 600 ./clientupdate "$code" >"$game/output.txt" 2>&1) &
  pids+=($!)
}
complete() { grep -q "patch 1.0.0.0 -> 1.0.0.1 applied" "$work/player$1/patches.log" 2>/dev/null; }
ended() { grep -q "demo skin: update ended" "$work/player$1/output.txt" 2>/dev/null || ! kill -0 "${pids[$(($1 - 1))]}" 2>/dev/null; }
wait_for() { # player, seconds
  local until=$((SECONDS + $2))
  while [ $SECONDS -lt $until ] && ! ended "$1"; do sleep 0.2; done
}

# transmission-cli on the torrent that verlist made, in FOLDER (with the patch there: a seed).
start_transmission() {
  mkdir -p "$1/config"
  [ -z "${SWARM_VERBOSE:-}" ] || echo '{ "message-level": 3 }' > "$1/config/settings.json"
  ${on_peer_machine[@]+"${on_peer_machine[@]}"} transmission-cli -g "$1/config" -w "$1" \
    -p "$(free_port)" -M -U -D "$patch.torrent" \
    >"$1/output.txt" 2>&1 &
  transmission_pid=$!
}
same_as_patch() { [ -f "$1" ] && cmp -s "$1" "$work/patch-copy"; }

if [ -n "$interop" ]; then
  cp "$patch" "$work/patch-copy"
  mkdir -p "$work/seed"
  cp "$patch" "$work/seed/"
  start_transmission "$work/seed"
  sleep 2 # it checks its copy and announces
  rm -f "$patch" "$work"/server/www/patches/de/1.0.0.1/patch-1.0.0.1.sh
  start_player 1
  wait_for 1 120
  kill "$transmission_pid" 2>/dev/null || true
  wait "$transmission_pid" 2>/dev/null || true
  # The roles reversed: the player (seeding on) is the only source of a fresh client.
  received=0
  if complete 1; then
    start_transmission "$work/fetch"
    until=$((SECONDS + 120))
    while [ $SECONDS -lt $until ] && ! same_as_patch "$work/fetch/patch-1.0.0.1.sh"; do sleep 0.5; done
    if same_as_patch "$work/fetch/patch-1.0.0.1.sh"; then received=1; fi
  fi
elif [ -n "$lsd" ]; then
  start_player 1
  wait_for 1 120
  # The web seed is gone: the second player has only the first one to fetch from.
  rm -f "$patch" "$work"/server/www/patches/de/1.0.0.1/patch-1.0.0.1.sh
  start_player 2
  wait_for 2 120
else
  for i in $(seq "$players"); do
    start_player "$i"
    [ "$i" = "$players" ] || sleep "$spacing"
  done
  for i in $(seq "$players"); do wait_for "$i" $((120 + players * spacing)); done
fi

done_count=0
for i in $(seq "$players"); do if complete "$i"; then done_count=$((done_count + 1)); fi; done
if [ -n "$interop" ]; then
  echo "p2p interop players complete: $done_count/1"
  echo "p2p interop transmission complete: $received/1"
elif [ -n "$lsd" ]; then
  echo "p2p tracker-less players complete: $done_count/$players"
else
  # nginx's combined log: the body bytes are the tenth field.
  sent=$(awk '$7 ~ /^\/patches\/[a-z]+\/1\.0\.0\.1\/patch-1\.0\.0\.1\.sh$/ { s += $10 } END { print s + 0 }' \
    "$work/server/logs/access.log")
  bytes=$(stat -c %s "$patch")
  python3 -c "import sys; print('p2p server bytes per player: %.3f' % (int(sys.argv[1]) / (int(sys.argv[2]) * int(sys.argv[3]))))" \
    "$sent" "$players" "$bytes"
  echo "p2p swarm players complete: $done_count/$players"
fi
if [ -n "${SWARM_VERBOSE:-}" ] || [ "$done_count" != "$players" ]; then
  for i in $(seq "$players"); do
    complete "$i" && continue
    echo "--- player $i (incomplete):" >&2
    tail -n 15 "$work/player$i/output.txt" >&2 2>/dev/null || true
  done
fi
