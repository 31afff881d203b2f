#!/usr/bin/env bash
# cmake --install puts both programs and both manual pages under the
# prefix; cpack builds a .deb that holds them, depends on the C and C++
# runtime, and whose zanchk answers --help in an empty directory.
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cmake --install "$build" --prefix "$work/prefix" >/dev/null
for f in bin/zanchk bin/zanfb share/man/man1/zanchk.1 share/man/man1/zanfb.1; do
  [ -f "$work/prefix/$f" ] || fail "cmake --install did not put $f under the prefix"
done

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.out" 2>&1) ||
  { cat "$work/cpack.out"; fail "cpack -G DEB failed"; }
deb=$(ls "$work"/pkg/*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || fail "cpack made no .deb"
contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/zanchk ./usr/bin/zanfb ./usr/share/man/man1/zanchk.1 ./usr/share/man/man1/zanfb.1; do
  grep -q " $f\$" <<<"$contents" || { echo "$contents"; fail "$deb lacks $f"; }
done
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libstdc++6; do
  grep -q "$lib" <<<"$depends" || fail "Depends '$depends' lacks $lib"
done

dpkg-deb -x "$deb" "$work/root"
mkdir "$work/empty"
out=$(cd "$work/empty" && env -u V_HOME "$work/root/usr/bin/zanchk" --help)
grep -q "^USAGE: ZANCHK " <<<"$out" || fail "the packaged zanchk --help printed: $out"
[ -z "$(ls -A "$work/empty")" ] || fail "zanchk --help left files behind"
groff -ww -man -z "$work/root/usr/share/man/man1/zanchk.1" || fail "the packaged zanchk.1 does not format"
echo "package $(basename "$deb"): both programs and manual pages, Depends: $depends"
