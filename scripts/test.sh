#!/usr/bin/env bash
# Builds the tree if needed and runs every test with CTest.
#   VELKOR_SANITIZE=1 ./scripts/test.sh   runs the suite in a separate build
#                                         with AddressSanitizer and UBSan.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

if [ "${VELKOR_SANITIZE:-0}" = 1 ]; then
  build_dir=${VELKOR_BUILD_DIR:-$root/build-sanitize}
  config=(-DCMAKE_BUILD_TYPE=Debug -DVELKOR_SANITIZE=ON -DVELKOR_BUILD_BENCH=OFF)
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
else
  build_dir=${VELKOR_BUILD_DIR:-$root/build}
  config=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
fi

if [ ! -f "$build_dir/build.ninja" ]; then
  cmake -S "$root" -B "$build_dir" -G Ninja -DVELKOR_WERROR=ON "${config[@]}" >/dev/null
fi
if ! out=$(cmake --build "$build_dir" 2>&1); then
  printf '%s\n' "$out" >&2
  echo "test: build failed" >&2
  exit 1
fi
ctest --test-dir "$build_dir" --output-on-failure -j "$jobs" --timeout 600
