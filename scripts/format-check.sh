#!/usr/bin/env bash
# Fails when a C++ file of the formatted folders (the Makefile's
# FORMAT_DIRS, given as arguments) is not as clang-format-16 would write it,
# naming each such file; `make format` rewrites them.
set -euo pipefail
cd "$(dirname "$0")/.."
patterns=()
for d in "$@"; do patterns+=("$d/*.cpp" "$d/*.h"); done
out=$(git ls-files -z -- "${patterns[@]}" | xargs -0 -n 64 -P 4 clang-format-16 --dry-run 2>&1 | \
  sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' | sort -u)
if [ -n "$out" ]; then
  echo "not formatted (make format rewrites them):"
  echo "$out" | sed 's/^/  /'
  exit 1
fi
