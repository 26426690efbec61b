#!/usr/bin/env bash
# Data patches against the tools operators know, on real pairs of builds that nobody here wrote:
# two versions of Debian's libssl3 (its libcrypto) and of firefox-esr, fetched from the archive
# with apt-get download into build/bench-cache/data-patch (kept there for later runs).
#   bench/data-patch-bench.sh BUILD_DIR
# Prints, each a ratio of ours to theirs (lower is better):
#   data patch / bsdiff (libcrypto): R            our patch's size against bsdiff's
#   data patch / zstd patch-from (firefox tree): R our patch against zstd -19 --long=31
#                                                  --patch-from per changed file, -19 per added
#   data patch apply / zstd cli: R                 applying ours (checks, staging and commit
#                                                  included) against zstd -d --patch-from
#   data patch apply peak private MiB: N           the applier's largest anonymous memory
set -euo pipefail
build=$(cd "$1" && pwd)
verlist=$build/tools/verlist
cache=$build/bench-cache/data-patch
mkdir -p "$cache"
ssl_old=3.0.20-1~deb12u2 ssl_new=3.0.22-1~deb12u2
fx_old=140.12.0esr-1~deb12u1 fx_new=153.9.0esr-1~deb12u1

# The package NAME at VERSION, extracted; its folder, or nothing when it cannot be had.
fetch() {
  local dir=$cache/$1-$2
  if [ ! -d "$dir" ]; then
    (cd "$cache" && apt-get download "$1=$2" >/dev/null 2>&1) || return 1
    rm -rf "$dir.tmp"
    dpkg-deb -x "$cache/$1_$2_"*.deb "$dir.tmp" && mv "$dir.tmp" "$dir"
    rm -f "$cache/$1_$2_"*.deb
  fi
  echo "$dir"
}

# Runs a command, printing its seconds and its peak anonymous memory in KiB.
measure() {
  python3 - "$@" <<'PY'
import subprocess, sys, time
started = time.monotonic()
child = subprocess.Popen(sys.argv[1:], stdout=subprocess.DEVNULL)
peak = 0
while child.poll() is None:
    try:
        with open("/proc/%d/status" % child.pid) as status:
            for line in status:
                if line.startswith("RssAnon:"):
                    peak = max(peak, int(line.split()[1]))
    except OSError:
        pass
    time.sleep(0.005)
if child.returncode != 0:
    sys.exit("failed: %s" % " ".join(sys.argv[1:]))
print("%.3f %d" % (time.monotonic() - started, peak))
PY
}
ratio() { python3 -c "import sys; print('%.2f' % (float(sys.argv[1]) / float(sys.argv[2])))" "$1" "$2"; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# libcrypto against bsdiff.
if old=$(fetch libssl3 "$ssl_old") && new=$(fetch libssl3 "$ssl_new") && command -v bsdiff >/dev/null; then
  lib=usr/lib/x86_64-linux-gnu/libcrypto.so.3
  mkdir -p "$work/ssl/old" "$work/ssl/new"
  cp "$old/$lib" "$work/ssl/old/"; cp "$new/$lib" "$work/ssl/new/"
  "$verlist" delta "$work/ssl/old" "$work/ssl/new" "$work/ssl.cudp" --from "$ssl_old" --to "$ssl_new" >/dev/null
  bsdiff "$work/ssl/old/libcrypto.so.3" "$work/ssl/new/libcrypto.so.3" "$work/ssl.bsdiff"
  echo "libcrypto $ssl_old -> $ssl_new: ours $(stat -c %s "$work/ssl.cudp") bytes, bsdiff $(stat -c %s "$work/ssl.bsdiff") bytes"
  echo "data patch / bsdiff (libcrypto): $(ratio "$(stat -c %s "$work/ssl.cudp")" "$(stat -c %s "$work/ssl.bsdiff")")"
else
  echo "data patch / bsdiff (libcrypto): skipped (libssl3 $ssl_old and $ssl_new or bsdiff cannot be had here)"
fi

if ! old=$(fetch firefox-esr "$fx_old") || ! new=$(fetch firefox-esr "$fx_new"); then
  echo "data patch / zstd patch-from (firefox tree): skipped (firefox-esr $fx_old and $fx_new cannot be had here)"
  exit 0
fi
old=$old/usr/lib/firefox-esr new=$new/usr/lib/firefox-esr
started=$(date +%s.%N)
"$verlist" delta "$old" "$new" "$work/fx.cudp" --from "$fx_old" --to "$fx_new" 2>/dev/null
made=$(python3 -c "import sys,time; print('%.1f' % (time.time() - float(sys.argv[1])))" "$started")
# zstd's own delta per file: changed files against their old version, added ones alone. Both
# cores, one file each, as ours uses them.
(cd "$new" && find . -type f | sed 's|^\./||') > "$work/files"
mkdir -p "$work/z"
while read -r path; do
  flat=$(echo "$path" | tr / _)
  if [ -f "$old/$path" ] && [ ! -L "$old/$path" ]; then
    cmp -s "$old/$path" "$new/$path" && continue
    echo "delta $path $flat"
  else
    echo "add $path $flat"
  fi
done < "$work/files" > "$work/plan"
export old new work
xargs -P 2 -L 1 sh -c 'if [ "$0" = delta ]; then zstd -q -19 --long=31 --patch-from="$old/$1" "$new/$1" -o "$work/z/$2"; else zstd -q -19 "$new/$1" -o "$work/z/$2"; fi' < "$work/plan" 2>/dev/null
ours=$(stat -c %s "$work/fx.cudp")
theirs=$(du -cb "$work"/z/* | tail -1 | cut -f1)
echo "firefox-esr $fx_old -> $fx_new: $(wc -l < "$work/plan") files changed or added; ours $ours bytes (made in $made s), zstd $theirs bytes"
echo "data patch / zstd patch-from (firefox tree): $(ratio "$ours" "$theirs")"

# Applying: ours on a copy of the old tree (the copy not timed), theirs file by file.
cp -a "$old" "$work/game"
read -r ours_s peak_kib < <(measure "$verlist" delta --apply "$work/game" "$work/fx.cudp")
# (Links are not carried by data patches: the old tree's stay as they were.)
diff -r --no-dereference "$work/game" "$new" >/dev/null || { echo "the applied tree differs from the new one"; exit 1; }
mkdir -p "$work/out"
started=$(date +%s.%N)
while read -r kind path flat; do
  if [ "$kind" = delta ]; then
    zstd -q -d --long=31 --patch-from="$old/$path" "$work/z/$flat" -o "$work/out/$flat"
  else
    zstd -q -d "$work/z/$flat" -o "$work/out/$flat"
  fi
done < "$work/plan"
sync
theirs_s=$(python3 -c "import sys,time; print('%.3f' % (time.time() - float(sys.argv[1])))" "$started")
echo "firefox-esr apply: ours $ours_s s, zstd $theirs_s s"
echo "data patch apply / zstd cli: $(ratio "$ours_s" "$theirs_s")"
echo "data patch apply peak private MiB: $(( (peak_kib + 1023) / 1024 ))"
