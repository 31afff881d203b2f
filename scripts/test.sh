#!/usr/bin/env bash
# Builds everything and runs the whole test suite, then builds it again with
# AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/, optimised
# lightly to keep it quick) and runs the whole suite there too.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
BUILD_DIR=${BUILD_DIR:-build}
(cd "$BUILD_DIR" && ctest --output-on-failure -j"$(nproc)" </dev/null)
ASAN_DIR=${ASAN_BUILD_DIR:-build-asan}
source scripts/ccache.sh
cmake -S . -B "$ASAN_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 \
  -DZAN_SANITIZE=ON "${launcher[@]}" >/dev/null
cmake --build "$ASAN_DIR" -j"$(nproc)"
(cd "$ASAN_DIR" && ctest --output-on-failure -j"$(nproc)" </dev/null)
