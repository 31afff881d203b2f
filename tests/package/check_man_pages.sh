#!/usr/bin/env bash
# The manual pages format without a single warning, zanchk(1) names every
# switch of the program's usage and the files and diagnostics a sysop meets,
# and zanfb(1) names the lock and journal files.
set -euo pipefail
man_dir=$1
status=0
for page in "$man_dir"/zanchk.1 "$man_dir"/zanfb.1 "$man_dir"/zanchk.conf.5; do
  warnings=$(groff -ww -man -z "$page" 2>&1)
  if [ -n "$warnings" ]; then
    echo "$page: $warnings"
    status=1
  fi
done
text=$(groff -man -Tascii -P-cbou "$man_dir/zanchk.1" 2>/dev/null)
for switch in /P /V /A /S /N /D /d /Z /z /W /w /H /h /Y /y /YP /E /e /O /o /R /r /T /t /X /x /L /l /K /k /F /f /? --help --version \
  V_DRIVES V_PARMS V_LOG V_DIR V_HOME "EXIT STATUS" cron --quiet -q --all-areas DIAGNOSTICS FILEBASE.LCK FILEBASE.JNL \
  KEYWORDS.XCL ZANCHK.XCL FORUM.DAT logrotate "exit code" --report --report-all --reattach jq --config --show-settings ZANCHK_CONFIG zanchk.conf; do
  if ! grep -qF -- "$switch" <<<"$text"; then
    echo "zanchk.1 does not mention $switch"
    status=1
  fi
done
text=$(groff -man -Tascii -P-cbou "$man_dir/zanfb.1" 2>/dev/null)
for word in FILEBASE.LCK FILEBASE.JNL "EXIT STATUS"; do
  if ! grep -qF -- "$word" <<<"$text"; then
    echo "zanfb.1 does not mention $word"
    status=1
  fi
done
exit $status
