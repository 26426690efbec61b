#!/usr/bin/env bash
# Installs every Debian package that the build, the tests, the benchmarks and the demo need.
# Idempotent: packages already present are not asked for again, and the package lists are
# refreshed at most once per run.
set -euo pipefail

packages=(
  # build
  build-essential cmake pkg-config clang libclang-rt-14-dev
  # base and configuration
  libsimpleini-dev
  # resources, update engine
  libzip-dev zlib1g-dev libpng-dev libjpeg-dev libpixman-1-dev libcurl4-openssl-dev libssl-dev
  # the X11 back-end and its tests under Xvfb
  libx11-dev libxext-dev libxtst-dev libxrandr-dev xvfb xauth openbox
  # xrdb: the HiDPI tests load Xft.dpi into the X resources as a desktop does
  x11-xserver-utils
  # the web view helper
  libwebkit2gtk-4.1-dev
  # desktop notifications over D-Bus (GDBus), and a session bus for their tests
  libglib2.0-dev dbus-daemon
  # the P2P downloader qzP2P.exe (BitTorrent)
  libtorrent-rasterbar-dev
  # the P2P swarm: a tracker, and an independent BitTorrent client to speak with
  opentracker transmission-cli
  # text: FreeType, fontconfig, DejaVu and the Tahoma-metric font of fonts-wine
  libfreetype-dev libfontconfig-dev fonts-dejavu-core fonts-wine
  # data patches: zstd deltas, suffix arrays for the byte-wise diff of executables
  libzstd-dev zstd libdivsufsort-dev
  # signed version lists: operators sign with minisign (verlist sign), tests make real signatures
  minisign
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev lua5.4 zip unzip python3 bc nginx-light curl
  # the data patch benchmark compares with bsdiff
  bsdiff
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
