#!/usr/bin/env bash
# cmake --install puts both programs, both manual pages (gzipped) and the
# documentation under the prefix; cpack builds a .deb that holds them,
# depends on the C and C++ runtime, passes Debian's checks (lintian when it
# is installed; the same points are checked with dpkg-deb in any case), and
# whose zanchk answers --help in an empty directory.
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# DESTDIR: the files under /etc go below it too, never into the host's /etc.
DESTDIR="$work/dest" cmake --install "$build" --prefix /usr >/dev/null
docs="usr/share/doc/zanchk/README.md usr/share/doc/zanchk/docs/options.md usr/share/doc/zanchk/copyright usr/share/doc/zanchk/changelog.Debian.gz"
nightly="usr/lib/systemd/system/zanchk@.service usr/lib/systemd/system/zanchk@.timer etc/logrotate.d/zanchk
  usr/lib/systemd/system-generators/zanchk-generator
  etc/zanchk/example.conf usr/share/man/man5/zanchk.conf.5.gz"
for f in usr/bin/zanchk usr/bin/zanfb usr/share/man/man1/zanchk.1.gz usr/share/man/man1/zanfb.1.gz $docs $nightly; do
  [ -f "$work/dest/$f" ] || fail "cmake --install did not put $f under DESTDIR"
done

# scripts/package.sh, as the README gives it, builds the two programs and
# their pages only (in a fresh configuration its build plan compiles no
# test or benchmark) and makes the package from them.
src=$(cd "$(dirname "$0")/../.." && pwd)
cmake -S "$src" -B "$work/fresh" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=$(sed -n 's/^bash scripts\/build.sh \(.*\) >&2$/\1/p' "$src/scripts/package.sh")
[ -n "$targets" ] || fail "scripts/package.sh names no build targets"
# shellcheck disable=SC2086
# -k: a dry run cannot link what it has not built, so it goes on past that.
plan=$(cd "$work/fresh" && make -n -k $targets 2>&1 || true)
grep -q 'run/main.cpp' <<<"$plan" || fail "the package's build plan does not compile zanchk: $plan"
if grep -m3 -E '/(tests|bench)/[^ ]*\.cpp' <<<"$plan"; then fail "the package's build compiles tests or benchmarks"; fi
deb=$(BUILD_DIR="$build" "$src/scripts/package.sh" 2>"$work/package.err") || { cat "$work/package.err"; fail "scripts/package.sh failed"; }
[ -f "$deb" ] || fail "scripts/package.sh printed '$deb', which is no file"
cp "$deb" "$work/" && deb=$work/$(basename "$deb")
contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/zanchk ./usr/bin/zanfb ./usr/share/man/man1/zanchk.1.gz ./usr/share/man/man1/zanfb.1.gz \
  ./usr/share/doc/zanchk/README.md ./usr/share/doc/zanchk/docs/options.md ./usr/share/doc/zanchk/copyright ./usr/share/doc/zanchk/changelog.Debian.gz \
  $(for f in $nightly; do echo "./$f"; done); do
  grep -q " $f\$" <<<"$contents" || { echo "$contents"; fail "$deb lacks $f"; }
done
# The files under /etc are conffiles: an upgrade keeps the sysop's edits.
conffiles=$(dpkg-deb -I "$deb" conffiles 2>/dev/null) || fail "$deb has no conffiles"
for f in /etc/zanchk/example.conf /etc/logrotate.d/zanchk; do
  grep -qx "$f" <<<"$conffiles" || fail "$f is not a conffile: $conffiles"
done
# systemd reads the units again on install and removal; nothing is enabled or started.
postinst=$(dpkg-deb -I "$deb" postinst 2>/dev/null) || fail "$deb has no postinst"
grep -q 'daemon-reload' <<<"$postinst" || fail "postinst does not reload systemd"
grep -v '^#' <<<"$postinst" | grep -Eq 'systemctl.*(enable|start)' && fail "postinst enables or starts something: $postinst"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libstdc++6; do
  grep -q "$lib" <<<"$depends" || fail "Depends '$depends' lacks $lib"
done

# A maintainer with the project's own address, and a long description.
maintainer=$(dpkg-deb -f "$deb" Maintainer)
grep -Eq '^[^<>]+ <[^@<>]+@[^@<>.]+\.[^@<>]+>$' <<<"$maintainer" || fail "Maintainer '$maintainer' is no name and address"
grep -qi 'localhost' <<<"$maintainer" && fail "Maintainer '$maintainer' has no real address"
long=$(dpkg-deb -f "$deb" Description | tail -n +2)
[ "$(wc -l <<<"$long")" -ge 3 ] || fail "the package has no long description"
grep -qvF "$(dpkg-deb -f "$deb" Description | head -1)" <<<"$long" || fail "the long description repeats the summary"
version=$(dpkg-deb -f "$deb" Version)

dpkg-deb -x "$deb" "$work/root"
# Gzipped manual pages and changelog (gzip -n: no name or time inside),
# a machine-readable copyright file, the changelog's last entry the
# package's version.
for f in usr/share/man/man1/zanchk.1.gz usr/share/man/man1/zanfb.1.gz usr/share/doc/zanchk/changelog.Debian.gz; do
  gzip -t "$work/root/$f" || fail "$f is not gzip"
done
head -1 "$work/root/usr/share/doc/zanchk/copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not in the machine-readable format"
zcat "$work/root/usr/share/doc/zanchk/changelog.Debian.gz" | head -1 | grep -qF "zanchk ($version)" ||
  fail "changelog.Debian does not begin with version $version"
zcat "$work/root/usr/share/doc/zanchk/changelog.Debian.gz" | grep -qF -- " -- $maintainer  " ||
  fail "changelog.Debian is not signed by the maintainer"
if command -v lintian >/dev/null; then
  lintian --fail-on error "$deb" >"$work/lintian.out" 2>&1 || { cat "$work/lintian.out"; fail "lintian reports errors"; }
  checked="lintian: no errors"
else
  checked="lintian not installed: dpkg-deb checks only"
fi
mkdir "$work/empty"
out=$(cd "$work/empty" && env -u V_HOME "$work/root/usr/bin/zanchk" --help)
grep -q "^USAGE: zanchk " <<<"$out" || fail "the packaged zanchk --help printed: $out"
[ -z "$(ls -A "$work/empty")" ] || fail "zanchk --help left files behind"
zcat "$work/root/usr/share/man/man1/zanchk.1.gz" | groff -ww -man -z || fail "the packaged zanchk.1 does not format"
zcat "$work/root/usr/share/man/man5/zanchk.conf.5.gz" | groff -ww -man -z || fail "the packaged zanchk.conf.5 does not format"
# The units name the configuration of their instance, run quietly once,
# and are checked by systemd itself when it is there.
service="$work/root/usr/lib/systemd/system/zanchk@.service"
grep -qx 'ExecStart=/usr/bin/zanchk --config /etc/zanchk/%i.conf --quiet' "$service" || fail "zanchk@.service runs something else"
grep -qx 'Type=oneshot' "$service" || fail "zanchk@.service is not Type=oneshot"
[ -x "$work/root/usr/lib/systemd/system-generators/zanchk-generator" ] || fail "the systemd generator is not executable"
grep -qx 'WantedBy=timers.target' "$work/root/usr/lib/systemd/system/zanchk@.timer" || fail "zanchk@.timer is not installable"
if command -v systemd-analyze >/dev/null; then
  units="$work/units"
  mkdir -p "$units"
  # The units as an instance, with the program where the unit names it.
  sed "s|/usr/bin/zanchk|$work/root/usr/bin/zanchk|" "$service" >"$units/zanchk@mybbs.service"
  cp "$work/root/usr/lib/systemd/system/zanchk@.timer" "$units/zanchk@mybbs.timer"
  (cd "$units" && systemd-analyze verify --man=no ./zanchk@mybbs.service ./zanchk@mybbs.timer) \
    >"$work/verify.out" 2>&1 || { cat "$work/verify.out"; fail "systemd-analyze verify reports errors"; }
  [ ! -s "$work/verify.out" ] || { cat "$work/verify.out"; fail "systemd-analyze verify warns"; }
  checked="$checked; units verified"
fi
# The example configuration is one zanchk takes as it stands.
(cd "$work/empty" && "$work/root/usr/bin/zanchk" --config "$work/root/etc/zanchk/example.conf" --show-settings >/dev/null) ||
  fail "zanchk refuses the example configuration"
echo "package $(basename "$deb"): both programs, manual pages and documentation, Depends: $depends; $checked"
