#!/usr/bin/env bash
# The README stays the sysop's short page, and every relative link of it and
# of docs/*.md leads to a file that is there and, with a #fragment, to a
# heading of that file (anchors made as the usual Markdown renderers make
# them: lower case, punctuation but - and _ dropped, blanks as -).
set -euo pipefail
src=$(cd "$1" && pwd)
limit=${2:-400}
fail=0
complain() { echo "FAIL: $*"; fail=1; }

lines=$(wc -l <"$src/README.md")
[ "$lines" -lt "$limit" ] || complain "README.md has $lines lines, not under $limit: move the details under docs/"

# The text of a Markdown file outside its fenced code blocks.
prose() { awk '/^```/ { code = !code; next } !code' "$1"; }

# The anchors of a file's headings, one a line.
anchors() {
  prose "$1" | sed -n 's/^#\{1,6\} \(.*\)$/\1/p' |
    tr '[:upper:]' '[:lower:]' | sed -e 's/[^a-z0-9 _-]//g' -e 's/ /-/g'
}

files=("$src/README.md" "$src"/docs/*.md)
[ -f "$src/docs/options.md" ] || complain "docs/options.md is missing"
checked=0
for file in "${files[@]}"; do
  dir=$(dirname "$file")
  name=${file#"$src"/}
  # Inline links [text](target), one a line; targets with a scheme are not ours.
  while IFS= read -r target; do
    case "$target" in http://* | https://* | mailto:*) continue ;; esac
    path=${target%%#*}
    fragment=
    [[ "$target" == *"#"* ]] && fragment=${target#*#}
    if [ -z "$path" ]; then dest=$file; else dest=$dir/$path; fi
    checked=$((checked + 1))
    if [ ! -e "$dest" ]; then
      complain "$name links to $target: no file $path"
      continue
    fi
    if [ -n "$fragment" ] && [ -f "$dest" ] && ! anchors "$dest" | grep -qxF -- "$fragment"; then
      complain "$name links to $target: no heading with the anchor #$fragment"
    fi
  done < <(prose "$file" | grep -o '\](\([^)]*\))' | sed 's/^](\(.*\))$/\1/' || true)
done

# The README leads to each page under docs/.
for page in "$src"/docs/*.md; do
  base=docs/$(basename "$page")
  grep -qF "]($base" "$src/README.md" || complain "README.md does not link to $base"
done

[ "$checked" -gt 0 ] || complain "no link found at all"
[ "$fail" = 0 ] && echo "ok: $checked links, README.md $lines lines"
exit "$fail"
