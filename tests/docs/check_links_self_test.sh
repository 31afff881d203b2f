#!/usr/bin/env bash
# check_links.sh passes the documents as they are and fails each way they
# can go wrong: a link to no file, an anchor of no heading, a page under
# docs/ the README does not lead to, a README grown too long.
set -euo pipefail
src=$(cd "$1" && pwd)
check=$src/tests/docs/check_links.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

fresh() {
  rm -rf "$work/t" && mkdir -p "$work/t" && cp -r "$src/README.md" "$src/docs" "$work/t/"
}
fresh
"$check" "$work/t" >/dev/null || fail "the documents as they are do not pass"

while IFS='|' read -r what file text expect; do
  fresh
  printf '%s\n' "$text" >>"$work/t/$file"
  if out=$("$check" "$work/t"); then fail "$what: passed"; fi
  grep -qF -- "$expect" <<<"$out" || fail "$what: '$expect' not in: $out"
done <<'CASES'
missing file|README.md|See [gone](docs/gone.md).|no file docs/gone.md
missing anchor in another file|README.md|See [x](docs/options.md#no-such-heading).|no heading with the anchor #no-such-heading
missing anchor in the same file|docs/layout.md|See [x](#nowhere).|#nowhere
link back up to no file|docs/zanfb.md|See [x](../NOPE.md).|no file ../NOPE.md
CASES

fresh
echo '# A page' >"$work/t/docs/orphan.md"
out=$("$check" "$work/t") && fail "a page the README does not link passed"
grep -qF 'does not link to docs/orphan.md' <<<"$out" || fail "orphan page: $out"

fresh
out=$("$check" "$work/t" 20) && fail "a README over the limit passed"
grep -qF 'not under 20' <<<"$out" || fail "long README: $out"

# A link inside a code block is text, not a link.
fresh
printf '```\n[x](docs/gone.md)\n```\n' >>"$work/t/README.md"
"$check" "$work/t" >/dev/null || fail "a link inside a code block was checked"
echo "ok"
