#!/bin/sh
# Fails when a file includes a header of a folder above its own:
#   os <- support <- store <- location, descriptions <- run
# tools may use store, support and os.
# Usage: check_layers.sh SOURCE_ROOT
root=${1:?usage: check_layers.sh SOURCE_ROOT}
status=0

# allowed FILE: the folders FILE may include from.
allowed() {
  case $1 in
    os/*) echo "os" ;;
    support/*) echo "os support" ;;
    store/*) echo "os support store" ;;
    location/*) echo "os support store location" ;;
    descriptions/*) echo "os support store descriptions" ;;
    run/*) echo "os support store location descriptions run" ;;
    tools/*) echo "os support store tools" ;;
  esac
}

cd "$root" || exit 2
for file in os/* support/* store/* location/* descriptions/* run/* tools/*; do
  case $file in *.h|*.cpp) ;; *) continue ;; esac
  [ -f "$file" ] || continue
  ok=$(allowed "$file")
  sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file" | while read -r header; do
    folder=${header%%/*}
    [ "$folder" = "$header" ] && continue  # a header beside the file
    case " $ok " in *" $folder "*) continue ;; esac
    echo "$file includes $header: $folder is not below ${file%%/*}"
  done
done >"${TMPDIR:-/tmp}/check_layers.$$"
if [ -s "${TMPDIR:-/tmp}/check_layers.$$" ]; then
  cat "${TMPDIR:-/tmp}/check_layers.$$"
  status=1
fi
rm -f "${TMPDIR:-/tmp}/check_layers.$$"
exit $status
