#!/usr/bin/env bash
# Installs what is missing, builds everything with -j2 and runs every test through CTest.
# CI=true adds warnings as errors and the AddressSanitizer/UBSan build of the tests.
set -euo pipefail
cd "$(dirname "$0")"

bash scripts/install-deps.sh

werror=OFF
if [ "${CI:-}" = "true" ]; then werror=ON; fi

cmake -S . -B build -DCLIENTUPDATE_WERROR=$werror >/dev/null
cmake --build build -j2
(cd build && ctest --output-on-failure -j2)

if [ "${CI:-}" = "true" ] || [ "${CLIENTUPDATE_SANITIZE:-}" = "1" ]; then
  cmake -S . -B build-asan -DCLIENTUPDATE_WERROR=$werror -DCLIENTUPDATE_SANITIZE=ON \
    -DCLIENTUPDATE_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug >/dev/null
  cmake --build build-asan -j2
  (cd build-asan && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j2)
fi
