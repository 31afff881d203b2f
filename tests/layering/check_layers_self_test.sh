#!/bin/sh
# The layering check passes a tree that keeps the order and fails each
# tree with one include that breaks it.
# Usage: check_layers_self_test.sh PATH_TO_check_layers.sh
check=${1:?usage: check_layers_self_test.sh CHECK_SCRIPT}
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT
failures=0

# make_tree FILE INCLUDE: a small tree in order, plus FILE including INCLUDE.
make_tree() {
  rm -rf "$work/tree"
  for d in os support store location descriptions run tools; do mkdir -p "$work/tree/$d"; done
  printf '#include "os/a.h"\n' >"$work/tree/support/b.cpp"
  printf '#include "support/b.h"\n#include "support/console.h"\n' >"$work/tree/location/c.cpp"
  printf '#include "location/c.h"\n#include "descriptions/d.h"\n' >"$work/tree/run/e.cpp"
  printf '#include "store/s.h"\n#include <cstdio>\n' >"$work/tree/tools/t.cpp"
  printf '#include "os/terminal.h"\n' >"$work/tree/support/console.cpp"
  [ -n "$1" ] && printf '#include "%s"\n' "$2" >>"$work/tree/$1"
}

# expect STATUS FILE INCLUDE
expect() {
  make_tree "$2" "$3"
  "$check" "$work/tree" >"$work/out" 2>&1
  got=$?
  if [ "$got" -ne "$1" ]; then
    echo "FAIL: $2 including $3: status $got, wanted $1"
    cat "$work/out"
    failures=$((failures + 1))
  fi
}

expect 0 "" ""
expect 0 descriptions/d.cpp support/console.h
expect 1 descriptions/d.cpp run/console.h
expect 1 location/c.cpp run/exit_codes.h
expect 1 location/c.cpp run/run_options.h
expect 1 descriptions/d.cpp location/c.h
expect 1 location/c.cpp descriptions/d.h
expect 1 store/s.cpp location/c.h
expect 1 support/b.h store/s.h
expect 1 os/a.cpp support/list.h
expect 0 store/s.cpp os/ascii.h
expect 1 tools/t.cpp run/console.h
expect 1 support/console.cpp run/run_options.h
expect 1 support/console.cpp store/s.h
expect 1 store/s.h run/console.h
[ "$failures" -eq 0 ]
