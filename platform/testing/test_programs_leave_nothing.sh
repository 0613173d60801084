#!/usr/bin/env bash
# Runs player test programs whole, each with a temporary folder of its own
# made empty here, and fails when one fails or leaves anything in it: the
# private homes of their fixtures, the scratch folder of their main, and
# the event record's lines written while a program ends all go with it.
#
#   test_programs_leave_nothing.sh PROGRAM...
set -uo pipefail
status=0
for program in "$@"; do
  temp=$(mktemp -d)
  TMPDIR="$temp" "$program" > "$temp.out" 2>&1
  rc=$?
  left=$(cd "$temp" && find . -mindepth 1 | sort)
  if [ "$rc" != 0 ]; then
    echo "$program failed ($rc):"
    tail -n 40 "$temp.out"
    status=1
  fi
  if [ -n "$left" ]; then
    echo "$program left in its temporary folder:"
    echo "$left"
    status=1
  fi
  rm -rf "$temp" "$temp.out"
done
[ "$status" = 0 ] && echo "nothing left behind by $# programs"
exit $status
