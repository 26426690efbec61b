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
  (cd build-asan && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$PWD/../tests/lsan.supp:print_suppressions=0 \
    ctest --output-on-failure -j2)
fi

# The update engine's workers under ThreadSanitizer.
if [ "${CI:-}" = "true" ] || [ "${CLIENTUPDATE_TSAN:-}" = "1" ]; then
  cmake -S . -B build-tsan -DCLIENTUPDATE_WERROR=$werror -DCLIENTUPDATE_TSAN=ON \
    -DCLIENTUPDATE_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build-tsan -j2 --target update_tests launcher_tests
  (cd build-tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ctest --output-on-failure -j2 -R "^(TransferTest|Md5|PatchCheckTest|WorkersTest|FinishWorkers)\.")
fi

# A short run of every fuzzer over its seed corpus (clang with libFuzzer).
if [ "${CI:-}" = "true" ] || [ "${CLIENTUPDATE_FUZZ_SMOKE:-}" = "1" ]; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCLIENTUPDATE_FUZZ=ON -DCLIENTUPDATE_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build-fuzz -j2
  for fuzzer in build-fuzz/fuzz/fuzz_*; do
    name=$(basename "$fuzzer"); name=${name#fuzz_}
    corpus=$(mktemp -d)
    cp -r "fuzz/corpus/$name/." "$corpus/"
    if ! LSAN_OPTIONS=suppressions=$PWD/fuzz/lsan.supp "$fuzzer" -max_total_time=20 -max_len=4096 "$corpus" >"build-fuzz/$name.log" 2>&1; then
      tail -50 "build-fuzz/$name.log"
      echo "fuzzer $name failed"
      exit 1
    fi
    rm -rf "$corpus"
    echo "fuzzer $name: $(grep -o 'Done [0-9]* runs' "build-fuzz/$name.log")"
  done
fi
