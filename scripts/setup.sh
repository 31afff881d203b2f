#!/usr/bin/env bash
# Installs the Debian packages the build needs, when they are missing:
# compilers and libraries, groff-base (the suite formats the manual pages),
# dpkg-dev and file (cpack finds the package's dependencies with them),
# libarchive-dev and unzip (FILE_ID.DIZ), zlib1g-dev (the test archives),
# ccache (rebuilds reuse the compiler cache), and lintian where the
# distribution has it (the package test runs it on the .deb).
set -euo pipefail
need=()
for pkg in cmake g++ make libgtest-dev nlohmann-json3-dev groff-base dpkg-dev file libarchive-dev zlib1g-dev unzip \
  ccache; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
# lintian only when apt knows it (not every distribution carries it).
if ! dpkg -s lintian >/dev/null 2>&1 && apt-cache show lintian >/dev/null 2>&1; then need+=(lintian); fi
if [ ${#need[@]} -gt 0 ]; then
  echo "Installing: ${need[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}" </dev/null
fi
