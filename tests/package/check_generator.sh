#!/usr/bin/env bash
# zanchk-generator: the drop-in each configuration gets, as a table of
# configurations and the ReadWritePaths= line they must give (none: no
# drop-in); then, when systemd-analyze is installed, the service with a
# generated drop-in verifies without a word.
set -euo pipefail
src=$(cd "$1" && pwd)
generator=$src/packaging/zanchk-generator
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# name | configuration (\n between lines) | the line the drop-in holds, or -
cases=(
  'mybbs|drives = C=/srv/bbs/c;D=/mnt/cdrom|ReadWritePaths="-/srv/bbs/c" "-/mnt/cdrom"'
  'blanks|  drives  =  C= /srv/bbs/c ; D=/mnt/cd rom ;\n# drives = E=/commented|ReadWritePaths="-/srv/bbs/c" "-/mnt/cd rom"'
  'moved|drives = C=/bbs\nhome = /srv/zanchk\nlog = /var/log/bbs/zanchk.log\ntemp = /scratch|ReadWritePaths="-/bbs" "-/srv/zanchk" "-/var/log/bbs" "-/scratch"'
  'quoting|drives = C=/srv/50%/"a"\\b|ReadWritePaths="-/srv/50%%/\"a\"\\b"'
  'relative|drives = C=bbs/c;bad;D=|-'
  'nodrives|zan = C:\\ZAN|-'
  'bad name|drives = C=/srv/bbs/c|-'
  'my-bbs.2|drives = C=/srv/bbs/c|ReadWritePaths="-/srv/bbs/c"'
)
mkdir -p "$work/conf" "$work/out"
for c in "${cases[@]}"; do
  IFS='|' read -r name text _ <<<"$c"
  printf '%b\n' "$text" >"$work/conf/$name.conf"
done
# Not a configuration: another ending.
echo 'drives = C=/srv/other' >"$work/conf/notes.txt"
ZANCHK_CONF_DIR=$work/conf "$generator" "$work/out" "$work/early" "$work/late" || fail "the generator failed"
for c in "${cases[@]}"; do
  IFS='|' read -r name _ want <<<"$c"
  dropin="$work/out/zanchk@$name.service.d/50-bbs-paths.conf"
  if [ "$want" = - ]; then
    [ ! -e "$dropin" ] || fail "$name: a drop-in was made: $(cat "$dropin")"
    continue
  fi
  [ -f "$dropin" ] || fail "$name: no drop-in"
  got=$(grep '^ReadWritePaths=' "$dropin")
  [ "$got" = "$want" ] || fail "$name: got   $got
want  $want"
  grep -qx '\[Service\]' "$dropin" || fail "$name: the drop-in has no [Service] section"
done
[ "$(ls "$work/out")" = "$(printf '%s\n' zanchk@blanks.service.d zanchk@moved.service.d zanchk@my-bbs.2.service.d \
  zanchk@mybbs.service.d zanchk@quoting.service.d)" ] || fail "drop-ins for other files: $(ls "$work/out")"
# No output directory, or no configuration directory: nothing, no failure.
"$generator" || fail "the generator fails without arguments"
ZANCHK_CONF_DIR=$work/none "$generator" "$work/out2" || fail "the generator fails without configurations"
[ ! -e "$work/out2" ] || fail "a drop-in directory was made without configurations"

checked="generator table"
if command -v systemd-analyze >/dev/null; then
  units=$work/units
  mkdir -p "$units"
  sed "s|/usr/bin/zanchk|/bin/true|" "$src/packaging/zanchk@.service" >"$units/zanchk@mybbs.service"
  cp -r "$work/out/zanchk@mybbs.service.d" "$work/out/zanchk@quoting.service.d" "$units/"
  cp "$units/zanchk@mybbs.service" "$units/zanchk@quoting.service"
  (cd "$units" && SYSTEMD_UNIT_PATH="$units:" systemd-analyze verify --man=no ./zanchk@mybbs.service \
    ./zanchk@quoting.service) >"$work/verify.out" 2>&1 || { cat "$work/verify.out"; fail "systemd-analyze verify reports errors"; }
  [ ! -s "$work/verify.out" ] || { cat "$work/verify.out"; fail "systemd-analyze verify warns"; }
  checked="$checked; units with drop-ins verified"
fi
echo "zanchk-generator: $checked"
