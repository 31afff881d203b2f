#!/usr/bin/env bash
# Makes the Debian package: builds only the two programs and their
# compressed manual pages (the release build's flags, in build/ or
# $BUILD_DIR; no tests or benchmarks), then packs them with cpack.
# Prints the path of the .deb it made.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh zanchk zanfb zan_compressed_docs >&2
BUILD_DIR=${BUILD_DIR:-build}
(cd "$BUILD_DIR" && cpack -G DEB >&2)
ls -t "$BUILD_DIR"/zanchk_*.deb | head -1
